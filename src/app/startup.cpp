#include "app/startup.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/command_line.h"
#include "app/file_list.h"
#include "flash/flash_monitor.h"
#include "platform/process.h"
#include "platform/video.h"
#include "ui/help_viewer.h"
#include "ui/key_wait.h"
#include "ui/question.h"
#include "util/error_report.h"
#include "util/settings.h"

namespace app {

bool VgaPresent() { return platform::Video().mode != platform::kVideoModeMonochrome; }

std::string NoColourTerminalHint(std::string_view program_name) {
  const char* term = std::getenv("TERM");
  std::string shown = term == nullptr ? std::string() : std::string(term);
  // The environment's bytes go to a terminal: nothing there may act as a control.
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  const std::string refused =
      shown.empty() ? std::string("TERM is not set") : "TERM=" + shown + " shows no colours";
  return std::string(program_name) + ": " + refused +
         ". It runs in a colour terminal: TERM=xterm-256color, xterm, linux, "
         "screen-256color, tmux-256color, xterm-kitty, foot, or any type whose terminfo "
         "entry has 8 colours or more.\n";
}

void InstallErrorQuestion() {
  util::SetErrorQuestion([](std::string_view question) {
    // The question box adds its own "(Y/N): " line.
    constexpr std::string_view kAnswers = " (Y/N) ";
    if (question.ends_with(kAnswers)) question.remove_suffix(kAnswers.size());
    if (!ui::AskQuestion(question, ui::DefaultAnswer::kYes, ui::NoIdle)) platform::Halt(0);
  });
}

void InstallStandardIdle() { ui::SetStandardIdle(flash::FlashRequestMonitor); }

std::optional<int> HelpTopicNumber(std::string_view topic_text) {
  if (topic_text == "SHOWFILES") {
    const bool files_listed = FileList().Count > 0;
    if (util::Settings().FlexMode) return files_listed ? 1 : 2;
    return files_listed ? 3 : 4;
  }
  if (topic_text == "EDIT EEPROM") return 5;
  if (topic_text == "EEPROM TO FILE:ENTER INFOLINE") return 6;
  if (topic_text == "EEPROM TO FILE:ENTER FILENAME") return 7;
  return std::nullopt;
}

void InstallHelpSource() {
  ui::SetHelpSource({
      .file_path = [] { return util::Settings().DataDir + "VEXOCTRL.HLP"; },
      .topic_number = HelpTopicNumber,
      .parse_number = ParseNumber,
  });
}

std::string ProgramDirectory(std::string_view argv0) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) {
    program = std::filesystem::absolute(std::filesystem::path(std::string(argv0)), error);
  }
  std::string directory = program.parent_path().string();
  if (directory.empty() || directory.back() != '/') directory.push_back('/');
  return directory;
}

std::string DefaultDataDirectory(std::string_view program_directory) {
  const std::filesystem::path program(program_directory);
  // "<prefix>/bin/" has the parent path "<prefix>/bin"; its parent is the prefix.
  const std::filesystem::path bin = program.parent_path();
  if (bin.filename() == "bin") {
    const std::filesystem::path shared = bin.parent_path() / "share" / "vexoctrl";
    std::error_code error;
    if (std::filesystem::is_regular_file(shared / "VEXOCTRL.HLP", error) ||
        (!std::filesystem::exists(program / "VEXOCTRL.HLP", error) &&
         std::filesystem::is_directory(shared, error))) {
      return shared.string() + "/";
    }
  }
  return std::string(program_directory);
}

}  // namespace app
