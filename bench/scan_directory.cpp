// A data directory of 112 Flex-files, scanned and shown in the file browser:
// in the program's own code (ScanDirectory and the browser's first screen),
// and in the real vexoctrl against vexobox-sim, from the F8 that asks for a
// rescan to the browser on the terminal. Prints both times (median of
// several runs) against 100 ms; fails when the browser did not show the
// files, and in full when either ratio is above 1. The check run scans a few
// times.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/directory_scan.h"
#include "bench_mode.h"
#include "app/file_browser.h"
#include "app/file_list.h"
#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "support/fake_host.h"
#include "support/fresh_program.h"
#include "support/scratch_directory.h"
#include "ui/screen.h"
#include "util/error_report.h"
#include "util/settings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr double kBoundMs = 100.0;
constexpr int kFiles = 112;

// A Flex-file as the editor saves them: an info line, notices and records.
std::string FlexFile(int number) {
  std::string text = "$Radio setup number " + std::to_string(number) + " for the workshop\r\n";
  text += "$  Written by the EEPROM editor\r\n";
  for (int record = 1; record <= 40; ++record) {
    text += "#" + std::to_string(record) + "/10\r\n00 11 22 33 44 55 66 77 88 99\r\n";
  }
  return text;
}

void WriteData(const test_support::ScratchDirectory& data) {
  for (int i = 1; i <= kFiles; ++i) {
    std::string number = std::to_string(i);
    data.Write("RADIO" + std::string(3 - number.size(), '0') + number + ".FLX", FlexFile(i));
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ScanDirectory and the browser until it waits for its first key, on an
// in-memory screen: the program's own share.
std::optional<double> InProcessMs(const std::string& data_dir, int runs_wanted) {
  test_support::ResetProgramState();
  platform::FakeHost host;
  platform::SetHost(&host);
  platform::SetLargestFreeBlockOverride(100'000'000);
  util::Settings().DataDir = data_dir;
  util::Settings().ClockOn = false;
  util::SetErrorReportMode(util::ErrorReporting::kRecordOnly);
  std::vector<double> runs;
  for (int run = 0; run < runs_wanted; ++run) {
    ui::ResetScreen();
    platform::Keyboard().Clear();
    host.TypeKey(platform::BiosKey{0x1B, platform::scan::kEsc}, 1000);
    const auto start = Clock::now();
    ui::SetWindow(1, 4, 80, 23);
    ui::ClearScreen();
    if (app::ScanDirectory() != app::ScanResult::kListed || app::FileList().Count != kFiles) {
      std::fprintf(stderr, "scan_directory: the scan did not list %d files\n", kFiles);
      return std::nullopt;
    }
    app::FileBrowser();
    runs.push_back(Milliseconds(Clock::now() - start).count());
  }
  test_support::ResetProgramState();
  return Median(runs);
}

// vexoctrl itself: F9 to Flash-mode (no Flash-files here), then F8 back; the
// time from F8 to the browser's first name and its info line on the
// terminal.
std::optional<double> ProgramMs(const std::string& data_dir, int runs_wanted) {
  using namespace e2e;
  if (!std::filesystem::exists(kVexoctrl) || !std::filesystem::exists(kSimulator)) {
    std::fprintf(stderr, "scan_directory: build vexoctrl and vexobox-sim first\n");
    return std::nullopt;
  }
  SimulatorProcess box(kSimulator, {"--radio-on"});
  TerminalSession session(BrowserOptions(box.SlavePath(), data_dir));
  const std::string shown = "File info : RADIO001";
  if (!session.WaitForText(4, shown, std::chrono::milliseconds(10000))) {
    std::fprintf(stderr, "scan_directory: vexoctrl did not show the browser\n%s", session.Dump().c_str());
    return std::nullopt;
  }
  std::vector<double> runs;
  for (int run = 0; run < runs_wanted; ++run) {
    session.Type(F(9));
    if (!session.WaitForText(5, "There are no Flash-files in the directory.")) return std::nullopt;
    session.WaitForQuiet(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    session.Type(F(8));
    const bool back = session.WaitFor([&] {
      return session.RowText(4).find(shown) != std::string::npos &&
             session.Text(5, 5, 21) == "Radio setup number 1 " &&
             session.Text(67, 21, 8) == "RADIO112";
    });
    if (!back) {
      std::fprintf(stderr, "scan_directory: no browser after F8\n%s", session.Dump().c_str());
      return std::nullopt;
    }
    runs.push_back(Milliseconds(Clock::now() - start).count());
  }
  session.Type(Named(KeyName::kEscape));
  session.WaitForExit();
  return Median(runs);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const int in_process_runs = bench::Sized(mode, 3, 21);
  const int program_runs = bench::Sized(mode, 1, 5);
  const test_support::ScratchDirectory data;
  if (!std::filesystem::is_directory(data.Dir())) {
    std::fprintf(stderr, "scan_directory: no scratch directory\n");
    return 1;
  }
  WriteData(data);
  const std::optional<double> in_process = InProcessMs(data.Dir(), in_process_runs);
  const std::optional<double> program = ProgramMs(data.Dir(), program_runs);
  if (!in_process || !program) return 1;
  const double in_process_ratio = *in_process / kBoundMs;
  const double program_ratio = *program / kBoundMs;
  std::printf(
      "scan_directory: %d Flex-files to the browser: %.2f ms in the program's code (median of %d), "
      "%.1f ms from F8 to the terminal (median of %d): ratios %.3f and %.3f to %.0f ms, bound 1\n",
      kFiles, *in_process, in_process_runs, *program, program_runs, in_process_ratio, program_ratio,
      kBoundMs);
  return bench::Verdict(mode, "scan_directory", true, in_process_ratio <= 1.0 && program_ratio <= 1.0);
}
