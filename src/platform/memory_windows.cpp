#include <windows.h>

#include <algorithm>

#include "platform/memory.h"

namespace platform {

namespace {

std::optional<std::uint32_t>& Override() {
  static std::optional<std::uint32_t> bytes;
  return bytes;
}

}  // namespace

// The physical memory still available, as Windows counts it (its caches
// that can be given up included).
std::uint32_t LargestFreeBlock() {
  if (Override()) return *Override();
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return kLargestFreeBlockCap;
  return static_cast<std::uint32_t>(
      std::min<unsigned long long>(status.ullAvailPhys, kLargestFreeBlockCap));
}

void SetLargestFreeBlockOverride(std::optional<std::uint32_t> bytes) { Override() = bytes; }

}  // namespace platform
