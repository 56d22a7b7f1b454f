#pragma once
// The waits and clocks of a host without a terminal (the vexo command's, and
// the tests' headless one): the watched descriptors polled with their
// drains, sleeps in poll() and the system's clocks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/host.h"

namespace platform {

// One drain a descriptor, called when poll() finds the descriptor readable.
// A descriptor closed without being unwatched, or hung up with nothing left
// to read, is dropped: it would wake every wait.
class DescriptorWatches {
 public:
  void Watch(int fd, std::function<void()> drain) { watches_[fd] = std::move(drain); }
  void Unwatch(int fd) { watches_.erase(fd); }
  bool Empty() const { return watches_.empty(); }
  std::size_t Count() const { return watches_.size(); }
  // Blocks in poll() until a watched descriptor is readable (its drain has
  // run), timeout_ms passed (-1: no limit) or a signal came. A drain may
  // watch or unwatch descriptors, its own included.
  void Poll(int timeout_ms);

 private:
  std::map<int, std::function<void()>> watches_;
};

// Blocks in poll() for that long; signals do not shorten it.
void SleepMilliseconds(int milliseconds);
// Milliseconds until a time that many microseconds away, rounded up, for
// poll(); 0 when it has come.
int MillisecondsUntil(std::int64_t micros_from_now);

std::int64_t SystemMonotonicMicros();
TimeOfDay SystemLocalTime();

}  // namespace platform
