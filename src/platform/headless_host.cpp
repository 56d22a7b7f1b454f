/*
 * A host without a screen or speaker that keeps beeps, wait counts, watches and typed keys in
 * memory, and whose waits return at once.
 */
#include "platform/headless_host.h"

#include <chrono>

namespace platform {

void HeadlessHost::PollInput() { DeliverDueKeys(); }
void HeadlessHost::Wait(int) { ++wakeups_; }
void HeadlessHost::Sleep(int) {}
void HeadlessHost::Beep(int frequency_hz, int duration_ms) {
  beeps_.emplace_back(frequency_hz, duration_ms);
}
std::int64_t HeadlessHost::MonotonicMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
TimeOfDay HeadlessHost::LocalTime() { return {}; }
// Watching a descriptor again replaces its earlier callback.
void HeadlessHost::WatchDescriptor(int fd, std::function<void()> drain) {
  watches_[fd] = std::move(drain);
}
void HeadlessHost::UnwatchDescriptor(int fd) { watches_.erase(fd); }
// Keys are filed under their due time in microseconds, so 50 ms adds 50000; widening first keeps
// long delays from overflowing int.
void HeadlessHost::TypeKey(BiosKey key, int after_ms) {
  keys_.emplace(MonotonicMicros() + std::int64_t{after_ms} * 1000, key);
}
void HeadlessHost::DeliverDueKeys() {}

}  // namespace platform
