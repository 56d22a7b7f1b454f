// The terminal receiving a flood: 100 KB of text from the simulated box at
// 38400 baud, paced at the line speed, once into vexoctrl's terminal (F3) and
// at the same time into picocom, each in a pseudo-terminal read back through
// libvterm. Prints the CPU time each program used for the flood and their
// ratio; fails when either did not show the whole flood, and in full when
// vexoctrl needs more than 2 times what picocom needs. The check run floods
// 4 KB.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_mode.h"
#include "harness/programs.h"
#include "harness/terminal_session.h"
#include "sim/box_sim.h"
#include "support/scratch_directory.h"
#include "support/timing.h"

namespace {

using std::chrono::milliseconds;

constexpr double kBound = 2.0;
constexpr const char* kEndLine = "END OF THE FLOOD";
// 100 KB at 38400 baud take 26.7 s on the line.
constexpr milliseconds kFloodTimeout{40'000};

// Lines of text with CR LF, numbered, ending with kEndLine: size bytes.
std::vector<std::uint8_t> Flood(std::size_t size) {
  const std::string end = std::string("\r\n") + kEndLine;
  std::string text;
  for (int line = 0;; ++line) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d ", line);
    const std::string next =
        std::string(number) + "The quick brown fox jumps over the lazy dog 0123456789 ABCDEF\r\n";
    if (text.size() + next.size() + end.size() > size) break;
    text += next;
  }
  // Blanks fill up to the size before the last line.
  text.resize(size - end.size(), ' ');
  text += end;
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

struct Run {
  const char* name = "";
  std::unique_ptr<sim::BoxSimulator> box;
  std::unique_ptr<e2e::TerminalSession> session;
  long cpu_ms = -1;
  std::string error;
};

bool Shows(e2e::TerminalSession& session, std::string_view text) {
  for (int row = 1; row <= session.Rows(); ++row) {
    if (session.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool WaitShows(e2e::TerminalSession& session, std::string_view text, milliseconds timeout) {
  return session.WaitFor([&] { return Shows(session, text); }, timeout);
}

// The flood from the box, and the program's CPU until it showed the end.
void Measure(Run& run, const std::vector<std::uint8_t>& flood) {
  e2e::TerminalSession& session = *run.session;
  session.WaitForQuiet(milliseconds(300));
  const long before = test_support::ProcessCpuMillis(session.Pid());
  run.box->SendRaw(flood);
  if (!WaitShows(session, kEndLine, kFloodTimeout)) {
    run.error = std::string(run.name) + ": the end of the flood was not shown\n" + session.Dump();
    return;
  }
  run.cpu_ms = test_support::ProcessCpuMillis(session.Pid()) - before;
  if (run.box->Log().Count(sim::Direction::kBoxToPc) < flood.size()) {
    run.error = std::string(run.name) + ": the box did not send the whole flood";
  }
}

std::unique_ptr<sim::BoxSimulator> StartBox(int baud) {
  sim::Scenario scenario;
  scenario.radio_on = true;
  scenario.start_baud = baud;
  scenario.start_in_monitor = baud != 9600;
  auto box = std::make_unique<sim::BoxSimulator>(scenario);
  if (!box->Start()) return nullptr;
  return box;
}

// vexoctrl's terminal with both ends switched to 38400 by its own F2.
bool StartVexoctrl(Run& run, const std::string& data_dir) {
  run.box = StartBox(9600);
  if (!run.box) return false;
  e2e::SessionOptions options;
  options.command = {e2e::kVexoctrl, "/P=" + run.box->SlavePath(), "/D=" + data_dir, "/N"};
  run.session = std::make_unique<e2e::TerminalSession>(options);
  e2e::TerminalSession& session = *run.session;
  if (!WaitShows(session, "File info", milliseconds(10'000))) return false;
  session.Type(e2e::F(3));
  if (!WaitShows(session, "No Macro Stored.", milliseconds(5000))) return false;
  session.Type(e2e::F(2));
  if (!WaitShows(session, "New Baudrate ? ", milliseconds(5000))) return false;
  for (char character : std::string("38400")) session.Type(e2e::Char(static_cast<char32_t>(character)));
  session.Type(e2e::Named(e2e::KeyName::kEnter));
  return WaitShows(session, "Ok!", milliseconds(5000)) && run.box->BoxBaud() == 38400;
}

bool StartPicocom(Run& run) {
  run.box = StartBox(38400);
  if (!run.box) return false;
  e2e::SessionOptions options;
  options.command = {"picocom", "-b", "38400", "-f", "n", run.box->SlavePath()};
  run.session = std::make_unique<e2e::TerminalSession>(options);
  return WaitShows(*run.session, "Terminal ready", milliseconds(10'000));
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const test_support::ScratchDirectory data;
  data.Write("ALPHA.FLX", "$A Flex-file for the browser\r\n#1/1\r\nFF\r\n");
  const std::vector<std::uint8_t> flood = Flood(bench::Sized<std::size_t>(mode, 4 * 1024, 100 * 1024));

  Run vexoctrl;
  vexoctrl.name = "vexoctrl";
  Run picocom;
  picocom.name = "picocom";
  // One after the other: a child forked while the other session starts
  // would hold its start signal open.
  if (!StartVexoctrl(vexoctrl, data.Dir())) {
    std::fprintf(stderr, "terminal_flood: vexoctrl's terminal did not come up at 38400\n%s\n",
                 vexoctrl.session ? vexoctrl.session->Dump().c_str() : "");
    return 1;
  }
  if (!StartPicocom(picocom)) {
    std::fprintf(stderr, "terminal_flood: picocom did not start (is it installed?)\n%s\n",
                 picocom.session ? picocom.session->Dump().c_str() : "");
    return 1;
  }
  {
    std::jthread vexoctrl_run([&] { Measure(vexoctrl, flood); });
    std::jthread picocom_run([&] { Measure(picocom, flood); });
  }
  for (const Run* run : {&vexoctrl, &picocom}) {
    if (!run->error.empty()) {
      std::fprintf(stderr, "terminal_flood: %s\n", run->error.c_str());
      return 1;
    }
  }
  const double ratio =
      static_cast<double>(vexoctrl.cpu_ms) / static_cast<double>(std::max(picocom.cpu_ms, 1L));
  std::printf(
      "terminal_flood: %zu bytes at 38400 baud: vexoctrl %ld ms CPU, picocom %ld ms CPU: ratio "
      "%.2f, bound %.1f\n",
      flood.size(), vexoctrl.cpu_ms, picocom.cpu_ms, ratio, kBound);
  vexoctrl.session->Type(e2e::Named(e2e::KeyName::kEscape));
  vexoctrl.session->Type(e2e::Named(e2e::KeyName::kEscape));
  vexoctrl.session->WaitForExit(milliseconds(3000));
  return bench::Verdict(mode, "terminal_flood", true, ratio <= kBound);
}
