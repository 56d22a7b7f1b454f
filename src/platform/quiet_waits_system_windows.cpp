/*
 * Waits on event handles, kept as ints in the watch map, and reads the Windows clocks. Poll puts
 * the interrupt event before the watched ones, then tests each watched event by itself and runs
 * the drains of those set.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/quiet_waits.h"
#include "platform/wake_windows.h"

namespace platform {

// Windows handles carry only 32 significant bits, so one survives the trip through an int.
void* DescriptorEvent(int descriptor) { return LongToHandle(descriptor); }

int EventDescriptor(void* event) { return static_cast<int>(HandleToLong(event)); }

// A manual-reset event: once set it ends every wait until it is reset, which Poll does not do.
void* InterruptWakeEvent() {
  static HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

void DescriptorWatches::Poll(int timeout_ms) {
  std::vector<HANDLE> events;
  std::vector<int> descriptors;
  // In first place, so WAIT_OBJECT_0 means an interrupt, which leaves the drains to a later Poll.
  events.push_back(InterruptWakeEvent());
  for (const auto& [fd, drain] : watches_) {
    if (events.size() == MAXIMUM_WAIT_OBJECTS) break;
    events.push_back(DescriptorEvent(fd));
    descriptors.push_back(fd);
  }
  const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  const DWORD woke =
      ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, timeout);
  if (woke == WAIT_FAILED) {
    // A handle closed without being unwatched: the ones that fail go.
    for (int fd : descriptors) {
      if (::WaitForSingleObject(DescriptorEvent(fd), 0) == WAIT_FAILED) watches_.erase(fd);
    }
    return;
  }
  if (woke == WAIT_TIMEOUT || woke == WAIT_OBJECT_0) return;
  // Every watch whose event is set is drained, not only the first.
  for (int fd : descriptors) {
    // This second look needs manual-reset events, as the wait above would already have used up an
    // auto-reset one.
    if (::WaitForSingleObject(DescriptorEvent(fd), 0) != WAIT_OBJECT_0) continue;
    auto watch = watches_.find(fd);
    if (watch == watches_.end()) continue;  // an earlier drain unwatched it
    std::function<void()> drain = watch->second;
    drain();
  }
}

std::int64_t SystemMonotonicMicros() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER value{};
    ::QueryPerformanceFrequency(&value);
    return value.QuadPart;
  }();
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  // Whole seconds and the remainder are scaled apart to keep the products small: 25,000,000 ticks
  // at 10 MHz give 2,000,000 + 500,000 microseconds.
  return static_cast<std::int64_t>(now.QuadPart / frequency * 1'000'000 +
                                   now.QuadPart % frequency * 1'000'000 / frequency);
}

TimeOfDay SystemLocalTime() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  // A leap second may be told as 60 and is held at 59.
  return TimeOfDay{local.wHour, local.wMinute, std::min<int>(local.wSecond, 59),
                   local.wMilliseconds / 10};
}

}  // namespace platform
