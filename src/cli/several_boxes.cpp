/*
 * Runs the same work on every port at once and joins the results into one exit status. Each
 * PortRun is filled by its own thread and read by the starting thread after the join, so it needs
 * no lock. Flexing has nothing to do meanwhile, whereas production serves the operator's questions
 * from the starting thread until each port has reported its end.
 */
#include "cli/several_boxes.h"

#include <functional>
#include <thread>
#include <vector>

#include "cli/flex_command.h"
#include "cli/output.h"
#include "cli/port_box.h"
#include "cli/port_names.h"
#include "cli/production.h"
#include "cli/radio_turns.h"
#include "platform/command_host.h"

namespace cli {

namespace {

// One port's share of the run.
struct PortRun {
  PortChoice choice;
  std::string device;
  // Tells a box that never answered from one whose radios failed, which the closing count line
  // shows.
  bool reached = false;
  ExitStatus status = ExitStatus::kOk;
  ProductionCount count;  // production
};

// What a port's thread does once its box answers.
using BoxWork = std::function<ExitStatus(boxlink::BoxSession& session, PortRun& run)>;

// The host and the line prefix are declared before the box, so they are still in place when the
// box is destroyed.
void DrivePort(PortRun& run, const BoxWork& work) {
  const platform::WorkerHost host;
  const PortLines lines(run.device);
  PortBox box(run.choice);
  std::string reason;
  if (!box.Connect(reason)) {
    Complain(platform::InterruptRequested() ? std::string("interrupted") : reason);
    run.status = ExitStatus::kNoBox;
    return;
  }
  run.reached = true;
  // A port interrupted during its bring-up does not begin.
  run.status = platform::InterruptRequested() ? ExitStatus::kFailed : work(box.Session(), run);
  // Released here because the destructor would leave the radio as it is instead of switching it
  // off.
  box.Release(RadioAtEnd::kSwitchedOff);
}

// Every port's work at once, each in a thread of its own; `meanwhile` runs
// on this thread until it returns, and each port's thread calls
// `port_done` at its end.
void DriveAll(std::vector<PortRun>& runs, const BoxWork& work,
              const std::function<void()>& meanwhile, const std::function<void()>& port_done) {
  std::vector<std::thread> threads;
  // The threads keep references to the elements of runs, so that vector must not grow before they
  // are joined.
  threads.reserve(runs.size());
  for (PortRun& run : runs) {
    threads.emplace_back([&run, &work, &port_done] {
      DrivePort(run, work);
      // Also reached when the box did not answer, since DrivePort just returns then. Serve counts
      // these calls and would wait forever for a missing one.
      port_done();
    });
  }
  meanwhile();
  for (std::thread& thread : threads) thread.join();
}

ExitStatus Worst(const std::vector<PortRun>& runs) {
  ExitStatus worst = ExitStatus::kOk;
  for (const PortRun& run : runs) {
    // Relies on the numbers of ExitStatus rising with severity: of a 1 and a 3, the 3 is returned.
    if (static_cast<int>(run.status) > static_cast<int>(worst)) worst = run.status;
  }
  return worst;
}

std::vector<PortRun> RunsOf(const Invocation& invocation) {
  std::vector<PortRun> runs;
  for (const PortChoice& choice : invocation.ports) {
    PortRun& run = runs.emplace_back();
    run.choice = choice;
    run.device = choice.Device();
  }
  return runs;
}

// The end of a production line: each port's count, on standard output.
std::string CountLine(const PortRun& run) {
  const ProductionCount& count = run.count;
  std::string line = run.device + ": " + std::to_string(count.radios) +
                     (count.radios == 1 ? " radio, " : " radios, ") +
                     std::to_string(count.radios - count.failed) + " ok, " +
                     std::to_string(count.failed) + " failed";
  if (!run.reached) line += " (the box cannot be reached)";
  return line;
}

ExitStatus FlexAll(std::vector<PortRun>& runs, std::string_view path, std::string_view undo_path) {
  const BoxWork flex = [&](boxlink::BoxSession& session, PortRun& run) {
    const std::string undo =
        undo_path.empty() ? std::string() : PortUndoPath(undo_path, run.device);
    return RunFlex(session, path, undo);
  };
  DriveAll(
      runs, flex, [] {}, [] {});
  return Worst(runs);
}

ExitStatus ProduceAll(std::vector<PortRun>& runs, std::string_view path,
                      const Invocation& invocation) {
  // Shared by all the port threads; it outlives them because DriveAll joins them before it
  // returns.
  ProductionLine line;
  if (!OpenProductionLine(path, invocation.log_path, line)) return ExitStatus::kFailed;
  RadioTurns turns(platform::ReadStandardInputLine, Prompt);
  const BoxWork produce = [&](boxlink::BoxSession& session, PortRun& run) {
    run.count = ProduceRadios(session, line, invocation.count, DeviceNamePart(run.device),
                              [&] { return turns.NextRadio(run.device); });
    return run.count.Status();
  };
  DriveAll(
      runs, produce, [&] { turns.Serve(runs.size()); }, [&] { turns.PortDone(); });
  // Said after the join, when the counts are final, and in the order the ports were given.
  for (const PortRun& run : runs) Say(CountLine(run));
  return Worst(runs);
}

}  // namespace

ExitStatus RunSeveralBoxes(const Invocation& invocation, std::string_view path) {
  std::vector<PortRun> runs = RunsOf(invocation);
  if (invocation.command == Command::kProduction) return ProduceAll(runs, path, invocation);
  return FlexAll(runs, path, invocation.undo_path);
}

}  // namespace cli
