#pragma once
// The part of the console that signal handlers may touch. It holds the one
// static block of the program: the saved terminal settings, the bytes that
// give the terminal back, the self-pipe and what the handlers recorded.
//
// While armed:
// - SIGINT, SIGTERM, SIGHUP and SIGQUIT are recorded and wake the self-pipe;
//   the console halts the program from normal context. A second one, or
//   none taken within 2 seconds, restores the terminal in the handler and
//   ends the process with the signal.
// - SIGWINCH is recorded and wakes the self-pipe.
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT restore the terminal with
//   async-signal-safe calls only (write the restore bytes, tcsetattr the
//   saved settings) and end the process with the signal.
// Only one terminal can be armed at a time.

#include <termios.h>

#include <string_view>

#include "platform/system_error.h"

namespace platform {

// Installs the handlers (keeping the previous ones) and arms the block.
// wake_fd is the write end of a non-blocking pipe the handlers write a byte
// to. False (with the reason) when another terminal is armed or a call fails.
bool ArmTerminalRestore(int input_fd, int output_fd, const termios& saved, int wake_fd,
                        SystemError& error);
// The bytes written before the settings are restored; at most 255 of them.
void SetTerminalRestoreBytes(std::string_view bytes);
// Gives the terminal back now (the same bytes and settings the handlers use),
// disarms the block and puts the previous handlers back. No-op when not armed.
void RestoreTerminalAndDisarm();

// The termination signal recorded since the last call, or 0. Taking it stops
// the 2-second deadline: the program is on its way out in order.
int TakeTerminationSignal();
// True once after each SIGWINCH.
bool TakeResize();

}  // namespace platform
