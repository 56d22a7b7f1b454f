#pragma once
// An in-memory host for tests: virtual time that moves only when the program
// waits, keys and shift states scheduled at virtual moments, beeps recorded.

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/keyboard.h"

namespace platform {

class FakeHost final : public Host {
 public:
  FakeHost();

  void Present() override { ++presents_; }
  void PollInput() override;
  void Wait(int timeout_ms) override;
  void Sleep(int milliseconds) override;
  void Beep(int frequency_hz, int duration_ms) override;
  std::int64_t MonotonicMicros() override { return now_micros_; }
  TimeOfDay LocalTime() override;
  void WatchDescriptor(int, std::function<void()>) override {}
  void UnwatchDescriptor(int) override {}

  // Virtual time starts at this time of day.
  void SetTimeOfDay(int hours, int minutes, int seconds);
  void Advance(std::int64_t micros);

  // Keys arrive after the given delay from now (0: at once, on the next poll).
  void TypeKey(BiosKey key, std::int64_t after_micros = 0);
  // Plain characters with their usual scan codes left 0.
  void TypeText(std::string_view text, std::int64_t after_micros = 0);
  void SetShiftStateAt(std::uint16_t state, std::int64_t after_micros);

  // When a wait has nothing to wake it and no time-out, the test is wrong.
  int presents() const { return presents_; }
  int waits() const { return waits_; }
  const std::vector<std::pair<int, int>>& beeps() const { return beeps_; }
  void ClearBeeps() { beeps_.clear(); }

 private:
  struct Event {
    bool is_key = true;
    BiosKey key;
    std::uint16_t shift_state = 0;
  };
  void Deliver();
  std::int64_t NextEventTime() const;

  std::int64_t now_micros_ = 0;
  std::int64_t day_offset_micros_ = 0;
  std::multimap<std::int64_t, Event> events_;
  int presents_ = 0;
  int waits_ = 0;
  std::vector<std::pair<int, int>> beeps_;
};

}  // namespace platform
