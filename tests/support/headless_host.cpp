#include "support/headless_host.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

int MillisUntil(std::int64_t micros_from_now) {
  if (micros_from_now <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>((micros_from_now + 999) / 1000, 1 << 30));
}

}  // namespace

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
  if (keys_.size() != keys_before) return;

  std::int64_t now = MonotonicMicros();
  int poll_ms = timeout_ms < 0 ? -1 : timeout_ms;
  if (!keys_.empty()) {
    int key_ms = MillisUntil(keys_.begin()->first - now);
    poll_ms = poll_ms < 0 ? key_ms : std::min(poll_ms, key_ms);
  }
  if (poll_ms < 0 && watches_.empty()) {
    std::fprintf(stderr, "HeadlessHost: endless wait with nothing to wake it\n");
    std::abort();
  }

  std::vector<pollfd> fds;
  fds.reserve(watches_.size());
  for (const auto& [fd, drain] : watches_) fds.push_back(pollfd{fd, POLLIN, 0});
  int ready = ::poll(fds.data(), fds.size(), poll_ms);
  ++wakeups_;
  if (ready > 0) {
    for (const pollfd& entry : fds) {
      if (entry.revents == 0) continue;
      if ((entry.revents & POLLNVAL) != 0) {
        // Closed without being unwatched: it would wake every wait.
        watches_.erase(entry.fd);
        continue;
      }
      auto watch = watches_.find(entry.fd);
      if (watch == watches_.end()) continue;  // an earlier drain unwatched it
      // A copy: the drain may unwatch itself.
      std::function<void()> drain = watch->second;
      drain();
      // Hung up with nothing left to read: it would wake every wait.
      if ((entry.revents & POLLIN) == 0) watches_.erase(entry.fd);
    }
  }
  DeliverDueKeys();
}

void HeadlessHost::Sleep(int milliseconds) {
  std::int64_t deadline = MonotonicMicros() + std::int64_t{milliseconds} * 1000;
  for (;;) {
    int left = MillisUntil(deadline - MonotonicMicros());
    if (left <= 0) break;
    ::poll(nullptr, 0, left);
  }
  DeliverDueKeys();
}

void HeadlessHost::Beep(int frequency_hz, int duration_ms) {
  beeps_.emplace_back(frequency_hz, duration_ms);
}

std::int64_t HeadlessHost::MonotonicMicros() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

TimeOfDay HeadlessHost::LocalTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_nsec / 10'000'000)};
}

void HeadlessHost::WatchDescriptor(int fd, std::function<void()> drain) {
  watches_[fd] = std::move(drain);
}

void HeadlessHost::UnwatchDescriptor(int fd) { watches_.erase(fd); }

void HeadlessHost::TypeKey(BiosKey key, int after_ms) {
  keys_.emplace(MonotonicMicros() + std::int64_t{after_ms} * 1000, key);
}

}  // namespace platform
