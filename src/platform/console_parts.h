#pragma once
// What the consoles of both systems share inside the platform (console.cpp,
// console_windows.cpp and console_host.cpp).

#include <cstdint>
#include <string>

#include "platform/console_render.h"

namespace platform {

// Screen output goes out at least this often while input is polled.
inline constexpr std::int64_t kPresentIntervalMicros = 20000;
// The bell for a key refused (the screen too small, a character without a
// code in code page 437).
inline constexpr int kRefusedBeepHz = 100;
inline constexpr int kRefusedBeepMs = 50;

std::string EraseToBlack(ColourDepth depth);
// What a terminal is sent after its size changed, before the screen is drawn
// again (when it is not too small): the too-small message, or the window
// black.
std::string ResizeBytes(ScreenRenderer& renderer, bool too_small, int columns, int rows);

}  // namespace platform
