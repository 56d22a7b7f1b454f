#pragma once
// The BIOS clock: ticks at 1193182 / 65536 Hz, tick and second timers, and
// millisecond delays, all from the host's monotonic clock.

#include <cstdint>

#include "platform/host.h"

namespace platform {

inline constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

// Tick count since an arbitrary start; never wraps at midnight.
std::int64_t Ticks();

// Expires once the tick count is greater than its start plus N, so a timer of
// N ticks lasts between N and N + 1 ticks, and one of 0 ticks expires when the
// count next advances.
class TickTimer {
 public:
  TickTimer() = default;
  static TickTimer Ticks(std::int64_t ticks);
  // N seconds as the serial library counts them: N * 1675 div 92 ticks.
  static TickTimer Seconds(std::int64_t seconds);
  bool Expired() const;
  // Milliseconds until the next tick at which the timer may have expired
  // (for blocking waits); 0 when already expired.
  int MillisecondsLeft() const;

 private:
  std::int64_t start_ = 0;
  std::int64_t length_ = 0;
};

// Waits that long; keys typed meanwhile are kept.
void DelayMilliseconds(int milliseconds);

TimeOfDay CurrentTimeOfDay();
// Seconds of the day, 0..86399.
int SecondsOfDay(const TimeOfDay& time);

}  // namespace platform
