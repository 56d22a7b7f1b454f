// vexoctrl: the service tool for the VEXO-Box, from the display test to the
// DOS screen given back.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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
#include "util/program_places.h"
#include "util/settings.h"

namespace {

// The terminal the program was started from.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// Only looked for (and made on first use) when no /D names the data directory.
app::DataPlaces DefaultDataPlaces(const std::string& program_path) {
  if (!util::Settings().DataDir.empty()) return {};
  app::DataPlaces places = app::DefaultDataPlaces(
      util::ProgramDirectory(program_path), Environment("XDG_DATA_HOME"), Environment("HOME"));
  if (!places.problem.empty()) {
    platform::WriteStandardError("vexoctrl: the data directory " + places.problem +
                                 "; the installed samples in " + places.data_directory +
                                 " were used instead\n");
  }
  return places;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program_path = argc > 0 ? argv[0] : "vexoctrl";
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

  const std::string program_name = app::ProgramName(program_path);

  // Every way out ends with 0, as the program always has; vexo is the one
  // whose exit status tells a script what happened.
  switch (app::PlainRequestOf(arguments)) {
    case app::PlainRequest::kHelp:
      std::fputs(app::UsageText(program_name).c_str(), stdout);
      return 0;
    case app::PlainRequest::kVersion:
      std::fputs(app::VersionText(program_name).c_str(), stdout);
      return 0;
    case app::PlainRequest::kNone: break;
  }
  platform::Video().mode = platform::DetectVideoMode();
  if (!app::VgaPresent()) {
    platform::WriteStandardOutput(std::string(app::kNoVgaMessage) + "\n");
    std::fputs(app::NoColourTerminalHint(program_name).c_str(), stderr);
    return 0;
  }
  platform::OpenedConsole console =
      platform::ConsoleHost::OpenTerminal(kStandardInput, kStandardOutput);
  if (!console) {
    // The usage needs no terminal: with none to wait for a key on, it is
    // printed whole.
    util::RunSettings ignored = util::Settings();
    if (util::ApplyCommandLine(arguments, ignored).show_usage) {
      std::fputs(app::UsageText(program_name).c_str(), stdout);
      return 0;
    }
    std::fprintf(stderr,
                 "vexoctrl: there is no terminal to show the screen on (%s); vexo works "
                 "without one\n",
                 console.error().Text().c_str());
    return 0;
  }
  platform::SetHost(console.get());
  app::InstallExitHandler();
  app::InstallFatalEnd();
  app::InstallErrorQuestion();
  app::InstallStandardIdle();
  ui::LoadStandardPalette();
  if (!app::ParseCommandLine(arguments, program_name)) return app::EndProgram();
  ui::DisableBlink();
  // Every write into a radio is journalled; a journal that fails is said
  // once on standard error, after the screen.
  radio::StartWriteJournal("vexoctrl", radio::JournalPath());
  const app::DataPlaces data_places = DefaultDataPlaces(program_path);
  app::InstallHelpSource(data_places.help_directory);
  if (app::InitializeBox(data_places.data_directory) == boxlink::BringUp::kEnd) {
    return app::EndProgram();
  }
  app::DrawTitleBanner();
  app::MainLoop();
  app::SwitchRadioOff();
  ui::RestoreBaseScreen();
  return app::EndProgram();
}
