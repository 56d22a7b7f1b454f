/*
 * Runs a program on a simulated clock that jumps from event to event. Waits and sleeps move it
 * through MoveTo, which also runs the attached source up to the new moment, while typed keys sit
 * in a map ordered by due time until DeliverDueKeys stores them. CountCall, CountWait and MoveTo
 * check the limits and end in Exceeded, which throws once exceeded_ is set.
 */
#include "support/virtual_time_host.h"

#include <algorithm>

namespace test_support {

namespace {

// An empty time means no event and leaves earliest as it was.
void Earliest(std::optional<std::int64_t>& earliest, std::optional<std::int64_t> time) {
  if (time && (!earliest || *time < *earliest)) earliest = time;
}

}  // namespace

void VirtualTimeHost::PollInput() {
  CountCall();
  DeliverDueKeys();
  inner_.PollInput();
}

std::int64_t VirtualTimeHost::MonotonicMicros() {
  CountCall();
  return inner_.MonotonicMicros();
}

void VirtualTimeHost::WatchDescriptor(int fd, std::function<void()>) {
  throw std::logic_error("descriptor " + std::to_string(fd) +
                         " watched on virtual time, where nothing can wake a wait for it");
}

void VirtualTimeHost::Wait(int timeout_ms) {
  if (exceeded_) return;
  CountWait();
  inner_.Present();
  if (DeliverDueKeys()) return;
  if (source_ != nullptr) {
    // Catches up with the present first, so input that is already due ends the wait without moving
    // the clock.
    source_->RunUntil(NowMicros());
    if (source_->WakeWatched()) return;
  }
  std::optional<std::int64_t> deadline;
  if (timeout_ms >= 0) deadline = NowMicros() + std::int64_t{timeout_ms} * 1000;
  for (;;) {
    // Each round goes only as far as the nearest event. With a 50 ms time-out, a line event at 5
    // ms that wakes nothing and a key due at 20 ms, the clock stops at 5, then at 20, where the
    // key ends the wait.
    std::optional<std::int64_t> next = deadline;
    if (!keys_.empty()) Earliest(next, keys_.begin()->first);
    if (source_ != nullptr) Earliest(next, source_->NextEventMicros());
    if (!next) Exceeded("a wait without time-out that nothing can end");
    MoveTo(*next);
    if (DeliverDueKeys()) return;
    if (source_ != nullptr && source_->WakeWatched()) return;
    if (deadline && NowMicros() >= *deadline) return;
  }
}

void VirtualTimeHost::Sleep(int milliseconds) {
  if (exceeded_) return;
  CountWait();
  MoveTo(NowMicros() + std::int64_t{std::max(milliseconds, 0)} * 1000);
  DeliverDueKeys();
}

void VirtualTimeHost::TypeKey(platform::BiosKey key, int after_ms) {
  // Keys due at the same moment keep their typing order, since a multimap inserts equal keys
  // behind those already there.
  keys_.emplace(NowMicros() + std::int64_t{after_ms} * 1000, key);
}

void VirtualTimeHost::Pass(std::int64_t micros) { MoveTo(NowMicros() + micros); }

bool VirtualTimeHost::PassUntil(const std::function<bool()>& done, std::int64_t timeout_ms) {
  const std::int64_t deadline = NowMicros() + timeout_ms * 1000;
  for (;;) {
    if (source_ != nullptr) source_->RunUntil(NowMicros());
    // Tested before the deadline, so a condition that comes true exactly at the time-out still
    // counts.
    if (done()) return true;
    if (NowMicros() >= deadline || exceeded_) return false;
    std::optional<std::int64_t> next = deadline;
    if (source_ != nullptr) Earliest(next, source_->NextEventMicros());
    MoveTo(*next);
  }
}

void VirtualTimeHost::CountCall() {
  if (exceeded_) return;
  if (++calls_since_wait_ > limits_.calls_between_waits) {
    Exceeded(std::to_string(limits_.calls_between_waits) +
             " calls to the host and the line without a wait: the program spins");
  }
}

bool VirtualTimeHost::DeliverDueKeys() {
  bool delivered = false;
  while (!keys_.empty() && keys_.begin()->first <= NowMicros()) {
    platform::Keyboard().Store(keys_.begin()->second);
    keys_.erase(keys_.begin());
    delivered = true;
  }
  return delivered;
}

void VirtualTimeHost::CountWait() {
  calls_since_wait_ = 0;
  if (++waits_ > limits_.waits) {
    Exceeded(std::to_string(limits_.waits) + " waits: the program waits for something that "
                                             "never comes, or polls for ever");
  }
}

void VirtualTimeHost::MoveTo(std::int64_t micros) {
  const std::int64_t limit = limits_.virtual_seconds * 1'000'000;
  // After a bound was passed the target is capped, so teardown can still move time without a
  // second throw.
  if (exceeded_) micros = std::min(micros, limit);
  if (micros > limit) {
    // The clock stops at the limit, not at the moment asked for; max keeps the step from going
    // negative.
    inner_.Advance(std::max<std::int64_t>(limit - NowMicros(), 0));
    Exceeded(std::to_string(limits_.virtual_seconds) +
             " s of virtual time passed: the program waits for something that never comes");
  }
  if (micros > NowMicros()) inner_.Advance(micros - NowMicros());
  if (source_ != nullptr) source_->RunUntil(NowMicros());
}

void VirtualTimeHost::Exceeded(const std::string& what) {
  exceeded_ = true;
  throw VirtualTimeExceeded("virtual time: " + what + " (at " + std::to_string(NowMicros() / 1000) +
                            " ms, after " + std::to_string(waits_) + " waits)");
}

}  // namespace test_support
