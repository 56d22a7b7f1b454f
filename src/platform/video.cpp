/*
 * Creates the program's one text screen on the first call of Video, with blank cells and the
 * standard palette.
 */
#include "platform/video.h"

namespace platform {

namespace {

VideoState MakeInitialVideo() {
  VideoState video;
  video.dac = StandardDacPalette();
  // Stops at byte 4000, so the two spare bytes stay 0.
  for (int offset = 0; offset < kScreenColumns * kScreenRows * 2; offset += 2) {
    video.memory[offset] = ' ';
    video.memory[offset + 1] = 0x07;
  }
  return video;
}

}  // namespace

VideoState& Video() {
  static VideoState video = MakeInitialVideo();
  return video;
}

DacPalette StandardDacPalette() {
  DacPalette palette;
  for (unsigned i = 0; i < palette.size(); ++i) {
    // Entry 20 is binary 010100: bits 2 and 4 give red 42, green 21, blue 0.
    auto bit = [i](unsigned n) { return static_cast<std::uint8_t>((i >> n) & 1U); };
    palette[i].red = static_cast<std::uint8_t>(42 * bit(2) + 21 * bit(5));
    palette[i].green = static_cast<std::uint8_t>(42 * bit(1) + 21 * bit(4));
    palette[i].blue = static_cast<std::uint8_t>(42 * bit(0) + 21 * bit(3));
  }
  return palette;
}

}  // namespace platform
