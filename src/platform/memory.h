#pragma once
// The heap figure the program reports and tests before it saves a screen: the
// size of the largest free block, taken here as the memory the system says is
// available, capped to what a 32-bit signed figure can show.

#include <cstdint>
#include <optional>

namespace platform {

inline constexpr std::uint32_t kLargestFreeBlockCap = 2147483647;

// Bytes, at most kLargestFreeBlockCap. When the system gives no figure at all
// the cap is reported, so that a missing /proc never ends the program.
std::uint32_t LargestFreeBlock();

// Tests replace the measurement with a fixed figure; nullopt measures again.
void SetLargestFreeBlockOverride(std::optional<std::uint32_t> bytes);

}  // namespace platform
