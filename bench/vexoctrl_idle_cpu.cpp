// vexoctrl's browser waiting for a key, in a pseudo-terminal against
// vexobox-sim: with the box quiet, while the box floods the line with random
// bytes, and once the line is pulled. Waiting must cost next to nothing
// whatever the line does: prints the CPU time against the wall time of each
// and fails when the program ended or did not read the flood, and in full
// when the quiet or pulled ratio reaches 0.06 or the flood's 0.25. The check
// run waits a tenth as long.

#include <chrono>
#include <cstdio>
#include <string>

#include "bench_mode.h"
#include "harness/browser.h"
#include "support/scratch_directory.h"
#include "support/timing.h"

namespace {

using std::chrono::milliseconds;

constexpr double kIdleBound = 0.06;
constexpr double kFloodBound = 0.25;
// The flood starts this long after the box, once the browser is up, and
// lasts a second longer than it is measured: the box's log, which shows it
// coming, is written in blocks.
constexpr int kFloodAfterMs = 3000;
constexpr milliseconds kFloodLonger{1500};

struct Figure {
  long cpu_ms = 0;
  long wall_ms = 0;
  double Ratio() const {
    return static_cast<double>(cpu_ms) / static_cast<double>(std::max(wall_ms, 1L));
  }
};

// The program's CPU while the session is read for `window`.
Figure Measure(e2e::TerminalSession& session, milliseconds window) {
  const long cpu_before = test_support::ProcessCpuMillis(session.Pid());
  const auto start = std::chrono::steady_clock::now();
  session.WaitFor([] { return false; }, window);
  Figure figure;
  figure.cpu_ms = test_support::ProcessCpuMillis(session.Pid()) - cpu_before;
  figure.wall_ms =
      std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
  return figure;
}

void Print(const char* name, const Figure& figure, double bound) {
  std::printf("vexoctrl_idle_cpu %s: %ld ms CPU in %ld ms waiting: ratio %.4f, bound %.2f\n", name,
              figure.cpu_ms, figure.wall_ms, figure.Ratio(), bound);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const milliseconds window = bench::Sized(mode, milliseconds(1000), milliseconds(10'000));
  const test_support::ScratchDirectory data;
  data.Write("ALPHA.FLX", "$Alpha radio setup\r\n#2A:01/05\r\n01 02 03 04 05 \r\n");

  // Quiet, then pulled.
  Figure quiet, pulled;
  {
    e2e::Browser browser(data.Dir());
    e2e::TerminalSession& session = browser.Session();
    if (!browser.Shows(4, "File info : ALPHA", e2e::kBrowserShown)) {
      std::fprintf(stderr, "vexoctrl_idle_cpu: no browser\n%s", session.Dump().c_str());
      return 1;
    }
    session.WaitForQuiet(milliseconds(300));
    quiet = Measure(session, window);
    browser.Box().Stop();
    session.WaitForQuiet(milliseconds(300));
    pulled = Measure(session, window);
    if (!session.Running()) {
      std::fprintf(stderr, "vexoctrl_idle_cpu: the program ended\n%s", session.Dump().c_str());
      return 1;
    }
    browser.End();
  }

  // The flood, from its first bytes on.
  Figure flood;
  {
    e2e::Browser browser(data.Dir(), e2e::Terminal::kXterm,
                         {"--radio-on", "--flood-after=" + std::to_string(kFloodAfterMs),
                          "--flood-for=" + std::to_string((window + kFloodLonger).count())});
    e2e::TerminalSession& session = browser.Session();
    if (!browser.Shows(4, "File info : ALPHA", e2e::kBrowserShown)) {
      std::fprintf(stderr, "vexoctrl_idle_cpu: no browser\n%s", session.Dump().c_str());
      return 1;
    }
    const auto received = [&] { return browser.Box().Logged("box>pc").size(); };
    // The answers of the start-up come before it.
    session.WaitForQuiet(milliseconds(300));
    const std::size_t answers = received();
    // Looked at every 50 ms: the screen, which would end a wait, stays still.
    const auto give_up = std::chrono::steady_clock::now() + milliseconds(kFloodAfterMs + 5000);
    while (received() == answers && std::chrono::steady_clock::now() < give_up) {
      session.Pump(milliseconds(50));
    }
    if (received() == answers) {
      std::fprintf(stderr, "vexoctrl_idle_cpu: the box did not flood the line\n");
      return 1;
    }
    flood = Measure(session, window);
    if (!session.Running()) {
      std::fprintf(stderr, "vexoctrl_idle_cpu: the program ended in the flood\n%s",
                   session.Dump().c_str());
      return 1;
    }
    // Its clean-up with the box would wait out the flood.
    browser.Box().Stop();
    browser.End();
  }

  Print("quiet", quiet, kIdleBound);
  Print("flood", flood, kFloodBound);
  Print("line pulled", pulled, kIdleBound);
  return bench::Verdict(
      mode, "vexoctrl_idle_cpu", true,
      quiet.Ratio() < kIdleBound && pulled.Ratio() < kIdleBound && flood.Ratio() < kFloodBound);
}
