#pragma once
// Program end in the DOS manner: a chain of exit procedures that runs on every
// way out, and text meant for the plain screen after the program is gone.

#include <functional>
#include <string_view>

namespace platform {

// Procedures run last-added first, once, on Halt or a normal return from main
// (through RunExitProcedures). Returns an id for RemoveExitProcedure.
int AddExitProcedure(std::function<void()> procedure);
void RemoveExitProcedure(int id);
void RunExitProcedures();

// Text for standard output. While the full-screen console is active it is kept
// and printed after the terminal is restored, so it ends up on the user's
// screen rather than on the alternate screen.
void WriteStandardOutput(std::string_view text);
// Called by the console when it leaves (and when it enters, to start keeping).
void SetStandardOutputDeferred(bool deferred);
void FlushStandardOutput();

// Runs the exit procedures, prints kept standard output and ends the process.
[[noreturn]] void Halt(int exit_code);

}  // namespace platform
