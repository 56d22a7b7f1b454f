/*
 * Simulates a host whose clock moves only by explicit steps, so tests take no real time to wait.
 * Keys and shift states lie in a multimap ordered by due time, and Deliver hands the due ones to
 * the keyboard whenever the program polls or the clock has been moved. Wait jumps straight to the
 * next event or its deadline. The time of day is an offset on the same clock.
 */
#include "support/fake_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
constexpr std::int64_t kMicrosPerDay = 86400LL * 1000000LL;
}

FakeHost::FakeHost() { SetTimeOfDay(12, 0, 0); }

void FakeHost::SetTimeOfDay(int hours, int minutes, int seconds) {
  std::int64_t wanted = ((hours * 3600LL + minutes * 60LL + seconds) * 1000000LL);
  // Only the offset changes, so scheduled events keep their moments. The second modulo keeps it
  // from going negative: with the clock at 13 h and 12:00 wanted, -1 h becomes 23 h, and 13 + 23
  // wraps to 12.
  day_offset_micros_ = ((wanted - now_micros_) % kMicrosPerDay + kMicrosPerDay) % kMicrosPerDay;
}

TimeOfDay FakeHost::LocalTime() {
  std::int64_t micros = (now_micros_ + day_offset_micros_) % kMicrosPerDay;
  std::int64_t total_hundredths = micros / 10000;
  TimeOfDay time;
  time.hundredths = static_cast<int>(total_hundredths % 100);
  std::int64_t total_seconds = total_hundredths / 100;
  time.seconds = static_cast<int>(total_seconds % 60);
  time.minutes = static_cast<int>(total_seconds / 60 % 60);
  time.hours = static_cast<int>(total_seconds / 3600);
  return time;
}

void FakeHost::Advance(std::int64_t micros) {
  now_micros_ += micros;
  Deliver();
}

void FakeHost::TypeKey(BiosKey key, std::int64_t after_micros) {
  Event event;
  event.key = key;
  // Entries with equal times keep their insertion order, so the characters of TypeText arrive as
  // written.
  events_.emplace(now_micros_ + after_micros, event);
}

void FakeHost::TypeText(std::string_view text, std::int64_t after_micros) {
  for (char c : text) TypeKey(BiosKey{static_cast<std::uint8_t>(c), 0}, after_micros);
}

void FakeHost::SetShiftStateAt(std::uint16_t state, std::int64_t after_micros) {
  Event event;
  event.is_key = false;
  event.shift_state = state;
  events_.emplace(now_micros_ + after_micros, event);
}

void FakeHost::Deliver() {
  while (!events_.empty() && events_.begin()->first <= now_micros_) {
    const Event& event = events_.begin()->second;
    if (event.is_key) {
      Keyboard().Store(event.key);
    } else {
      Keyboard().SetShiftState(event.shift_state);
    }
    // Erased only after use, as event refers into the map.
    events_.erase(events_.begin());
  }
}

std::int64_t FakeHost::NextEventTime() const {
  return events_.empty() ? -1 : events_.begin()->first;
}

void FakeHost::PollInput() { Deliver(); }

void FakeHost::Wait(int timeout_ms) {
  ++waits_;
  ++presents_;
  Deliver();
  // A key already stored ends the wait without moving the clock.
  if (Keyboard().HasKey()) return;
  std::int64_t next = NextEventTime();
  if (timeout_ms < 0) {
    if (next < 0) {
      std::fprintf(stderr, "FakeHost: endless wait with nothing scheduled\n");
      std::abort();
    }
    now_micros_ = std::max(now_micros_, next);
  } else {
    std::int64_t deadline = now_micros_ + std::int64_t{timeout_ms} * 1000;
    // The earlier moment wins: an event due in 30 ms ends a 50 ms wait at 30, even if it only
    // changes the shift state.
    now_micros_ = (next >= 0 && next < deadline) ? std::max(now_micros_, next) : deadline;
  }
  Deliver();
}

void FakeHost::Sleep(int milliseconds) {
  if (milliseconds > 0) now_micros_ += std::int64_t{milliseconds} * 1000;
  Deliver();
}

void FakeHost::Beep(int frequency_hz, int duration_ms) {
  beeps_.emplace_back(frequency_hz, duration_ms);
  // A beep takes up its duration, so keys due meanwhile are stored before it returns.
  Sleep(duration_ms);
}

}  // namespace platform
