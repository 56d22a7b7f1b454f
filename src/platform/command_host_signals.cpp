#include "platform/command_host.h"
#include "platform/serial_device.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <pthread.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace platform {

namespace {

constexpr std::array<int, 2> kInterruptSignals = {SIGINT, SIGTERM};

// Set by the signal handler and read by every thread: lock-free atomics,
// which a handler may use.
std::atomic<int> interrupt_requested = 0;
std::atomic<int> interrupt_signal = 0;
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction previous_actions[kInterruptSignals.size()]{};

constexpr char kInterruptedAtOnce[] = "vexo: interrupted\n";

void OnInterrupt(int signal_number) {
  if (interrupt_requested == 0) {
    interrupt_signal = signal_number;
    interrupt_requested = 1;
    return;
  }
  // The second one ends the program at once. Every line of the undo file
  // and the journal went out in one write(2), which a signal does not cut,
  // so both stay whole; the ports get their settings back first.
  GiveBackSerialDevicesAtOnce();
  static_cast<void>(::write(STDERR_FILENO, kInterruptedAtOnce, sizeof kInterruptedAtOnce - 1));
  ::_exit(128 + signal_number);
}

}  // namespace

CommandHost::CommandHost() {
  interrupt_requested = 0;
  interrupt_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in poll() ends, and the program looks at once.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < kInterruptSignals.size(); ++i) {
    ::sigaction(kInterruptSignals[i], &action, &previous_actions[i]);
  }
}

CommandHost::~CommandHost() {
  for (std::size_t i = 0; i < kInterruptSignals.size(); ++i) {
    ::sigaction(kInterruptSignals[i], &previous_actions[i], nullptr);
  }
  if (&CurrentHost() == this) SetHost(nullptr);
}

WorkerHost::WorkerHost() {
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (const int signal_number : kInterruptSignals) sigaddset(&interrupts, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
  SetThreadHost(this);
}

bool InterruptRequested() { return interrupt_requested != 0; }

int InterruptSignal() { return interrupt_requested != 0 ? static_cast<int>(interrupt_signal) : 0; }

InputLine ReadStandardInputLine(std::string& line) {
  line.clear();
  for (;;) {
    if (interrupt_requested != 0) return InputLine::kInterrupted;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return InputLine::kEnd;
    }
    // One byte at a time: what follows the line stays for the next call.
    char character = 0;
    const ssize_t got = ::read(STDIN_FILENO, &character, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return line.empty() ? InputLine::kEnd : InputLine::kLine;
    if (character == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return InputLine::kLine;
    }
    line.push_back(character);
  }
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace platform
