#include "cli/download_command.h"

#include <algorithm>

#include "cli/output.h"
#include "platform/command_host.h"
#include "platform/host.h"
#include "util/settings.h"

namespace cli {

namespace {

constexpr std::int64_t kBarCells = 40;

// Answers for the one who is not at a screen, and the progress on
// standard error.
class DownloadReports final : public flash::DownloadObserver {
 public:
  explicit DownloadReports(bool draw_bar)
      : draw_bar_(draw_bar),
        lines_("download", "bytes", platform::CurrentHost().MonotonicMicros()) {}
  ~DownloadReports() override { EndBar(); }

  // The one question: whether to overwrite the code in the box.
  bool Ask(std::string_view /*question*/) override {
    EndBar();
    Complain("the box holds code already; it is overwritten");
    return true;
  }
  void Acknowledge(flash::TypedAhead /*typed_ahead*/) override { EndBar(); }
  void StreamProgress(std::int64_t bytes_read, std::int64_t size) override {
    if (!draw_bar_) {
      const std::string line =
          lines_.Next(bytes_read, size, platform::CurrentHost().MonotonicMicros());
      if (!line.empty()) Prompt(line + "\n");
      return;
    }
    Prompt("\r" + ProgressBar(bytes_read, size));
    bar_shown_ = true;
  }
  // The bar's line ended before anything else is said.
  void EndBar() {
    if (bar_shown_) Prompt("\n");
    bar_shown_ = false;
  }

 private:
  bool draw_bar_;
  bool bar_shown_ = false;
  ProgressLines lines_;
};

}  // namespace

std::string ProgressBar(std::int64_t bytes_read, std::int64_t size) {
  // Division rounds down: 45 of 99 bytes gives 45 * 40 / 99 = 18 cells and 45%. Bytes beyond the
  // size are cut to it, and a size of 0 shows a full bar instead of dividing by zero.
  const std::int64_t done = size > 0 ? std::min(bytes_read, size) * kBarCells / size : kBarCells;
  const std::int64_t percent = size > 0 ? std::min(bytes_read, size) * 100 / size : 100;
  std::string bar = "Loading S Records [";
  bar.append(static_cast<std::size_t>(done), '#');
  bar.append(static_cast<std::size_t>(kBarCells - done), '.');
  std::string number = std::to_string(percent);
  number.insert(0, 3 - std::min<std::size_t>(3, number.size()), ' ');
  return bar + "] " + number + "%";
}

ExitStatus RunDownload(boxlink::BoxSession& session, std::string_view path) {
  DownloadReports reports(platform::StandardErrorIsTerminal());
  flash::DownloadOptions options;
  options.transfer.line_delay_ms = util::Settings().LineDelay;
  // Ctrl+C stops a record load as the technician's Esc does; everywhere
  // else it waits for the end of the operation.
  options.transfer.stop_requested = platform::InterruptRequested;
  const flash::DownloadOutcome outcome = flash::DownloadFlashFile(session, path, options, reports);
  reports.EndBar();
  using Result = flash::DownloadResult;
  if (outcome.result == Result::kLoaded) {
    Say(std::string(path) + ": loaded into the box at " + std::to_string(outcome.baud) +
        " baud, checksum " + outcome.checksum_text + " confirmed by the box");
    return ExitStatus::kOk;
  }
  for (const std::string& line : outcome.message) Complain(line);
  return ExitStatus::kFailed;
}

}  // namespace cli
