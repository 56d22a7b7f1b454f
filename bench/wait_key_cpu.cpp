// ui_demo waiting for a key with the clock running, for 10 seconds: the
// program must block, not spin. Prints the CPU time it used against the wall
// time and fails when the ratio reaches 0.02.

#include <chrono>
#include <cstdio>
#include <string>

#include "harness/ui_demo.h"
#include "support/timing.h"

namespace {

constexpr double kBound = 0.02;
constexpr auto kWindow = std::chrono::seconds(10);

}  // namespace

int main() {
  using namespace e2e;
  TerminalSession session(ui_demo::Options(Terminal::kXterm));
  if (!ui_demo::Ready(session)) {
    std::fprintf(stderr, "wait_key_cpu: ui_demo did not start\n%s", session.Dump().c_str());
    return 1;
  }
  std::string first_clock = session.Text(73, 25, 8);
  long cpu_before = test_support::ProcessCpuMillis(session.Pid());
  auto wall_before = std::chrono::steady_clock::now();
  // Reads the screen as it changes, blocking in poll() like the program should.
  session.WaitFor([] { return false; }, std::chrono::duration_cast<milliseconds>(kWindow));
  long cpu = test_support::ProcessCpuMillis(session.Pid()) - cpu_before;
  auto wall = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - wall_before).count();
  std::string last_clock = session.Text(73, 25, 8);
  if (!session.Running() || last_clock == first_clock) {
    std::fprintf(stderr, "wait_key_cpu: the program stopped or its clock stood still (%s, %s)\n",
                 first_clock.c_str(), last_clock.c_str());
    return 1;
  }
  double ratio = static_cast<double>(cpu) / static_cast<double>(wall);
  std::printf("wait_key_cpu: %ld ms CPU in %lld ms waiting (clock %s -> %s): ratio %.4f, bound %.2f\n", cpu,
              static_cast<long long>(wall), first_clock.c_str(), last_clock.c_str(), ratio, kBound);
  session.Type(Char(U'0'));
  session.WaitForExit();
  return ratio < kBound ? 0 : 1;
}
