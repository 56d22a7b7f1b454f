#include "platform/script_host.h"

#include "platform/keyboard.h"
#include "platform/process.h"

// The script host's and the worker host's waits, the same on both systems;
// the interrupts are the system's own (script_host_signals.cpp,
// script_host_signals_windows.cpp).

namespace platform {

void ScriptHost::PollInput() {
  if (interrupt_types_esc_ && InterruptRequested() && !esc_typed_) {
    esc_typed_ = true;
    Keyboard().Store(BiosKey{keys::kEsc, scan::kEscScan});
  }
}

void ScriptHost::Wait(int timeout_ms) {
  PollInput();
  if (timeout_ms < 0 && watches_.Empty()) {
    WriteStandardError("vexo: a key was asked for, and nobody can type one here\n");
    FatalEnd();
  }
  watches_.Poll(timeout_ms);
  PollInput();
}

void ScriptHost::Sleep(int milliseconds) {
  SleepMilliseconds(milliseconds);
  PollInput();
}

std::int64_t ScriptHost::MonotonicMicros() { return SystemMonotonicMicros(); }

TimeOfDay ScriptHost::LocalTime() { return SystemLocalTime(); }

void ScriptHost::WatchDescriptor(int fd, std::function<void()> drain) {
  watches_.Watch(fd, std::move(drain));
}

void ScriptHost::UnwatchDescriptor(int fd) { watches_.Unwatch(fd); }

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
