#include "platform/quiet_waits.h"

#include <algorithm>
#include <chrono>
#include <thread>

// The waits' arithmetic, the same on both systems; the waits themselves are
// the system's (quiet_waits_system.cpp, quiet_waits_system_windows.cpp).

namespace platform {

int MillisecondsUntil(std::int64_t micros_from_now) {
  if (micros_from_now <= 0) return 0;
  // Rounding up keeps poll() from waking early: 1500 microseconds give 2 ms. The upper limit keeps
  // the result within an int.
  return static_cast<int>(std::min<std::int64_t>((micros_from_now + 999) / 1000, 1 << 30));
}

void SleepMilliseconds(int milliseconds) {
  const std::int64_t deadline = SystemMonotonicMicros() + std::int64_t{milliseconds} * 1000;
  for (;;) {
    const int left = MillisecondsUntil(deadline - SystemMonotonicMicros());
    if (left <= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(left));
  }
}

}  // namespace platform
