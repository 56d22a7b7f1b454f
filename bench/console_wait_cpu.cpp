// The console's waits on a pseudo-terminal: Wait with nothing to wake it,
// Sleep, Beep, and Wait on a watched descriptor whose writer has gone, each
// the middle one of 3 runs. A wait must block, not spin: prints the CPU time
// of each against its wall time and fails when a wait did not last its time,
// and in full when a ratio reaches 0.02. The check run waits a tenth as long.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_mode.h"
#include "platform/console.h"
#include "support/pty_pair.h"
#include "support/timing.h"

namespace {

constexpr double kBound = 0.02;
constexpr int kRuns = 3;

// The terminal's side: takes what the console writes and answers its query
// for the device attributes, as every terminal does.
class TerminalEnd {
 public:
  explicit TerminalEnd(int master) : master_(master), reader_([this] { Read(); }) {}
  ~TerminalEnd() {
    stop_ = true;
    reader_.join();
  }

 private:
  void Read() {
    constexpr std::string_view kQuery = "\x1b[c";
    constexpr std::string_view kAnswer = "\x1b[?62;22c";
    std::string_view::size_type matched = 0;
    while (!stop_) {
      pollfd master{master_, POLLIN, 0};
      if (poll(&master, 1, 10) <= 0 || (master.revents & POLLIN) == 0) continue;
      char buffer[4096];
      const ssize_t count = read(master_, buffer, sizeof buffer);
      for (ssize_t i = 0; i < count; ++i) {
        matched = buffer[i] == kQuery[matched] ? matched + 1 : (buffer[i] == kQuery[0] ? 1 : 0);
        if (matched == kQuery.size()) {
          matched = 0;
          [[maybe_unused]] ssize_t written = write(master_, kAnswer.data(), kAnswer.size());
        }
      }
    }
  }

  int master_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

struct Case {
  const char* name;
  int wall_ms;
  std::function<void()> wait;
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const int scale = bench::Sized(mode, 10, 1);
  test_support::PtyPair pty(test_support::kTerminalWindow);
  if (!pty.Ok()) {
    std::fprintf(stderr, "console_wait_cpu: %s\n", pty.Error().c_str());
    return 1;
  }
  TerminalEnd terminal(pty.master());
  auto console = platform::ConsoleHost::Open(pty.slave(), pty.slave());
  if (!console) {
    std::fprintf(stderr, "console_wait_cpu: the console did not open on the pty\n");
    return 1;
  }
  // A watched pipe whose writer is gone: read to its end once, after that
  // no reason to wake.
  int line[2];
  if (pipe(line) != 0) return 1;
  console->WatchDescriptor(line[0], [&] {
    char buffer[64];
    [[maybe_unused]] ssize_t count = read(line[0], buffer, sizeof buffer);
  });
  close(line[1]);
  console->Wait(0);

  const std::vector<Case> cases = {
      {"Wait", 1000 / scale, [&] { console->Wait(1000 / scale); }},
      {"Sleep", 500 / scale, [&] { console->Sleep(500 / scale); }},
      {"Beep", 300 / scale, [&] { console->Beep(100, 300 / scale); }},
      {"Wait on a descriptor without a writer", 300 / scale, [&] { console->Wait(300 / scale); }},
  };
  bool lasted = true;
  bool met = true;
  for (const Case& test_case : cases) {
    std::vector<double> ratios;
    double wall_ms = 0;
    for (int run = 0; run < kRuns; ++run) {
      const std::int64_t cpu_before = test_support::ThreadCpuMicros();
      const auto start = std::chrono::steady_clock::now();
      test_case.wait();
      wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
      const double cpu_ms =
          static_cast<double>(test_support::ThreadCpuMicros() - cpu_before) / 1000.0;
      ratios.push_back(cpu_ms / wall_ms);
      // A wait that ends early did not wait: a spin in disguise.
      if (wall_ms < test_case.wall_ms - 5) lasted = false;
    }
    const double ratio = bench::Median(ratios);
    std::printf("console_wait_cpu %s(%d ms): %.1f ms on the clock (last run), middle of %d runs: "
                "ratio %.5f, bound %.2f\n",
                test_case.name, test_case.wall_ms, wall_ms, kRuns, ratio, kBound);
    met = met && ratio < kBound;
  }
  console->UnwatchDescriptor(line[0]);
  close(line[0]);
  if (!lasted) std::fprintf(stderr, "console_wait_cpu: a wait ended before its time\n");
  return bench::Verdict(mode, "console_wait_cpu", lasted, met);
}
