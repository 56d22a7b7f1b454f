/*
 * Runs the host interface on the real clock, with typed keys kept in keys_ by due time. TypeKey
 * queues them; PollInput, Wait and Sleep move the due ones to the keyboard buffer through
 * DeliverDueKeys.
 */
#include "support/headless_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace platform {

void HeadlessHost::PollInput() { DeliverDueKeys(); }

void HeadlessHost::DeliverDueKeys() {
  std::int64_t now = MonotonicMicros();
  while (!keys_.empty() && keys_.begin()->first <= now) {
    Keyboard().Store(keys_.begin()->second);
    keys_.erase(keys_.begin());
  }
}

void HeadlessHost::Wait(int timeout_ms) {
  std::size_t keys_before = keys_.size();
  DeliverDueKeys();
  // A key that was already due ends the wait at once, without a poll.
  if (keys_.size() != keys_before) return;

  std::int64_t now = MonotonicMicros();
  int poll_ms = timeout_ms < 0 ? -1 : timeout_ms;
  if (!keys_.empty()) {
    int key_ms = MillisecondsUntil(keys_.begin()->first - now);
    // The nearer of timeout and next key wins: 500 ms with a key due in 20 ms polls for 20.
    poll_ms = poll_ms < 0 ? key_ms : std::min(poll_ms, key_ms);
  }
  // No timeout, key or descriptor could end this poll, so the test aborts instead of hanging.
  if (poll_ms < 0 && watches_.Empty()) {
    std::fprintf(stderr, "HeadlessHost: endless wait with nothing to wake it\n");
    std::abort();
  }
  watches_.Poll(poll_ms);
  ++wakeups_;
  DeliverDueKeys();
}

void HeadlessHost::Sleep(int milliseconds) {
  SleepMilliseconds(milliseconds);
  DeliverDueKeys();
}

void HeadlessHost::Beep(int frequency_hz, int duration_ms) {
  beeps_.emplace_back(frequency_hz, duration_ms);
}

std::int64_t HeadlessHost::MonotonicMicros() { return SystemMonotonicMicros(); }

TimeOfDay HeadlessHost::LocalTime() { return SystemLocalTime(); }

void HeadlessHost::WatchDescriptor(int fd, std::function<void()> drain) {
  watches_.Watch(fd, std::move(drain));
}

void HeadlessHost::UnwatchDescriptor(int fd) { watches_.Unwatch(fd); }

void HeadlessHost::TypeKey(BiosKey key, int after_ms) {
  keys_.emplace(MonotonicMicros() + std::int64_t{after_ms} * 1000, key);
}

}  // namespace platform
