#pragma once
// The program's life from the display test to the end: the exit handler, the
// title banner, the main loop and the radio switched off on the way out.

#include <string>
#include <string_view>

namespace app {

// The version as the usage text and the banner show it.
inline constexpr std::string_view kVersionLine = "Version 1.00 for terminals";
inline constexpr std::string_view kVersionLabel = "Version 1.00";

// Not a monochrome adapter: the BIOS video mode is not 7.
bool VgaPresent();
inline constexpr std::string_view kNoVgaMessage = "Sorry! This program require VGA.";

// Restores the DOS screen, palette, blinking and the underline cursor, and
// closes LinkPort. Runs on every way out once installed.
void ExitHandler();
// Puts ExitHandler at the head of the exit-procedure chain.
void InstallExitHandler();

// Lets the utility routines ask "Error ... Continue (Y/N) " in a question
// box; N ends the program through the exit procedures.
void InstallErrorQuestion();

// Makes FlashRequestMonitor the idle procedure of the ordinary key waits, so
// that the box's flash notices open their boxes over any screen.
void InstallStandardIdle();

// The directory of the running program, with its trailing "/".
std::string ProgramDirectory(std::string_view argv0);

// The three banner lines: 58, 58 and 57 characters of code page 437.
struct BannerLines {
  std::string line1, line2, line3;
};
BannerLines TitleBanner();
// Blue screen, banner on rows 1 to 3.
void DrawTitleBanner();

// Runs until QuitRequested.
void MainLoop();

// The radio is switched off when it is on: one power-key tap.
void SwitchRadioOff();

// Runs the exit procedures (ExitHandler, then the terminal given back and the
// kept standard output printed) and gives the exit code, always 0.
int EndProgram();

}  // namespace app
