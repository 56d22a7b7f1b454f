#pragma once
// Text video memory, cursor, DAC palette and blink switch of an 80 x 25 colour
// text screen. Everything that draws writes here; the console shows it.

#include <array>
#include <cstdint>

namespace platform {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kBytesPerRow = kScreenColumns * 2;
// 4000 bytes of cells plus the two spare bytes that screen copies include.
inline constexpr int kVideoBytes = 4002;

inline constexpr std::uint8_t kVideoModeColour = 3;
inline constexpr std::uint8_t kVideoModeMonochrome = 7;

// Bit 5 of the start scan line hides the cursor, as on the VGA.
inline constexpr std::uint8_t kCursorHiddenBit = 0x20;

struct DacEntry {
  std::uint8_t red = 0;  // 6-bit values, 0..63
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const DacEntry&, const DacEntry&) = default;
};

using DacPalette = std::array<DacEntry, 64>;

struct VideoState {
  // Cells row by row: character (code page 437), then attribute.
  std::array<std::uint8_t, kVideoBytes> memory{};
  // BIOS video mode byte; 7 means a monochrome adapter.
  std::uint8_t mode = kVideoModeColour;
  // Cursor position as the BIOS keeps it, counted from 0.
  int cursor_column = 0;
  int cursor_row = 0;
  std::uint8_t cursor_start = 6;
  std::uint8_t cursor_end = 7;
  DacPalette dac{};
  // Text colour 0..15 -> DAC register.
  std::array<std::uint8_t, 16> attribute_to_dac{0,  1,  2,  3,  4,  5,  20, 7,
                                                56, 57, 58, 59, 60, 61, 62, 63};
  // On: attribute bit 7 blinks and backgrounds are 0..7. Off: 16 backgrounds.
  bool blink = true;

  bool CursorHidden() const { return (cursor_start & kCursorHiddenBit) != 0; }
  int Offset(int column, int row) const { return (row - 1) * kBytesPerRow + (column - 1) * 2; }
  std::uint8_t CharAt(int column, int row) const { return memory[Offset(column, row)]; }
  std::uint8_t AttrAt(int column, int row) const { return memory[Offset(column, row) + 1]; }
  void Put(int column, int row, std::uint8_t character, std::uint8_t attribute) {
    memory[Offset(column, row)] = character;
    memory[Offset(column, row) + 1] = attribute;
  }
};

// The one screen of the program.
VideoState& Video();

// The VGA power-on palette of the text modes: entry i has red 42*bit2 + 21*bit5,
// green 42*bit1 + 21*bit4, blue 42*bit0 + 21*bit3.
DacPalette StandardDacPalette();

}  // namespace platform
