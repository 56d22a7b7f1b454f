/*
 * Finds how many bytes of memory the system can still give, limited to a signed 32-bit range.
 * LargestFreeBlock takes the first source that answers: the override, MemAvailable from
 * /proc/meminfo, sysinfo's free RAM, and at last the cap.
 */
#include "platform/memory.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

std::optional<std::uint32_t>& Override() {
  static std::optional<std::uint32_t> bytes;
  return bytes;
}

std::uint32_t Capped(unsigned long long bytes) {
  // The minimum is taken in the wide type before narrowing: 8 GiB becomes 2147483647, where a
  // plain cast would wrap to 0.
  return static_cast<std::uint32_t>(std::min<unsigned long long>(bytes, kLargestFreeBlockCap));
}

// MemAvailable counts reclaimable caches as well, which is what a program can
// really still get; sysinfo's free RAM is the fallback for kernels without it.
std::optional<unsigned long long> MemAvailableBytes() {
  std::FILE* file = std::fopen("/proc/meminfo", "re");
  if (file == nullptr) return std::nullopt;
  std::optional<unsigned long long> bytes;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    unsigned long long kilobytes = 0;
    // A line with another label converts nothing, so the loop goes on to the next one.
    if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) {
      bytes = kilobytes * 1024ULL;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}

std::optional<unsigned long long> SysinfoFreeBytes() {
  struct sysinfo info;
  std::memset(&info, 0, sizeof info);
  if (::sysinfo(&info) != 0) return std::nullopt;
  // freeram counts units of mem_unit bytes; a unit of 0 is taken as 1, or the product would be 0.
  return static_cast<unsigned long long>(info.freeram) * std::max(1U, info.mem_unit);
}

}  // namespace

std::uint32_t LargestFreeBlock() {
  if (Override()) return *Override();
  if (auto bytes = MemAvailableBytes()) return Capped(*bytes);
  if (auto bytes = SysinfoFreeBytes()) return Capped(*bytes);
  return kLargestFreeBlockCap;
}

void SetLargestFreeBlockOverride(std::optional<std::uint32_t> bytes) { Override() = bytes; }

}  // namespace platform
