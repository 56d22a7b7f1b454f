// Data directories scanned and shown in the file browser.
//
// 112 Flex-files: in the program's own code (ScanDirectory and the
// browser's first screen), and in the real vexoctrl against vexobox-sim,
// from the F8 that asks for a rescan to the browser on the terminal, both
// against 100 ms. 1,000, 10,000 and 100,000 Flex-files with short names
// and with long ones (all beginning alike, so that their aliases crowd one
// stem): the program's own code from the scan to the browser, per file; the
// cost a file at 100,000 against 2 times that at 1,000, and 100,000 long
// names against 1.5 times 100,000 short ones. And vexoctrl from its start to
// the browser, with where the time goes: the program's start, each exchange
// with the box on the line and the waits between, the scan and the screen.
// Fails when a browser did not show its files, and in full when a ratio is
// above its bound. The check run scans 1,000 files and starts vexoctrl once.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/directory_scan.h"
#include "app/file_browser.h"
#include "app/file_list.h"
#include "bench_mode.h"
#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "sim/box_sim.h"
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
std::optional<double> InProcessMs(const std::string& data_dir, int runs_wanted,
                                  int files = kFiles) {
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
    host.TypeKey(platform::BiosKey{0x1B, platform::scan::kEscScan}, 1000);
    const auto start = Clock::now();
    ui::SetWindow(1, 4, 80, 23);
    ui::ClearScreen();
    // More than 112 files: the scan says so and waits for a key.
    if (files > kFiles) host.TypeKey(platform::BiosKey{0x0D, platform::scan::kEnterScan}, 0);
    if (app::ScanDirectory() != app::ScanResult::kListed ||
        app::FileList().Count != std::min(files, kFiles)) {
      std::fprintf(stderr, "scan_directory: the scan of %d files did not list %d\n", files,
                   std::min(files, kFiles));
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
    std::fprintf(stderr, "scan_directory: vexoctrl did not show the browser\n%s",
                 session.Dump().c_str());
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

// A data directory of `files` Flex-files, short names (R0000001.FLX) or long
// ones that all begin alike (Radio setup 0000001.flx).
enum class Names { kShort, kLong };
void WriteMany(const test_support::ScratchDirectory& data, int files, Names names) {
  char name[64];
  for (int i = 0; i < files; ++i) {
    if (names == Names::kShort) {
      std::snprintf(name, sizeof name, "R%07d.FLX", i);
    } else {
      std::snprintf(name, sizeof name, "Radio setup %07d.flx", i);
    }
    data.Write(name, "$Radio setup " + std::to_string(i) + "\r\n#1/1\r\nFF\r\n");
  }
}

// Processor time of another process in microseconds.
std::int64_t ProcessCpuMicros(pid_t pid) {
  clockid_t clock{};
  timespec now{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0) return -1;
  return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

// vexoctrl from its start to the browser with the 112 files, against the
// simulated box: the time, its CPU, and the box's log of the bring-up.
struct StartUp {
  double total_ms = 0;
  double cpu_ms = 0;
  std::vector<std::string> phases;
};

std::optional<StartUp> StartToBrowser(const std::string& data_dir) {
  using namespace e2e;
  sim::Scenario scenario;
  scenario.radio_on = true;
  sim::BoxSimulator box(scenario);
  const auto box_start = Clock::now();
  if (!box.Start()) return std::nullopt;
  SessionOptions options = BrowserOptions(box.SlavePath(), data_dir);
  const auto start = Clock::now();
  TerminalSession session(options);
  const bool shown = session.WaitFor(
      [&] {
        return session.RowText(4).find("File info : RADIO001") != std::string::npos &&
               session.Text(5, 5, 21) == "Radio setup number 1 " &&
               session.Text(67, 21, 8) == "RADIO112";
      },
      std::chrono::milliseconds(10000));
  const auto end = Clock::now();
  const std::int64_t cpu = ProcessCpuMicros(session.Pid());
  if (!shown) {
    std::fprintf(stderr, "scan_directory: vexoctrl did not start to the browser\n%s",
                 session.Dump().c_str());
    return std::nullopt;
  }
  StartUp up;
  up.total_ms = Milliseconds(end - start).count();
  up.cpu_ms = static_cast<double>(cpu) / 1000.0;
  // The box's log in runs of bytes one way; a byte is logged when it was
  // complete on the line, so a run of n bytes began n byte times earlier.
  const double offset_ms = Milliseconds(start - box_start).count();
  const double byte_ms = 10.0 * 1000.0 / 9600.0;
  double at_ms = 0;
  char line[160];
  const std::vector<sim::LoggedByte> log = box.Log().Entries();
  for (std::size_t i = 0; i < log.size();) {
    std::size_t j = i;
    while (j + 1 < log.size() && log[j + 1].direction == log[i].direction &&
           log[j + 1].micros - log[j].micros < 3000) {
      ++j;
    }
    const std::size_t count = j - i + 1;
    const double first_ms = static_cast<double>(log[i].micros) / 1000.0 - offset_ms - byte_ms;
    const double last_ms = static_cast<double>(log[j].micros) / 1000.0 - offset_ms;
    const bool from_pc = log[i].direction == sim::Direction::kPcToBox;
    std::snprintf(line, sizeof line, "%6.1f ms %s", first_ms - at_ms,
                  i == 0 ? "the program's start: the console, the settings, the port"
                         : "in the program: its waits and its work");
    up.phases.emplace_back(line);
    std::string bytes;
    for (std::size_t k = i; k <= j && k < i + 12; ++k) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", log[k].byte);
      bytes += hex;
    }
    if (count > 12) bytes += "..";
    std::snprintf(line, sizeof line, "%6.1f ms %s %zu bytes on the line (%s)", last_ms - first_ms,
                  from_pc ? "program to box:" : "box to program:", count, bytes.c_str());
    up.phases.emplace_back(line);
    at_ms = last_ms;
    i = j + 1;
  }
  std::snprintf(line, sizeof line,
                "%6.1f ms the scan of the directory and the browser on the terminal",
                up.total_ms - at_ms);
  up.phases.emplace_back(line);
  session.Type(Named(KeyName::kEscape));
  session.WaitForExit();
  return up;
}

// vexoctrl on a terminal that never answers (its device-attributes query
// included), against the simulated box: the time from its start until the
// browser's first name reaches the terminal.
std::optional<double> SilentTerminalMs(const std::string& data_dir) {
  sim::Scenario scenario;
  scenario.radio_on = true;
  sim::BoxSimulator box(scenario);
  if (!box.Start()) return std::nullopt;
  const test_support::ScratchDirectory home;
  const std::string port = "/P=" + box.SlavePath();
  const std::string data = "/D=" + data_dir;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("HOME", home.Dir().c_str(), 1);
    ::execl(e2e::kVexoctrl.c_str(), "vexoctrl", port.c_str(), data.c_str(), "/N",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string output;
  std::optional<double> shown;
  while (!shown && Clock::now() - start < std::chrono::seconds(10)) {
    pollfd terminal{master, POLLIN, 0};
    if (::poll(&terminal, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<std::size_t>(got));
    if (output.find("RADIO001") != std::string::npos)
      shown = Milliseconds(Clock::now() - start).count();
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(master);
  return shown;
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
  bool goals_met = in_process_ratio <= 1.0 && program_ratio <= 1.0;

  // Many files, short and long names.
  const std::vector<int> sizes =
      mode == bench::Mode::kCheck ? std::vector<int>{1000} : std::vector<int>{1000, 10000, 100000};
  double per_file_us[2][3] = {};
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    for (const Names names : {Names::kShort, Names::kLong}) {
      const test_support::ScratchDirectory many;
      WriteMany(many, sizes[k], names);
      const std::optional<double> ms =
          InProcessMs(many.Dir(), sizes[k] >= 100000 ? 3 : 5, sizes[k]);
      if (!ms) return 1;
      const double per_file = *ms * 1000.0 / sizes[k];
      per_file_us[names == Names::kLong][k] = per_file;
      std::printf(
          "scan_directory: %d Flex-files, %s names: %.1f ms from the scan to the browser, %.2f us a file\n",
          sizes[k], names == Names::kShort ? "short" : "long", *ms, per_file);
    }
  }
  if (sizes.size() == 3) {
    for (const Names names : {Names::kShort, Names::kLong}) {
      const double ratio =
          per_file_us[names == Names::kLong][2] / per_file_us[names == Names::kLong][0];
      std::printf(
          "scan_directory: %s names, the cost a file at 100,000 against 1,000: ratio %.2f, bound 2\n",
          names == Names::kShort ? "short" : "long", ratio);
      goals_met = goals_met && ratio <= 2.0;
    }
    const double long_ratio = per_file_us[1][2] / per_file_us[0][2];
    std::printf(
        "scan_directory: 100,000 long names against 100,000 short ones: ratio %.2f, bound 1.5\n",
        long_ratio);
    goals_met = goals_met && long_ratio <= 1.5;
  }

  // vexoctrl from its start: the run with the median time, with its phases.
  std::vector<StartUp> starts;
  for (int run = 0; run < program_runs; ++run) {
    std::optional<StartUp> up = StartToBrowser(data.Dir());
    if (!up) return 1;
    starts.push_back(std::move(*up));
  }
  std::sort(starts.begin(), starts.end(),
            [](const StartUp& a, const StartUp& b) { return a.total_ms < b.total_ms; });
  const StartUp& median = starts[starts.size() / 2];
  std::printf(
      "scan_directory: vexoctrl from its start to the browser with %d Flex-files: %.1f ms (median of %d), "
      "%.1f ms of it CPU; where the time goes:\n",
      kFiles, median.total_ms, program_runs, median.cpu_ms);
  for (const std::string& phase : median.phases) std::printf("  %s\n", phase.c_str());
  // Where the terminal never answers, the console waits the whole of its
  // bound for the answer to its device-attributes query.
  const std::optional<double> silent = SilentTerminalMs(data.Dir());
  if (!silent) {
    std::fprintf(stderr,
                 "scan_directory: vexoctrl on a silent terminal did not show the browser\n");
    return 1;
  }
  std::printf(
      "scan_directory: the same on a terminal that does not answer its device-attributes query: %.1f ms, "
      "%.1f ms more: the console's wait of 300 ms for the answer\n",
      *silent, *silent - median.total_ms);
  return bench::Verdict(mode, "scan_directory", true, goals_met);
}
