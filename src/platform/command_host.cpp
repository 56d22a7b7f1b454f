#include "platform/command_host.h"

#include "platform/process.h"

// The command host's and the worker host's waits, the same on both systems;
// the interrupts are the system's own (command_host_signals.cpp,
// command_host_signals_windows.cpp).

namespace platform {

void CommandHost::Wait(int timeout_ms) {
  if (timeout_ms < 0 && watches_.Empty()) {
    WriteStandardError("vexo: a key was asked for, and nobody can type one here\n");
    FatalEnd();
  }
  watches_.Poll(timeout_ms);
}

void CommandHost::Sleep(int milliseconds) { SleepMilliseconds(milliseconds); }

std::int64_t CommandHost::MonotonicMicros() { return SystemMonotonicMicros(); }

TimeOfDay CommandHost::LocalTime() { return SystemLocalTime(); }

void CommandHost::WatchDescriptor(int fd, std::function<void()> drain) {
  watches_.Watch(fd, std::move(drain));
}

void CommandHost::UnwatchDescriptor(int fd) { watches_.Unwatch(fd); }

WorkerHost::~WorkerHost() {
  if (&CurrentHost() == this) SetThreadHost(nullptr);
}

void WorkerHost::Wait(int timeout_ms) {
  // Nobody types here: a wait for a key alone would never end.
  if (timeout_ms < 0 && watches_.Empty()) {
    WriteStandardError("vexo: a key was asked for, and nobody can type one here\n");
    FatalEnd();
  }
  watches_.Poll(timeout_ms);
}

}  // namespace platform
