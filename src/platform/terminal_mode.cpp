#include "platform/terminal_mode.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {

namespace {

constexpr std::array<int, 4> kTerminationSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 5> kCrashSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr unsigned kTerminationGraceSeconds = 2;
// Room for the crash handlers to run after a stack overflow.
constexpr std::size_t kAlternateStackBytes = 64 * 1024;

// Everything here is read by signal handlers: plain data, set up before the
// handlers are installed and changed only with signals blocked.
struct RestoreBlock {
  // Set last while arming and cleared after the restore, so a handler that sees 1 finds a filled
  // block.
  volatile sig_atomic_t armed = 0;
  int input_fd = -1;
  int output_fd = -1;
  int wake_fd = -1;
  termios saved{};
  char bytes[256]{};
  std::size_t byte_count = 0;
  // Keeps its number after the signal is taken, so a second signal still ends the process at once;
  // `taken` alone marks the first one as collected.
  volatile sig_atomic_t termination = 0;
  volatile sig_atomic_t taken = 0;
  volatile sig_atomic_t resized = 0;
  struct sigaction previous_termination[kTerminationSignals.size()]{};
  struct sigaction previous_crash[kCrashSignals.size()]{};
  struct sigaction previous_resize {};
  struct sigaction previous_alarm {};
  bool own_stack = false;
  alignas(16) char alternate_stack[kAlternateStackBytes]{};
};

RestoreBlock restore_block;

void RestoreNow() {
  const char* next = restore_block.bytes;
  std::size_t left = restore_block.byte_count;
  // A short write continues where it stopped, and EINTR or EAGAIN is retried. The limit of 100
  // keeps a full non-blocking output from looping here for ever.
  for (int attempts = 0; left > 0 && attempts < 100; ++attempts) {
    ssize_t written = ::write(restore_block.output_fd, next, left);
    if (written > 0) {
      next += written;
      left -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
      // Another error gives up on the bytes, but the settings below are still restored.
      break;
    }
  }
  ::tcsetattr(restore_block.input_fd, TCSANOW, &restore_block.saved);
}

// Ends the process by the signal's default action, so the parent sees a death by signal. Inside a
// handler the signal is blocked: raise leaves it pending and the unblocking delivers it. _exit is
// the fallback, with 143 for SIGTERM (15).
[[noreturn]] void DieOf(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::raise(signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal_number);
}

void Wake(char reason) {
  if (restore_block.wake_fd >= 0) {
    // The result is dropped on purpose: when the pipe is full, its unread bytes already wake the
    // reader.
    [[maybe_unused]] ssize_t ignored = ::write(restore_block.wake_fd, &reason, 1);
  }
}

void OnTermination(int signal_number) {
  // The handler may interrupt code that is about to read errno, so its value is kept across the
  // calls below.
  int saved_errno = errno;
  if (!restore_block.armed) DieOf(signal_number);
  if (restore_block.termination != 0) {
    // Asked twice: the program did not get out in order, so leave now.
    RestoreNow();
    DieOf(signal_number);
  }
  restore_block.termination = signal_number;
  ::alarm(kTerminationGraceSeconds);
  // Comes after the signal is recorded, so the woken reader finds it.
  Wake('t');
  errno = saved_errno;
}

void OnGraceOver(int) {
  // An alarm that was already pending when the signal was taken is not undone by alarm(0); the
  // test of `taken` makes it harmless.
  if (restore_block.armed && restore_block.termination != 0 && !restore_block.taken) {
    RestoreNow();
    DieOf(restore_block.termination);
  }
}

void OnResize(int) {
  int saved_errno = errno;
  restore_block.resized = 1;
  Wake('w');
  errno = saved_errno;
}

void OnCrash(int signal_number) {
  if (restore_block.armed) RestoreNow();
  DieOf(signal_number);
}

bool Install(int signal_number, void (*handler)(int), int flags, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Blocks the other signals while a handler runs, so the handlers do not interrupt one another.
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  return ::sigaction(signal_number, &action, previous) == 0;
}

void PutBack(int signal_number, const struct sigaction& previous) {
  ::sigaction(signal_number, &previous, nullptr);
}

// Runs `body` with every signal blocked, so the handlers never see the block
// half changed.
template <typename Body>
void WithSignalsBlocked(Body body) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  // A return inside the body leaves only the lambda, so the old mask is still put back.
  body();
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

void UninstallAll() {
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    PutBack(kTerminationSignals[i], restore_block.previous_termination[i]);
  }
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    PutBack(kCrashSignals[i], restore_block.previous_crash[i]);
  }
  PutBack(SIGWINCH, restore_block.previous_resize);
  PutBack(SIGALRM, restore_block.previous_alarm);
}

}  // namespace

bool ArmTerminalRestore(int input_fd, int output_fd, const termios& saved, int wake_fd,
                        SystemError& error) {
  if (restore_block.armed) {
    error = {"ArmTerminalRestore", EBUSY, {}};
    return false;
  }
  bool installed = true;
  WithSignalsBlocked([&] {
    restore_block.input_fd = input_fd;
    restore_block.output_fd = output_fd;
    restore_block.wake_fd = wake_fd;
    restore_block.saved = saved;
    restore_block.byte_count = 0;
    restore_block.termination = 0;
    restore_block.taken = 0;
    restore_block.resized = 0;

    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
      stack_t stack{};
      stack.ss_sp = restore_block.alternate_stack;
      stack.ss_size = sizeof restore_block.alternate_stack;
      restore_block.own_stack = ::sigaltstack(&stack, nullptr) == 0;
    }
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
      installed = Install(kTerminationSignals[i], OnTermination, SA_RESTART,
                          &restore_block.previous_termination[i]) &&
                  installed;
    }
    for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
      installed = Install(kCrashSignals[i], OnCrash, SA_ONSTACK | SA_RESETHAND,
                          &restore_block.previous_crash[i]) &&
                  installed;
    }
    installed =
        Install(SIGWINCH, OnResize, SA_RESTART, &restore_block.previous_resize) && installed;
    installed =
        Install(SIGALRM, OnGraceOver, SA_RESTART, &restore_block.previous_alarm) && installed;
    if (installed) restore_block.armed = 1;
  });
  if (!installed) {
    int saved_errno = errno;
    UninstallAll();
    error = {"sigaction", saved_errno, {}};
    return false;
  }
  return true;
}

void SetTerminalRestoreBytes(std::string_view bytes) {
  WithSignalsBlocked([bytes] {
    std::size_t count = std::min(bytes.size(), sizeof restore_block.bytes - 1);
    std::memcpy(restore_block.bytes, bytes.data(), count);
    restore_block.byte_count = count;
  });
}

void RestoreTerminalAndDisarm() {
  WithSignalsBlocked([] {
    if (!restore_block.armed) return;
    RestoreNow();
    restore_block.armed = 0;
    // Stops the grace alarm before the previous SIGALRM action returns, which by default would end
    // the process.
    if (restore_block.termination != 0 && !restore_block.taken) ::alarm(0);
    UninstallAll();
    if (restore_block.own_stack) {
      stack_t disable{};
      disable.ss_flags = SS_DISABLE;
      ::sigaltstack(&disable, nullptr);
      restore_block.own_stack = false;
    }
    restore_block.wake_fd = -1;
  });
}

int TakeTerminationSignal() {
  int signal_number = 0;
  WithSignalsBlocked([&signal_number] {
    if (restore_block.termination == 0 || restore_block.taken) return;
    restore_block.taken = 1;
    ::alarm(0);
    signal_number = restore_block.termination;
  });
  return signal_number;
}

bool TakeResize() {
  // Several resizes before a call give one true. A SIGWINCH between this test and the clearing is
  // covered by the same true.
  if (!restore_block.resized) return false;
  restore_block.resized = 0;
  return true;
}

}  // namespace platform
