#pragma once
// A host that passes every call on to another one: a test's own host
// derives from it and overrides only where it watches the program.

#include <cstdint>
#include <functional>
#include <utility>

#include "platform/host.h"

namespace test_support {

template <typename Inner = platform::Host>
class ForwardingHost : public platform::Host {
 public:
  explicit ForwardingHost(Inner& inner) : inner_(inner) {}

  void Present() override { inner_.Present(); }
  void PollInput() override { inner_.PollInput(); }
  void Wait(int timeout_ms) override { inner_.Wait(timeout_ms); }
  void Sleep(int milliseconds) override { inner_.Sleep(milliseconds); }
  void Beep(int frequency_hz, int duration_ms) override { inner_.Beep(frequency_hz, duration_ms); }
  std::int64_t MonotonicMicros() override { return inner_.MonotonicMicros(); }
  platform::TimeOfDay LocalTime() override { return inner_.LocalTime(); }
  void WatchDescriptor(int fd, std::function<void()> drain) override {
    inner_.WatchDescriptor(fd, std::move(drain));
  }
  void UnwatchDescriptor(int fd) override { inner_.UnwatchDescriptor(fd); }

 protected:
  Inner& inner_;
};

}  // namespace test_support
