// Flexing 200 records of 16 bytes into the radio behind vexobox-sim, paced at
// 9600 baud and running as a process of its own, once without and once with
// undo.flx. Prints the time each run took against what its bytes need on the
// wire plus the fixed pauses (4 ms before each request, the box's 2 ms before
// each answer), and the CPU time of the program's thread against the wall
// time. Fails when a run failed, made other requests than its records need
// or left the radio without them, and (in full) when it takes more than 1.15 times that, or when
// the program uses 5% of a core or more. The check run flexes 10 records.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_mode.h"
#include "flex/flex_file.h"
#include "flex/flex_radio.h"
#include "harness/programs.h"
#include "harness/simulator_process.h"
#include "link/bring_up.h"
#include "platform/dos_files.h"
#include "sim/box_sim.h"
#include "support/headless_host.h"
#include "support/port_session.h"
#include "support/scratch_directory.h"
#include "support/timing.h"

namespace {

constexpr double kTimeBound = 1.15;
constexpr double kUndoTimeBound = 1.05;
constexpr double kCpuBound = 0.05;
constexpr std::size_t kRecordLength = 16;
constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 9600.0;
constexpr double kPauseBeforeRequest = 0.004;
constexpr double kBoxAnswerDelay = 0.002;  // the simulator's default
constexpr std::uint8_t kStx = 0x02;
// Element 12 goes in a short form without read-back; leave it out.
constexpr std::uint8_t kFirstId = 13;
constexpr sim::Area kArea = sim::Area::kMap2;
// The radio starts with records of 00h, the Flex-file brings those of A5h.
constexpr std::uint8_t kRadioFill = 0x00;
constexpr std::uint8_t kFlexedFill = 0xA5;

namespace fs = std::filesystem;

double ThreadCpuSeconds() { return static_cast<double>(test_support::ThreadCpuMicros()) / 1e6; }

// Frames (from STX to ETX) among the bytes of one direction; the rest are
// single ACK or NAK bytes.
int Frames(const e2e::Bytes& bytes) {
  int frames = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    if (bytes[i] == kStx && i + 1 < bytes.size()) {
      ++frames;
      i += bytes[i + 1] + 4u;
    } else {
      ++i;
    }
  }
  return frames;
}

std::vector<sim::EepromRecord> Elements(std::uint8_t fill, int count) {
  std::vector<sim::EepromRecord> records;
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> data(kRecordLength);
    for (std::size_t k = 0; k < kRecordLength; ++k) {
      data[k] = static_cast<std::uint8_t>(fill ^ (i * 7 + static_cast<int>(k)));
    }
    records.push_back({{static_cast<std::uint8_t>(kFirstId + i), kArea, 1}, data});
  }
  return records;
}

bool WriteFlexFile(const std::string& path, const std::vector<sim::EepromRecord>& records) {
  platform::TextWriter file;
  const std::string info = std::to_string(records.size()) + " records of 16 bytes";
  if (!file.Create(path).Ok() || !flex::WriteFlexHeader(file, info).Ok()) {
    return false;
  }
  for (const sim::EepromRecord& record : records) {
    radio::EepromElement element;
    element.SetData(record.data);
    const flex::FlexRecord flex_record = flex::FlexRecord::Of(
        record.address.id, static_cast<radio::ElementArea>(record.address.area),
        record.address.record, element);
    if (!flex::WriteFlexRecord(file, flex_record, flex::FlexLayout::kRangeSave).Ok()) return false;
  }
  return file.Close().Ok();
}

// The radio's EEPROM as the box saved it at its end holds every record.
bool RadioHolds(const std::string& saved_path, const std::vector<sim::EepromRecord>& records) {
  const std::optional<std::vector<sim::EepromRecord>> saved = sim::ReadFlexImage(saved_path);
  if (!saved) return false;
  for (const sim::EepromRecord& record : records) {
    const bool held =
        std::any_of(saved->begin(), saved->end(), [&](const sim::EepromRecord& entry) {
          return entry.address == record.address && entry.data == record.data;
        });
    if (!held) return false;
  }
  return true;
}

// One run of records against a fresh box; false when it failed, or in full
// when it broke a bound.
bool Run(bench::Mode mode, const char* name, bool make_undo, int records,
         const std::string& radio_path, const std::string& flex_path) {
  const std::string after_path = radio_path + ".after";
  e2e::SimulatorProcess box(
      e2e::kSimulator, {"--eeprom=" + radio_path, "--radio-on", "--save-eeprom=" + after_path});
  if (box.SlavePath().empty()) {
    std::fprintf(stderr, "flex_radio: vexobox-sim did not start (build it first)\n");
    return false;
  }
  test_support::PortSession line;
  std::string reason;
  if (!line.Open(box.SlavePath(), reason)) {
    std::fprintf(stderr, "flex_radio: %s\n", reason.c_str());
    return false;
  }

  flex::FlexOptions options;
  options.make_undo = make_undo;
  flex::FlexObserver unseen;
  const double cpu_before = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const bool flexed = flex::FlexRadio(line.Session(), flex_path, options, unseen).Succeeded();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = ThreadCpuSeconds() - cpu_before;
  line.Close();
  // The last ACK is still on its way.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  box.Stop();

  const e2e::Bytes pc = box.Logged("pc>box");
  const e2e::Bytes answers = box.Logged("box>pc");
  const int requests = Frames(pc);
  const double wire = static_cast<double>(pc.size() + answers.size()) * kBitsPerByte / kBaud;
  const double pauses = requests * kPauseBeforeRequest + Frames(answers) * kBoxAnswerDelay;
  const double ratio = wall / (wire + pauses);
  const double load = cpu / wall;
  const double bound = make_undo ? kUndoTimeBound : kTimeBound;
  std::printf(
      "flex_radio %s: %d requests, %zu bytes: %.3f s against %.3f s on the wire and %.3f s of "
      "pauses: ratio %.3f, bound %.2f; CPU %.3f s: %.2f%% of a core, bound %.0f%%\n",
      name, requests, pc.size() + answers.size(), wall, wire, pauses, ratio, bound, cpu,
      100.0 * load, 100.0 * kCpuBound);
  if (!flexed) {
    std::fprintf(stderr, "flex_radio %s: the run failed\n", name);
    return false;
  }
  // With undo: two reads of the old contents, the write, its read-back.
  const int expected_requests = 2 + records * (make_undo ? 4 : 2);
  if (requests != expected_requests) {
    std::fprintf(stderr, "flex_radio %s: %d requests, expected %d\n", name, requests,
                 expected_requests);
    return false;
  }
  if (!RadioHolds(after_path, Elements(kFlexedFill, records))) {
    std::fprintf(stderr, "flex_radio %s: the radio does not hold the file's records\n", name);
    return false;
  }
  return bench::Verdict(mode, "flex_radio", true, ratio <= bound && load < kCpuBound) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const int records = bench::Sized(mode, 10, 200);
  const test_support::ScratchDirectory scratch;
  const fs::path directory = scratch.Dir();
  if (!fs::is_directory(directory)) {
    std::fprintf(stderr, "flex_radio: no scratch directory\n");
    return 1;
  }
  const fs::path old_directory = fs::current_path();
  // undo.flx goes into the current directory.
  fs::current_path(directory);

  platform::HeadlessHost host;
  platform::SetHost(&host);
  const std::string radio_path = scratch.Path("radio.flx");
  const std::string flex_path = scratch.Path("FLEX.FLX");
  bool ok = sim::WriteFlexImage(radio_path, Elements(kRadioFill, records), "bench radio") &&
            WriteFlexFile(flex_path, Elements(kFlexedFill, records));
  if (!ok) std::fprintf(stderr, "flex_radio: cannot write the files in %s\n", directory.c_str());
  ok = ok && Run(mode, "without undo", false, records, radio_path, flex_path);
  ok = ok && Run(mode, "with undo.flx", true, records, radio_path, flex_path);

  platform::SetHost(nullptr);
  // Out of the directory before it is removed.
  fs::current_path(old_directory);
  return ok ? 0 : 1;
}
