#include "app/startup.h"

#include <filesystem>
#include <system_error>

#include "app/directory_scan.h"
#include "app/file_browser.h"
#include "app/main_loop_requests.h"
#include "flash/flash_monitor.h"
#include "link/link_port.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/video.h"
#include "radio/radio_access.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/palette.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/error_report.h"

namespace app {

namespace {

using namespace ui::colours;
constexpr int kWorkAreaTop = 4;
constexpr int kWorkAreaBottom = 23;

constexpr std::size_t kBannerWidth = 58;
constexpr std::size_t kLastBannerWidth = 57;
// The product name drawn in double-line pieces, text columns 15 to 37.
constexpr std::size_t kNameColumn = 15;
constexpr std::string_view kName[3] = {
    "\xBA   \xBA \xC9\xCD\xCD\xCD\xCD \xC8\xBB \xC9\xBC \xC9\xCD\xCD\xCD\xBB",
    "\xC8\xBB \xC9\xBC \xCC\xCD\xCD\xCD    \xCE   \xBA   \xBA",
    " \xC8\xCD\xBC  \xC8\xCD\xCD\xCD\xCD \xC9\xBC \xC8\xBB \xC8\xCD\xCD\xCD\xBC",
};
constexpr std::size_t kMakerColumn = 5;
constexpr std::size_t kRoleColumn = 40;

void Place(std::string& line, std::size_t column, std::string_view text) {
  line.replace(column - 1, text.size(), text);
}

}  // namespace

bool VgaPresent() { return platform::Video().mode != platform::kVideoModeMonochrome; }

void ExitHandler() {
  ui::RestoreBaseScreen();
  ui::LoadStandardPalette();
  util::CursorUnderline();
  ui::EnableBlink();
  boxlink::CloseLinkPort();
}

void InstallExitHandler() { platform::AddExitProcedure(ExitHandler); }

void InstallErrorQuestion() {
  util::SetErrorQuestion([](std::string_view question) {
    // The question box adds its own "(Y/N): " line.
    constexpr std::string_view kAnswers = " (Y/N) ";
    if (question.ends_with(kAnswers)) question.remove_suffix(kAnswers.size());
    if (!ui::AskQuestion(question, ui::DefaultAnswer::kYes, ui::NoIdle)) platform::Halt(0);
  });
}

void InstallStandardIdle() { ui::SetStandardIdle(flash::FlashRequestMonitor); }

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

BannerLines TitleBanner() {
  BannerLines banner{std::string(kBannerWidth, ' '), std::string(kBannerWidth, ' '),
                     std::string(kLastBannerWidth, ' ')};
  Place(banner.line1, kNameColumn, kName[0]);
  Place(banner.line2, kNameColumn, kName[1]);
  Place(banner.line3, kNameColumn, kName[2]);
  Place(banner.line2, kMakerColumn, "Korvanta");
  Place(banner.line2, kRoleColumn, "Controller");
  Place(banner.line3, kLastBannerWidth - 2 - kVersionLabel.size() + 1, kVersionLabel);
  return banner;
}

void DrawTitleBanner() {
  ui::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  ui::SetBackground(kBlue);
  ui::ClearScreen();
  BannerLines banner = TitleBanner();
  ui::DrawBanner(banner.line1, banner.line2, banner.line3);
}

void MainLoop() {
  while (!QuitRequested()) {
    {
      const ui::ScreenLevel level;
      ui::SetBackground(kBlue);
      ui::SetForeground(kWhite);
      ui::SetWindow(1, kWorkAreaTop, platform::kScreenColumns, kWorkAreaBottom);
      ui::ClearScreen();
      // The scan has put the base screen back and said why.
      if (ScanDirectory() == ScanResult::kEndProgram) platform::Halt(0);
    }
    const ui::ScreenLevel level;
    FileBrowser();
  }
}

void SwitchRadioOff() {
  if (radio::RadioIsOn()) radio::TapPowerKey();
}

int EndProgram() {
  platform::RunExitProcedures();
  platform::SetHost(nullptr);
  return 0;
}

}  // namespace app
