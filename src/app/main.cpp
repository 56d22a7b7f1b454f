// vexoctrl: the service tool for the VEXO-Box, from the display test to the
// DOS screen given back.

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_loop.h"
#include "app/program_end.h"
#include "app/startup.h"
#include "app/title_banner.h"
#include "link/bring_up.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/video.h"
#include "radio/write_journal.h"
#include "ui/key_wait.h"
#include "ui/palette.h"
#include "ui/screen.h"

namespace {

// The terminal the program was started from.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

}  // namespace

int main(int argc, char** argv) {
  const std::string program_path = argc > 0 ? argv[0] : "vexoctrl";
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

  platform::Video().mode = platform::DetectVideoMode();
  if (!app::VgaPresent()) {
    platform::WriteStandardOutput(std::string(app::kNoVgaMessage) + "\n");
    return 0;
  }
  platform::OpenedConsole console =
      platform::ConsoleHost::OpenTerminal(kStandardInput, kStandardOutput);
  if (!console) {
    std::fprintf(stderr, "vexoctrl: there is no terminal to show the screen on (%s)\n",
                 console.error().Text().c_str());
    return 1;
  }
  platform::SetHost(console.get());
  app::InstallExitHandler();
  app::InstallFatalEnd();
  app::InstallErrorQuestion();
  app::InstallStandardIdle();
  app::InstallHelpSource();
  ui::LoadStandardPalette();
  if (!app::ParseCommandLine(arguments, app::ProgramName(program_path))) return app::EndProgram();
  ui::DisableBlink();
  // Every write into a radio is journalled; a journal that fails is said
  // once on standard error, after the screen.
  radio::StartWriteJournal("vexoctrl", radio::JournalPath());
  const std::string data_directory =
      app::DefaultDataDirectory(app::ProgramDirectory(program_path));
  if (boxlink::InitializeBox(data_directory) == boxlink::BringUp::kEnd) {
    return app::EndProgram();
  }
  app::DrawTitleBanner();
  app::MainLoop();
  app::SwitchRadioOff();
  ui::RestoreBaseScreen();
  return app::EndProgram();
}
