#pragma once
// Start-up: the display test, the procedures the application installs into
// the layers below it, and where the program lives.

#include <string>
#include <string_view>

namespace app {

// Not a monochrome adapter: the BIOS video mode is not 7.
bool VgaPresent();
inline constexpr std::string_view kNoVgaMessage = "Sorry! This program require VGA.";

// Lets the utility routines ask "Error ... Continue (Y/N) " in a question
// box; N ends the program through the exit procedures.
void InstallErrorQuestion();

// Makes FlashRequestMonitor the idle procedure of the ordinary key waits, so
// that the box's flash notices open their boxes over any screen.
void InstallStandardIdle();

// The directory of the running program, with its trailing "/".
std::string ProgramDirectory(std::string_view argv0);

}  // namespace app
