#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/command_host.h"
#include "platform/wake_windows.h"

namespace platform {

namespace {

// Ctrl+C is SIGINT's part, Ctrl+Break, the console's close, a log-off and a
// shutdown are SIGTERM's, so that the exit statuses are those of POSIX.
std::atomic<int> interrupt_signal{0};

constexpr char kInterruptedAtOnce[] = "vexo: interrupted\n";

BOOL WINAPI OnControl(DWORD event) {
  const int signal_number = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
  int none = 0;
  if (interrupt_signal.compare_exchange_strong(none, signal_number)) {
    ::SetEvent(InterruptWakeEvent());
    return TRUE;
  }
  // The second one ends the program at once. Every line of the undo file
  // and the journal went out in one write, which this does not cut.
  static_cast<void>(::_write(2, kInterruptedAtOnce, sizeof kInterruptedAtOnce - 1));
  ::ExitProcess(static_cast<UINT>(128 + signal_number));
}

}  // namespace

CommandHost::CommandHost() {
  interrupt_signal = 0;
  ::ResetEvent(InterruptWakeEvent());
  ::SetConsoleCtrlHandler(OnControl, TRUE);
  // What the program prints is UTF-8 (the glyphs of code page 437).
  ::SetConsoleOutputCP(CP_UTF8);
}

CommandHost::~CommandHost() {
  ::SetConsoleCtrlHandler(OnControl, FALSE);
  if (&CurrentHost() == this) SetHost(nullptr);
}

// Windows calls the control handler on a thread of its own: a worker's
// thread has nothing to keep out.
WorkerHost::WorkerHost() { SetThreadHost(this); }

bool InterruptRequested() { return interrupt_signal != 0; }

int InterruptSignal() { return interrupt_signal; }

InputLine ReadStandardInputLine(std::string& line) {
  line.clear();
  for (;;) {
    if (interrupt_signal != 0) return InputLine::kInterrupted;
    // One byte at a time: what follows the line stays for the next call. A
    // Ctrl+C ends a read of the console with nothing.
    char character = 0;
    const int got = ::_read(0, &character, 1);
    if (interrupt_signal != 0) return InputLine::kInterrupted;
    if (got <= 0) return line.empty() ? InputLine::kEnd : InputLine::kLine;
    if (character == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return InputLine::kLine;
    }
    line.push_back(character);
  }
}

bool StandardErrorIsTerminal() { return ::_isatty(2) != 0; }

}  // namespace platform
