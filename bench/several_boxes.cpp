// vexo flex on 4 simulated boxes at 9600 baud at once, against vexo flex on
// one of them, each box's radio flexed with 200 records of 16 bytes: the
// wall time of the four against one's (bound 1.1: the boxes are driven side
// by side, not one after the other) and the CPU time of the four against
// four times one's (bound 1: no box costs more for the others). The boxes
// run in this process, vexo as a process of its own, so that its CPU time
// is its own. Fails when a run failed or a radio does not hold the file;
// the check run flexes 10 records and asserts no ratio.

#include <sys/resource.h>
#include <sys/time.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench_mode.h"
#include "sim/box_sim.h"
#include "support/child_process.h"
#include "support/scratch_directory.h"
#include "support/simulated_boxes.h"

namespace {

constexpr std::size_t kBoxes = 4;
constexpr double kWallBound = 1.1;
constexpr double kCpuBound = 1.0;
constexpr std::chrono::milliseconds kRunLimit{120000};

const std::string kVexo = std::string(VEXO_BINARY_DIR) + "/vexo";

struct Figures {
  double wall_seconds = 0;
  double cpu_seconds = 0;
};

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// What the reaped children have used so far.
double ChildrenCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// Every element of the file, as each box's radio holds it now.
bool AllFlexed(test_support::SimulatedBoxes& boxes, std::size_t count,
               const std::vector<sim::EepromRecord>& file) {
  for (std::size_t i = 0; i < count; ++i) {
    for (const sim::EepromRecord& record : file) {
      if (boxes.Box(i).Element(record.address) != record.data) {
        std::fprintf(stderr, "several_boxes: %s does not hold element %d\n",
                     boxes.SlavePath(i).c_str(), int{record.address.id});
        return false;
      }
    }
  }
  return true;
}

// vexo flex on the first `count` of fresh boxes; nothing when it failed.
std::optional<Figures> FlexRun(std::size_t count, int records, const std::string& flex_path,
                               const std::string& journal) {
  const std::vector<sim::EepromRecord> radio = test_support::Map2Elements(0x00, records);
  test_support::SimulatedBoxes boxes(kBoxes, radio);
  if (!boxes.Started()) {
    std::fprintf(stderr, "several_boxes: %s\n", boxes.ErrorText().c_str());
    return std::nullopt;
  }
  test_support::ChildOptions options;
  options.command = {kVexo};
  for (std::size_t i = 0; i < count; ++i) {
    options.command.push_back("--port");
    options.command.push_back(boxes.SlavePath(i));
  }
  options.command.insert(options.command.end(), {"flex", flex_path});
  options.environment["VEXO_JOURNAL"] = journal;
  const double cpu_before = ChildrenCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const test_support::Finished finished = test_support::RunToEnd(options, {}, kRunLimit);
  Figures figures;
  figures.wall_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.cpu_seconds = ChildrenCpuSeconds() - cpu_before;
  boxes.Stop();
  if (finished.exit_code != 0) {
    std::fprintf(stderr, "several_boxes: vexo on %zu boxes failed:\n%s\n", count,
                 finished.Describe().c_str());
    return std::nullopt;
  }
  if (!AllFlexed(boxes, count, test_support::Map2Elements(0xA5, records))) return std::nullopt;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const int records = bench::Sized(mode, 10, 200);
  const int rounds = bench::Sized(mode, 1, 3);
  const test_support::ScratchDirectory scratch;
  const std::string flex_path = scratch.Path("FLEX.FLX");
  std::string error;
  if (!sim::WriteFlexImage(flex_path, test_support::Map2Elements(0xA5, records),
                           std::to_string(records) + " records of 16 bytes", &error)) {
    std::fprintf(stderr, "several_boxes: %s\n", error.c_str());
    return 1;
  }
  std::vector<double> wall_ratios, cpu_ratios;
  Figures one, all;
  for (int round = 0; round < rounds; ++round) {
    const std::optional<Figures> single = FlexRun(1, records, flex_path, scratch.Path("1.jsonl"));
    const std::optional<Figures> several =
        FlexRun(kBoxes, records, flex_path, scratch.Path("4.jsonl"));
    if (!single || !several) return 1;
    one = *single;
    all = *several;
    wall_ratios.push_back(several->wall_seconds / single->wall_seconds);
    cpu_ratios.push_back(several->cpu_seconds / (kBoxes * single->cpu_seconds));
  }
  const double wall = bench::Median(wall_ratios);
  const double cpu = bench::Median(cpu_ratios);
  std::printf(
      "several_boxes: %zu boxes at 9600 flexing %d records each: wall %.3f s against one box's "
      "%.3f s: ratio %.4f (median of %d), bound %.2f; CPU %.3f s against %zu x one box's %.3f s: "
      "ratio %.4f, bound %.2f (CPU of the %zu against one's: %.3f)\n",
      kBoxes, records, all.wall_seconds, one.wall_seconds, wall, rounds, kWallBound,
      all.cpu_seconds, kBoxes, one.cpu_seconds, cpu, kCpuBound, kBoxes, cpu * kBoxes);
  return bench::Verdict(mode, "several_boxes", true, wall <= kWallBound && cpu < kCpuBound);
}
