/*
 * Waits on the watched descriptors with poll() and reads the POSIX clocks. Poll works from a
 * snapshot of the watches, so each ready descriptor is looked up again before its drain runs.
 */
#include "platform/quiet_waits.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <vector>

namespace platform {

void DescriptorWatches::Poll(int timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(watches_.size());
  for (const auto& [fd, drain] : watches_) fds.push_back(pollfd{fd, POLLIN, 0});
  // A timeout, a signal and a failure all return here with no drain run.
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
  for (const pollfd& entry : fds) {
    if (entry.revents == 0) continue;
    if ((entry.revents & POLLNVAL) != 0) {
      watches_.erase(entry.fd);
      continue;
    }
    auto watch = watches_.find(entry.fd);
    if (watch == watches_.end()) continue;  // an earlier drain unwatched it
    // A copy: the drain may unwatch itself.
    std::function<void()> drain = watch->second;
    drain();
    // Hung up or in error with nothing to read: the drain has had its call, and the watch goes.
    if ((entry.revents & POLLIN) == 0) watches_.erase(entry.fd);
  }
}

std::int64_t SystemMonotonicMicros() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

TimeOfDay SystemLocalTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // Nanoseconds become hundredths: 999,999,999 gives 99.
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec,
                   static_cast<int>(now.tv_nsec / 10'000'000)};
}

}  // namespace platform
