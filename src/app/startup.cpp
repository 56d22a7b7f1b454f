#include "app/startup.h"

#include <filesystem>
#include <system_error>

#include "flash/flash_monitor.h"
#include "platform/process.h"
#include "platform/video.h"
#include "ui/key_wait.h"
#include "ui/question.h"
#include "util/error_report.h"

namespace app {

bool VgaPresent() { return platform::Video().mode != platform::kVideoModeMonochrome; }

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

}  // namespace app
