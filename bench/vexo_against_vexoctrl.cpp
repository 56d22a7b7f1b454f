// vexo flex against vexoctrl's Enter on the same Flex-file of 200 records of
// 16 bytes, at 9600 baud, each program a process of its own against the
// same simulated box (in this process, so that its byte log carries the
// times). Both journal their writes. Prints, and bounds at 1.02, the ratio
// of the flexing itself (from its first status request to the ACK of its
// last read-back, as the box's log has them) and of the whole command (vexo
// from its start to its end, vexoctrl from Enter to its summary on screen).
// Fails when either run failed or made other requests than the records
// need; the check run flexes 10 records and asserts no ratio.

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_mode.h"
#include "harness/programs.h"
#include "harness/terminal_session.h"
#include "sim/box_sim.h"
#include "support/child_process.h"
#include "support/scratch_directory.h"
#include "support/simulated_boxes.h"

namespace {

constexpr double kBound = 1.02;
constexpr std::uint8_t kStx = 0x02, kStatus = 0xEC, kWrite = 0xD8, kRead = 0xD9;
// A record takes at least 62 bytes on the line: 24 for the write, 5 for its answer, 8 for the
// read, 21 for its answer and four ACKs. At 9600 baud and ten bits a byte, 200 records need about
// 13 s, so the limit leaves roughly three times that.
constexpr std::chrono::milliseconds kRunLimit{40000};

const std::string kVexo = std::string(VEXO_BINARY_DIR) + "/vexo";

// The command is the first content byte, the one after STX and LEN; the time is that of the STX.
struct Frame {
  std::int64_t first_micros = 0;
  std::uint8_t command = 0;
};

// The PC's request frames, and the times of its single bytes (ACK, NAK).
struct PcTraffic {
  std::vector<Frame> frames;
  std::vector<std::int64_t> single_bytes;
};

// Walks the PC's bytes from frame to frame by their LEN, so a data byte that happens to equal STX
// or ACK is not taken for one. The box's bytes are filtered out first, because the log holds both
// directions and they would break up the frames.
PcTraffic PcTrafficOf(const std::vector<sim::LoggedByte>& log) {
  PcTraffic traffic;
  std::vector<sim::LoggedByte> pc;
  for (const sim::LoggedByte& entry : log) {
    if (entry.direction == sim::Direction::kPcToBox) pc.push_back(entry);
  }
  for (std::size_t i = 0; i < pc.size();) {
    // An STX too close to the end of the log to have a command after it counts as a single byte.
    if (pc[i].byte == kStx && i + 2 < pc.size()) {
      traffic.frames.push_back({pc[i].micros, pc[i + 2].byte});
      // LEN counts the content alone; STX, LEN, checksum and ETX make the other four. A status
      // request with LEN 1 is 5 bytes long.
      i += pc[i + 1].byte + 4u;
    } else {
      traffic.single_bytes.push_back(pc[i].micros);
      ++i;
    }
  }
  return traffic;
}

// The flexing: from the first of the two status requests before the first
// write to the ACK after the last read-back; nullopt when the log holds no
// such run.
struct Span {
  double seconds = 0;
  int requests = 0;
};
// Anchors the run on the first write and looks back exactly two frames, so status requests made
// earlier, at start-up for instance, stay out of the time.
std::optional<Span> FlexingSpan(const std::vector<sim::LoggedByte>& log) {
  const PcTraffic traffic = PcTrafficOf(log);
  const std::vector<Frame>& frames = traffic.frames;
  std::size_t first_write = 0;
  while (first_write < frames.size() && frames[first_write].command != kWrite) ++first_write;
  if (first_write < 2 || first_write == frames.size()) return std::nullopt;
  const std::size_t start = first_write - 2;
  if (frames[start].command != kStatus || frames[start + 1].command != kStatus) return std::nullopt;
  std::size_t last_read = frames.size() - 1;
  while (last_read > start && frames[last_read].command != kRead) --last_read;
  std::int64_t end = 0;
  // The bytes of the read request went into its frame, so the first single byte timed after it is
  // what the PC sent once the request was out.
  for (std::int64_t micros : traffic.single_bytes) {
    if (micros > frames[last_read].first_micros) {
      end = micros;
      break;
    }
  }
  if (end == 0) return std::nullopt;
  // Both ends count, and so does any frame between them: a repeated request raises the number.
  return Span{static_cast<double>(end - frames[start].first_micros) / 1e6,
              static_cast<int>(last_read - start + 1)};
}

std::unique_ptr<sim::BoxSimulator> Box(const std::vector<sim::EepromRecord>& radio) {
  sim::Scenario scenario;
  scenario.radio_on = true;
  auto box = std::make_unique<sim::BoxSimulator>(scenario);
  box->SetEeprom(radio);
  if (!box->Start()) {
    std::fprintf(stderr, "vexo_against_vexoctrl: the box did not start: %s\n",
                 box->ErrorText().c_str());
    return nullptr;
  }
  return box;
}

struct Run {
  double whole_seconds = 0;
  Span flexing;
};

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<Run> VexoRun(const std::vector<sim::EepromRecord>& radio,
                           const std::string& flex_path, const std::string& journal) {
  std::unique_ptr<sim::BoxSimulator> box = Box(radio);
  if (!box) return std::nullopt;
  test_support::ChildOptions options;
  options.command = {kVexo, "--port", box->SlavePath(), "flex", flex_path};
  options.environment["VEXO_JOURNAL"] = journal;
  const Clock::time_point start = Clock::now();
  const test_support::Finished finished = test_support::RunToEnd(options, {}, kRunLimit);
  Run run;
  run.whole_seconds = Since(start);
  box->Stop();
  const std::optional<Span> span = FlexingSpan(box->Log().Entries());
  if (finished.exit_code != 0 || !span) {
    std::fprintf(stderr, "vexo_against_vexoctrl: vexo failed:\n%s\n", finished.Describe().c_str());
    return std::nullopt;
  }
  run.flexing = *span;
  return run;
}

std::optional<Run> VexoctrlRun(const std::vector<sim::EepromRecord>& radio,
                               const std::string& data_dir, const std::string& journal) {
  std::unique_ptr<sim::BoxSimulator> box = Box(radio);
  if (!box) return std::nullopt;
  e2e::SessionOptions options;
  options.command = {e2e::kVexoctrl, "/P=" + box->SlavePath(), "/D=" + data_dir, "/N"};
  options.environment["VEXO_JOURNAL"] = journal;
  options.working_directory = data_dir;
  e2e::TerminalSession session(options);
  if (!session.WaitForText(4, "File info : FLEX─", std::chrono::milliseconds(10000))) {
    std::fprintf(stderr, "vexo_against_vexoctrl: vexoctrl shows no browser:\n%s\n",
                 session.Dump().c_str());
    return std::nullopt;
  }
  const auto done = [&] {
    return session.Dump().find("Operation compleeted succesfully !") != std::string::npos;
  };
  const Clock::time_point start = Clock::now();
  session.Type(e2e::Named(e2e::KeyName::kEnter));
  const bool flexed = session.WaitFor(done, kRunLimit);
  Run run;
  run.whole_seconds = Since(start);
  session.Type(e2e::Named(e2e::KeyName::kEnter));
  session.WaitForText(4, "File info : FLEX─");
  session.Type(e2e::Named(e2e::KeyName::kEscape));
  session.WaitForExit(std::chrono::milliseconds(5000));
  box->Stop();
  const std::optional<Span> span = FlexingSpan(box->Log().Entries());
  if (!flexed || !span) {
    std::fprintf(stderr, "vexo_against_vexoctrl: vexoctrl's run failed:\n%s\n",
                 session.Dump().c_str());
    return std::nullopt;
  }
  run.flexing = *span;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const int records = bench::Sized(mode, 10, 200);
  const test_support::ScratchDirectory scratch;
  const std::string flex_path = scratch.Path("FLEX.FLX");
  const std::vector<sim::EepromRecord> radio = test_support::Map2Elements(0x00, records);
  std::string error;
  if (!sim::WriteFlexImage(flex_path, test_support::Map2Elements(0xA5, records),
                           std::to_string(records) + " records of 16 bytes", &error)) {
    std::fprintf(stderr, "vexo_against_vexoctrl: %s\n", error.c_str());
    return 1;
  }
  const std::optional<Run> vexoctrl =
      VexoctrlRun(radio, scratch.Dir(), scratch.Path("vexoctrl.jsonl"));
  const std::optional<Run> vexo = VexoRun(radio, flex_path, scratch.Path("vexo.jsonl"));
  if (!vexoctrl || !vexo) return 1;

  const int expected_requests = 2 + records * 2;
  const double flexing = vexo->flexing.seconds / vexoctrl->flexing.seconds;
  const double whole = vexo->whole_seconds / vexoctrl->whole_seconds;
  std::printf(
      "vexo_against_vexoctrl: flexing %d records: vexo %.3f s, vexoctrl %.3f s: ratio %.4f, bound %.2f; "
      "whole command: vexo %.3f s (start to end), vexoctrl %.3f s (Enter to summary): ratio "
      "%.4f, bound %.2f\n",
      records, vexo->flexing.seconds, vexoctrl->flexing.seconds, flexing, kBound,
      vexo->whole_seconds, vexoctrl->whole_seconds, whole, kBound);
  bool ok = true;
  for (const auto& [name, run] : {std::pair{"vexo", *vexo}, std::pair{"vexoctrl", *vexoctrl}}) {
    if (run.flexing.requests != expected_requests) {
      std::fprintf(stderr, "vexo_against_vexoctrl: %s made %d requests, expected %d\n", name,
                   run.flexing.requests, expected_requests);
      ok = false;
    }
  }
  return bench::Verdict(mode, "vexo_against_vexoctrl", ok, flexing <= kBound && whole <= kBound);
}
