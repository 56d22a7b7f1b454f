#pragma once
// Start-up: the display test, the procedures the application installs into
// the layers below it, and where the program lives.

#include <optional>
#include <string>
#include <string_view>

namespace app {

// Not a monochrome adapter: the BIOS video mode is not 7.
bool VgaPresent();
inline constexpr std::string_view kNoVgaMessage = "Sorry! This program require VGA.";
// What follows that message on standard error: the TERM that was refused
// (from the environment) and the ones that work.
std::string NoColourTerminalHint(std::string_view program_name);

// Lets the utility routines ask "Error ... Continue (Y/N) " in a question
// box; N ends the program through the exit procedures.
void InstallErrorQuestion();

// Makes FlashRequestMonitor the idle procedure of the ordinary key waits, so
// that the box's flash notices open their boxes over any screen.
void InstallStandardIdle();

// Lets the help viewer find VEXOCTRL.HLP in the data directory and the topic
// of each place in the program: the browser's by mode and file list, the
// editor's and the save dialogs' by their texts.
void InstallHelpSource();
// The topic number of an upper-cased topic text, as installed.
std::optional<int> HelpTopicNumber(std::string_view topic_text);

// The directory of the running program, with its trailing "/".
std::string ProgramDirectory(std::string_view argv0);

// Where the data directory is when none is given: the program's own
// directory, or, for a program installed in <prefix>/bin, the sample data
// and help file installed beside it in <prefix>/share/vexoctrl/.
std::string DefaultDataDirectory(std::string_view program_directory);

}  // namespace app
