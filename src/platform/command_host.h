#pragma once
// The host of the command-line program (vexo): no terminal. It draws
// nothing, beeps nothing and never has a key; Wait blocks on the watched
// descriptors (the serial line) until one has something or the time is up,
// and Sleep sleeps.
//
// SIGINT (Ctrl+C) and SIGTERM are only noted: the command asks
// InterruptRequested() between its operations (flexing between two
// elements), so that it never ends in the middle of a write. A second one
// ends the program at once, with 128 + its number (130, 143) and
// "vexo: interrupted" on standard error.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/host.h"
#include "platform/quiet_waits.h"

namespace platform {

class CommandHost final : public Host {
 public:
  // Installs the handlers of SIGINT and SIGTERM; one host at a time.
  CommandHost();
  // Puts the handlers back as they were.
  ~CommandHost() override;
  CommandHost(const CommandHost&) = delete;
  CommandHost& operator=(const CommandHost&) = delete;

  void Present() override {}
  void PollInput() override {}
  // A wait that nothing can end (no timeout, nothing watched) would wait for
  // a key nobody can press: the program ends through FatalEnd instead.
  void Wait(int timeout_ms) override;
  void Sleep(int milliseconds) override;
  void Beep(int, int) override {}
  std::int64_t MonotonicMicros() override;
  TimeOfDay LocalTime() override;
  void WatchDescriptor(int fd, std::function<void()> drain) override;
  void UnwatchDescriptor(int fd) override;

 private:
  DescriptorWatches watches_;
};

// The host of one of vexo's threads that drives a box of its own, beside the
// program's CommandHost: it waits on the descriptors of its thread's port
// only, sleeps, reads the clocks, draws nothing and types no key. Installed
// for the thread that makes it (SetThreadHost) until it is destroyed there.
// SIGINT and SIGTERM are blocked in that thread, so that the program's
// thread takes them; the thread asks InterruptRequested() as the program
// does.
class WorkerHost final : public Host {
 public:
  WorkerHost();
  ~WorkerHost() override;
  WorkerHost(const WorkerHost&) = delete;
  WorkerHost& operator=(const WorkerHost&) = delete;

  void Present() override {}
  void PollInput() override {}
  void Wait(int timeout_ms) override;
  void Sleep(int milliseconds) override { SleepMilliseconds(milliseconds); }
  void Beep(int, int) override {}
  std::int64_t MonotonicMicros() override { return SystemMonotonicMicros(); }
  TimeOfDay LocalTime() override { return SystemLocalTime(); }
  void WatchDescriptor(int fd, std::function<void()> drain) override {
    watches_.Watch(fd, std::move(drain));
  }
  void UnwatchDescriptor(int fd) override { watches_.Unwatch(fd); }

 private:
  DescriptorWatches watches_;
};

// SIGINT or SIGTERM arrived while a CommandHost was installed.
bool InterruptRequested();
// The signal of the first of them (SIGINT, SIGTERM); 0 when none came.
int InterruptSignal();

enum class InputLine : std::uint8_t {
  kLine,         // `line` holds it, without its line end
  kEnd,          // standard input ended (or cannot be read)
  kInterrupted,  // InterruptRequested() while waiting
};
// One line of standard input, blocking in poll() until it is complete.
InputLine ReadStandardInputLine(std::string& line);

// Standard error is a terminal (a progress bar is worth drawing there).
bool StandardErrorIsTerminal();

}  // namespace platform
