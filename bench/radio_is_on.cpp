// 100 radio status exchanges (RadioIsOn) against the simulated box paced at
// 9600 baud. Prints the time they took against what the bytes need on the
// wire plus the frame protocol's own wait (4 ms before each request), the
// middle one of 3 runs. Fails when the radio did not answer "on" each time,
// and in full when the ratio exceeds 1.2. The check run makes 10 exchanges
// once.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_mode.h"
#include "link/bring_up.h"
#include "radio/radio_access.h"
#include "sim/box_sim.h"
#include "support/headless_host.h"
#include "support/port_session.h"

namespace {

constexpr double kBound = 1.2;
constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 9600.0;
constexpr double kSettleSecondsPerRequest = 0.004;

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const int exchanges = bench::Sized(mode, 10, 100);
  const int runs = bench::Sized(mode, 1, 3);
  platform::HeadlessHost host;
  platform::SetHost(&host);
  sim::Scenario scenario;
  scenario.radio_on = true;
  // The box answers at once: what is measured is the line and the program.
  scenario.answer_delay_ms = 0;
  sim::BoxSimulator box(scenario);
  if (!box.Start()) {
    std::fprintf(stderr, "radio_is_on: %s\n", box.ErrorText().c_str());
    return 1;
  }
  test_support::PortSession line;
  std::string reason;
  if (!line.Open(box.SlavePath(), reason)) {
    std::fprintf(stderr, "radio_is_on: %s\n", reason.c_str());
    return 1;
  }
  boxlink::BoxSession& session = line.Session();
  if (!radio::RadioIsOn(session)) {
    std::fprintf(stderr, "radio_is_on: the box does not answer\n");
    return 1;
  }

  std::vector<double> ratios;
  bool all_on = true;
  for (int run = 0; run < runs; ++run) {
    box.Log().Clear();
    auto start = std::chrono::steady_clock::now();
    int on = 0;
    for (int i = 0; i < exchanges; ++i) on += radio::RadioIsOn(session) ? 1 : 0;
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The last ACK is on its way when the call returns.
    box.Log().WaitForCount(sim::Direction::kPcToBox, 6 * exchanges, std::chrono::milliseconds(500));

    std::size_t bytes =
        box.Log().Count(sim::Direction::kPcToBox) + box.Log().Count(sim::Direction::kBoxToPc);
    double wire = static_cast<double>(bytes) * kBitsPerByte / kBaud;
    double reference = wire + exchanges * kSettleSecondsPerRequest;
    ratios.push_back(elapsed / reference);
    all_on = all_on && on == exchanges;
    std::printf(
        "radio_is_on: %d exchanges (%d on), %zu bytes: %.3f s against %.3f s on the wire and %.3f s of "
        "protocol waits: ratio %.3f\n",
        exchanges, on, bytes, elapsed, wire, exchanges * kSettleSecondsPerRequest, ratios.back());
  }
  const double ratio = bench::Median(ratios);
  std::printf("radio_is_on: the middle of %d runs: ratio %.3f, bound %.1f\n", runs, ratio, kBound);

  line.Close();
  box.Stop();
  platform::SetHost(nullptr);
  return bench::Verdict(mode, "radio_is_on", all_on, ratio <= kBound);
}
