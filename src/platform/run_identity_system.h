#pragma once
// What run_identity.h needs of the system: its random source.

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// Fills `bytes` from the system's random source; how many it filled.
std::size_t SystemRandomBytes(std::span<std::uint8_t> bytes);

}  // namespace platform
