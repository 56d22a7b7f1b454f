#include "platform/host.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

// Before a host is installed there is no screen, keyboard or clock to use.
// Running on anyway would mean a clock that never moves and waits that never
// end, so every use says so and stops the program.
class NoHost final : public Host {
 public:
  void Present() override { Refuse(); }
  void PollInput() override { Refuse(); }
  void Wait(int) override { Refuse(); }
  void Sleep(int) override { Refuse(); }
  void Beep(int, int) override { Refuse(); }
  std::int64_t MonotonicMicros() override { Refuse(); }
  TimeOfDay LocalTime() override { Refuse(); }
  void WatchDescriptor(int, std::function<void()>) override { Refuse(); }
  void UnwatchDescriptor(int) override { Refuse(); }

 private:
  [[noreturn]] static void Refuse() {
    std::fputs("vexoctrl: the screen, keyboard and clock were used before a host was installed\n",
               stderr);
    std::abort();
  }
};

Host*& HostSlot() {
  static Host* host = nullptr;
  return host;
}

Host& Refusing() {
  static NoHost no_host;
  return no_host;
}

Host*& ThreadHostSlot() {
  thread_local Host* host = nullptr;
  return host;
}

Host*& DefaultHostSlot() {
  static Host* host = &Refusing();
  return host;
}

}  // namespace

Host& CurrentHost() {
  if (Host* own = ThreadHostSlot()) return *own;
  Host* host = HostSlot();
  return host ? *host : *DefaultHostSlot();
}

void SetHost(Host* host) { HostSlot() = host; }

void SetThreadHost(Host* host) { ThreadHostSlot() = host; }

void SetDefaultHost(Host* host) { DefaultHostSlot() = host ? host : &Refusing(); }

}  // namespace platform
