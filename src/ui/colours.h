#pragma once
// The sixteen text colours by number, and the attribute byte of a pair.
// Blinking is off, so all sixteen are usable as backgrounds too.

#include <cstdint>

namespace ui {

namespace colours {
inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;
}  // namespace colours

// Foreground in the low four bits, background in the high four.
constexpr std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>(foreground + 16 * background);
}

}  // namespace ui
