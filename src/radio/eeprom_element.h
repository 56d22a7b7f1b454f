#pragma once
// An EEPROM element record of the radio and the areas it lives in, as the
// box's requests address them (element ID, area, record number from 1).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace radio {

enum class ElementArea : std::uint8_t {
  kRadioMap1 = 0,
  kSim = 1,
  kRadioMap2 = 2,
};

// One element record: byte 0 is the data length n (0..255), bytes 1..n the
// data. The buffer has the size of a frame, and a failed verification copies
// a whole read-back buffer over it.
struct EepromElement {
  static constexpr std::size_t kBufferSize = 262;
  std::array<std::uint8_t, kBufferSize> bytes{};

  std::uint8_t Length() const { return bytes[0]; }
  std::span<const std::uint8_t> Data() const { return {bytes.data() + 1, Length()}; }
  // At most 255 bytes are taken.
  void SetData(std::span<const std::uint8_t> data);
  friend bool operator==(const EepromElement&, const EepromElement&) = default;
};

}  // namespace radio
