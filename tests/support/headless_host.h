#pragma once
// A host without a terminal, on the real clock: Wait blocks in poll() on the
// watched descriptors, nothing is shown, beeps are only counted. For tests
// that talk to the simulated box over a real pty, for the simulator's library
// and for benchmarks. Keys come only from TypeKey.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/quiet_waits.h"

namespace platform {

class HeadlessHost final : public Host {
 public:
  HeadlessHost() = default;
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  void Present() override {}
  // Delivers keys that are due.
  void PollInput() override;
  // Blocks in poll() on the watched descriptors until one is readable (its
  // drain has run), a key typed with TypeKey falls due, or timeout_ms passed.
  // A drain may watch or unwatch descriptors, its own included.
  void Wait(int timeout_ms) override;
  void Sleep(int milliseconds) override;
  void Beep(int frequency_hz, int duration_ms) override;
  std::int64_t MonotonicMicros() override;
  TimeOfDay LocalTime() override;
  void WatchDescriptor(int fd, std::function<void()> drain) override;
  void UnwatchDescriptor(int fd) override;

  // The key reaches the keyboard buffer after_ms from now, as if typed then.
  void TypeKey(BiosKey key, int after_ms = 0);

  const std::vector<std::pair<int, int>>& beeps() const { return beeps_; }
  // Returns from poll() in Wait: a measure for tests that a wait blocks.
  std::int64_t wakeups() const { return wakeups_; }
  std::size_t WatchCount() const { return watches_.Count(); }

 private:
  void DeliverDueKeys();

  DescriptorWatches watches_;
  std::multimap<std::int64_t, BiosKey> keys_;  // due time in microseconds
  std::vector<std::pair<int, int>> beeps_;
  std::int64_t wakeups_ = 0;
};

}  // namespace platform
