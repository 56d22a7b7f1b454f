/*
 * Makes a run's id by writing 16 random bytes as hex digits, the high half of each first, so that
 * A7h gives "a7".
 */
#include "platform/run_identity.h"

#include <array>
#include <cstdint>
#include <random>

#include "platform/run_identity_system.h"

namespace platform {

namespace {

constexpr std::size_t kRunIdBytes = 16;

}  // namespace

std::string NewRunId() {
  std::array<std::uint8_t, kRunIdBytes> bytes{};
  // Without the system's source, the library's will do.
  if (SystemRandomBytes(bytes) < bytes.size()) {
    std::random_device source;
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(source());
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (std::uint8_t byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0x0F];
  }
  return id;
}

}  // namespace platform
