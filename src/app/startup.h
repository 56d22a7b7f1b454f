#pragma once
// Start-up: the display test, the procedures the application installs into
// the layers below it, and where the program lives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/bring_up.h"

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

// Opens and installs the program's port as OpenProgramPort does. On
// failure the reason is shown (screens::ShowOpenFailure) and one key read;
// the caller then ends the program.
bool OpenComPort(std::uint8_t port_number, std::string_view device_path);

// Saves the screen as the bottom level of the window stack (it stays there
// for the whole run), fills an empty Settings().DataDir with
// program_directory, opens the port of the settings and brings the program's
// box up, offering retry, bypass or exit when it does not answer.
boxlink::BringUp InitializeBox(std::string_view program_directory);

// Lets the help viewer find VEXOCTRL.HLP in the data directory, or in
// help_directory when the data directory has none (the installed program's
// help stays in <prefix>/share/vexoctrl/), and the topic of each place in the
// program: the browser's by mode and file list, the editor's and the save
// dialogs' by their texts.
void InstallHelpSource(std::string help_directory = {});
// The topic number of an upper-cased topic text, as installed.
std::optional<int> HelpTopicNumber(std::string_view topic_text);

// The data directory of a program without /D, and where its help file is.
struct DataPlaces {
  std::string data_directory;  // with its trailing "/"
  std::string help_directory;  // empty: the data directory's own
  // Why the user's own directory could not be made (said on standard error),
  // empty when all went well.
  std::string problem;
};

// The user's own data directory: $XDG_DATA_HOME/vexoctrl/ when that is an
// absolute path, else $HOME/.local/share/vexoctrl/; empty when neither is
// known.
std::string UserDataDirectory(std::string_view xdg_data_home, std::string_view home);

// For a program installed in <prefix>/bin, beside <prefix>/share/vexoctrl/
// with the help file: the user's own data directory, made on first use with
// the installed samples copied into it (the training files of the installed
// examples/ into its examples/ folder), and the help file from share/. When
// it cannot be made, the installed samples, with the reason. Any other
// program (a build, a copied program): its own directory.
DataPlaces DefaultDataPlaces(std::string_view program_directory, std::string_view xdg_data_home,
                             std::string_view home);

}  // namespace app
