#pragma once
// Program end in the DOS manner: a chain of exit procedures that runs on every
// way out, and text meant for the plain screen after the program is gone.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Procedures run last-added first, once, on Halt or a normal return from main
// (through RunExitProcedures). Returns an id for RemoveExitProcedure.
int AddExitProcedure(std::function<void()> procedure);
void RemoveExitProcedure(int id);
void RunExitProcedures();

// Text in code page 437 with its controls (other than line ends and tabs)
// and its bytes above 7Fh as the UTF-8 of their glyphs, as the screen shows
// them: what reaches a terminal as plain text can never steer it.
std::string VisibleText(std::string_view text);

// Text for standard output, as VisibleText shows it. While the full-screen console is active it is
// kept and printed after the terminal is restored, so it ends up on the user's screen rather than
// on the alternate screen.
void WriteStandardOutput(std::string_view text);
// The same for standard error: a warning from below the screen, kept until
// the terminal is restored, printed at once when there is no console.
void WriteStandardError(std::string_view text);
// Called by the console when it leaves (and when it enters, to start keeping);
// holds for standard error as well.
void SetStandardOutputDeferred(bool deferred);
void FlushStandardOutput();

// Runs the exit procedures, prints kept standard output and ends the process.
// The application's to call: below it, a program that cannot go on calls
// FatalEnd.
[[noreturn]] void Halt(int exit_code);

// How the program ends when it cannot go on (a termination signal, the
// terminal gone, no screen level left). The application installs it and
// decides what the end does; it must not return. Until one is installed, and
// should it return, the exit procedures run and the process ends with 0.
void SetFatalEnd(std::function<void()> procedure);
[[noreturn]] void FatalEnd();

}  // namespace platform
