/*
 * Derives BIOS ticks, timers and delays from the current host's monotonic microseconds.
 */
#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Tick n begins at ceil(n * 1e6 / rate) microseconds.
std::int64_t TickStartMicros(std::int64_t tick) {
  // Tick 1 begins at 54926, as 54925.4 is rounded up.
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(tick) * 1e6 / kTicksPerSecond));
}

}  // namespace

std::int64_t Ticks() {
  return static_cast<std::int64_t>(static_cast<double>(CurrentHost().MonotonicMicros()) *
                                   kTicksPerSecond / 1e6);
}

TickTimer TickTimer::Ticks(std::int64_t ticks) {
  TickTimer timer;
  timer.start_ = platform::Ticks();
  timer.length_ = ticks;
  return timer;
}

// Multiplying first loses the fraction only once: 10 seconds give 16750 / 92 = 182 ticks.
TickTimer TickTimer::Seconds(std::int64_t seconds) { return Ticks(seconds * 1675 / 92); }

bool TickTimer::Expired() const { return platform::Ticks() > start_ + length_; }

int TickTimer::MillisecondsLeft() const {
  std::int64_t now = CurrentHost().MonotonicMicros();
  // The extra tick matches the strict comparison in Expired.
  std::int64_t expiry = TickStartMicros(start_ + length_ + 1);
  if (now >= expiry) return 0;
  // Rounded up so a wait does not end before the tick; the cap keeps the value within int.
  return static_cast<int>(std::min<std::int64_t>((expiry - now + 999) / 1000, 1 << 30));
}

void DelayMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  Host& host = CurrentHost();
  std::int64_t deadline = host.MonotonicMicros() + std::int64_t{milliseconds} * 1000;
  // Sleep is asked again for what is left, so an early return does not shorten the delay.
  for (;;) {
    std::int64_t left = deadline - host.MonotonicMicros();
    if (left <= 0) return;
    host.Sleep(static_cast<int>((left + 999) / 1000));
  }
}

TimeOfDay CurrentTimeOfDay() { return CurrentHost().LocalTime(); }

int SecondsOfDay(const TimeOfDay& time) {
  return time.hours * 3600 + time.minutes * 60 + time.seconds;
}

}  // namespace platform
