#include "app/startup.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "app/command_line.h"
#include "app/file_list.h"
#include "app/program_box.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "platform/video.h"
#include "screens/bring_up_screen.h"
#include "screens/flash_monitor_screen.h"
#include "ui/help_viewer.h"
#include "ui/key_wait.h"
#include "ui/question.h"
#include "util/error_report.h"
#include "util/settings.h"

namespace app {

namespace {

constexpr std::string_view kHelpFileName = "VEXOCTRL.HLP";
constexpr std::string_view kExamplesFolder = "examples";

}  // namespace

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
    // Only the exact suffix with its closing space is cut; other questions pass unchanged.
    if (question.ends_with(kAnswers)) question.remove_suffix(kAnswers.size());
    if (!ui::AskQuestion(question, ui::DefaultAnswer::kYes, ui::NoIdle)) platform::Halt(0);
  });
}

bool OpenComPort(std::uint8_t port_number, std::string_view device_path) {
  std::string reason;
  if (OpenProgramPort(port_number, device_path, reason)) return true;
  screens::ShowOpenFailure(reason);
  return false;
}

boxlink::BringUp InitializeBox(std::string_view program_directory) {
  screens::BeginStartPage();
  util::RunSettings& settings = util::Settings();
  if (settings.DataDir.empty()) settings.DataDir = program_directory;
  if (!OpenComPort(settings.ComPort, settings.ComPortDevice)) return boxlink::BringUp::kEnd;
  return screens::BringUpBox(ProgramSession());
}

void InstallStandardIdle() { ui::SetStandardIdle(screens::FlashMonitorIdle(ProgramSession())); }

// The browser's topic is 1 or 2 in Flex-mode and 3 or 4 in Flash-mode, the even number for an
// empty list. An unknown text gives nullopt.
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

void InstallHelpSource(std::string help_directory) {
  ui::SetHelpSource({
      .file_path =
          [help_directory = std::move(help_directory)] {
            std::string own = util::Settings().DataDir + std::string(kHelpFileName);
            std::error_code error;
            if (help_directory.empty() ||
                std::filesystem::exists(platform::ResolveDosPath(own), error)) {
              return own;
            }
            return help_directory + std::string(kHelpFileName);
          },
      .topic_number = HelpTopicNumber,
      .parse_number = util::ParseNumber,
  });
}

namespace {

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

// <prefix>/share/vexoctrl/ of a program in <prefix>/bin/ when the help file
// is installed there; empty otherwise.
std::filesystem::path InstalledShare(std::string_view program_directory) {
  const std::filesystem::path bin = std::filesystem::path(program_directory).parent_path();
  if (bin.filename() != "bin") return {};
  std::filesystem::path shared = bin.parent_path() / "share" / "vexoctrl";
  std::error_code error;
  if (!std::filesystem::is_regular_file(shared / kHelpFileName, error)) return {};
  return shared;
}

// The regular files of `from` (not the help file) into `to`, which is made;
// each copy writable by its owner, whatever the installed file's mode.
void CopySamples(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  fs::create_directories(to);
  for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file() || entry.path().filename() == kHelpFileName) continue;
    const fs::path copy = to / entry.path().filename();
    fs::copy_file(entry.path(), copy, fs::copy_options::skip_existing);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  }
}

// Makes the user's directory with its samples: filled beside it under a
// name of its own and renamed into place when complete, so that a start cut
// short leaves no half-filled directory that would never be filled again.
void MakeUserDirectory(const std::filesystem::path& shared, const std::filesystem::path& user) {
  namespace fs = std::filesystem;
  const fs::path parent = user.parent_path();
  fs::create_directories(parent);
  const fs::path filling =
      parent / (user.filename().string() + ".new-" + std::to_string(std::random_device{}()));
  fs::remove_all(filling);
  try {
    CopySamples(shared, filling);
    std::error_code error;
    if (fs::is_directory(shared / kExamplesFolder, error)) {
      CopySamples(shared / kExamplesFolder, filling / kExamplesFolder);
    }
    fs::rename(filling, user);
  } catch (const fs::filesystem_error&) {
    std::error_code ignored;
    fs::remove_all(filling, ignored);
    // Another start made it meanwhile: that one is as good.
    if (fs::is_directory(user, ignored)) return;
    throw;
  }
}

}  // namespace

std::string UserDataDirectory(std::string_view xdg_data_home, std::string_view home) {
  if (!xdg_data_home.empty() && xdg_data_home.front() == '/') {
    return WithSlash(std::string(xdg_data_home)) + "vexoctrl/";
  }
  if (!home.empty() && home.front() == '/')
    return WithSlash(std::string(home)) + ".local/share/vexoctrl/";
  return {};
}

DataPlaces DefaultDataPlaces(std::string_view program_directory, std::string_view xdg_data_home,
                             std::string_view home) {
  const std::filesystem::path shared = InstalledShare(program_directory);
  if (shared.empty()) return {std::string(program_directory), {}, {}};
  const std::string installed = WithSlash(shared.string());
  const std::string user = UserDataDirectory(xdg_data_home, home);
  if (user.empty()) {
    return {installed, {}, "cannot be found: neither XDG_DATA_HOME nor HOME is an absolute path"};
  }
  std::error_code error;
  if (!std::filesystem::is_directory(user, error)) {
    try {
      MakeUserDirectory(shared, std::filesystem::path(user).parent_path());
    } catch (const std::filesystem::filesystem_error& failure) {
      return {installed, {}, user + " cannot be made (" + failure.code().message() + ")"};
    }
  }
  return {user, installed, {}};
}

}  // namespace app
