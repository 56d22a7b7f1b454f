// ui_demo waiting for a key with the clock running, for 10 seconds: the
// program must block, not spin. Runs it twice at the same time, once in a
// terminal with 24-bit colour and once in one with only the 16 ANSI colours
// (xterm-256color without COLORTERM, as under tmux, screen or the Linux
// console), since the two draw through different colour paths. Prints the CPU
// time each used against the wall time and fails when either program did not
// run its clock, and in full when either ratio reaches 0.02. The check run
// waits 2 seconds.

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "bench_mode.h"
#include "harness/ui_demo.h"
#include "support/timing.h"

namespace {

constexpr double kBound = 0.02;

struct Run {
  const char* name = "";
  std::unique_ptr<e2e::TerminalSession> session;
  std::chrono::milliseconds window{0};
  bool ran = false;
  double ratio = 0;
  // Printed once both runs are over, so their lines do not mix.
  std::string report;
  std::FILE* stream = stderr;
};

std::unique_ptr<e2e::TerminalSession> Start(std::optional<std::string> colour_term) {
  e2e::SessionOptions options = e2e::ui_demo::Options(e2e::Terminal::kXterm);
  options.environment["COLORTERM"] = std::move(colour_term);
  return std::make_unique<e2e::TerminalSession>(std::move(options));
}

void Measure(Run& run) {
  using namespace e2e;
  TerminalSession& session = *run.session;
  if (!ui_demo::Ready(session)) {
    run.report =
        std::string("wait_key_cpu ") + run.name + ": ui_demo did not start\n" + session.Dump();
    return;
  }
  std::string first_clock = session.Text(73, 25, 8);
  long cpu_before = test_support::ProcessCpuMillis(session.Pid());
  auto wall_before = std::chrono::steady_clock::now();
  // Reads the screen as it changes, blocking in poll() like the program should.
  session.WaitFor([] { return false; }, run.window);
  long cpu = test_support::ProcessCpuMillis(session.Pid()) - cpu_before;
  auto wall =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - wall_before)
          .count();
  std::string last_clock = session.Text(73, 25, 8);
  if (!session.Running() || last_clock == first_clock) {
    run.report = std::string("wait_key_cpu ") + run.name +
                 ": the program stopped or its clock stood still (" + first_clock + ", " +
                 last_clock + ")\n";
    return;
  }
  double ratio = static_cast<double>(cpu) / static_cast<double>(wall);
  char line[200];
  std::snprintf(
      line, sizeof line,
      "wait_key_cpu %s: %ld ms CPU in %lld ms waiting (clock %s -> %s): ratio %.4f, bound %.2f\n",
      run.name, cpu, static_cast<long long>(wall), first_clock.c_str(), last_clock.c_str(), ratio,
      kBound);
  run.report = line;
  run.stream = stdout;
  session.Type(Char(U'0'));
  session.WaitForExit();
  run.ran = true;
  run.ratio = ratio;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const std::chrono::milliseconds window =
      bench::Sized(mode, std::chrono::milliseconds(2000), std::chrono::milliseconds(10'000));
  // Started one after the other: a child forked while the other session is
  // still starting would hold that one's start signal open.
  Run direct;
  direct.name = "24-bit";
  direct.session = Start("truecolor");
  direct.window = window;
  Run sixteen;
  sixteen.name = "16-colour";
  sixteen.session = Start(std::nullopt);
  sixteen.window = window;
  {
    std::jthread direct_run([&direct] { Measure(direct); });
    std::jthread sixteen_run([&sixteen] { Measure(sixteen); });
  }
  for (const Run* run : {&direct, &sixteen}) std::fputs(run->report.c_str(), run->stream);
  return bench::Verdict(mode, "wait_key_cpu", direct.ran && sixteen.ran,
                        direct.ratio < kBound && sixteen.ratio < kBound);
}
