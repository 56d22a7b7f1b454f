// A soak of flexing with undo on a faulty line, on virtual time, that counts
// what a technician loses. Each run flexes a random Flex-file into a fresh
// simulated radio, as Ctrl+Enter does, while the line drops, garbles, flips
// and doubles bytes, the box sends ACKs late (so that requests go out twice
// and are answered twice) and stray frames (answers once more, or random
// content), answers hold 11h and 13h, the box hangs up now and then, and
// now and then the disk is full when undo.flx is made. Then the undo file is
// flexed back on a clean line. Counted per run:
//   - bytes of the radio that flexing the undo file back cannot restore
//     (an element changed without an undo record counts whole);
//   - undo records that differ from what the element held before;
//   - runs reported as a success with either of these;
//   - hangs: runs that no key prompt ended, so that the technician had to
//     press Esc, or that ran past the virtual time a run may take.
// Each run is played from its own seed alone, so a failing run can be
// played again by itself: VEXO_SOAK_SEEDS=<seed> (or <first>:<count>) picks
// the runs; by default seeds 1 to 1000 run here, in four cases, and make
// soak runs 100,000.
//
// The frame checksum (an exclusive OR) cannot see two flips of the same bit
// in one request, and such a request may reach another element than the one
// it names; the chances below keep the expected number of those over
// 100,000 runs well under one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "box_fixture.h"
#include "flex/flex_file.h"
#include "flex/flex_radio.h"
#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screens/flex_screen.h"
#include "support/file_size_limit.h"
#include "support/forwarding_host.h"
#include "support/scratch_directory.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace flex {
namespace {

using linktest::Bytes;
using linktest::Hex;
using platform::BiosKey;

namespace fs = std::filesystem;

const BiosKey kEnterKey{0x0D, platform::scan::kEnterScan};
const BiosKey kEscKey{0x1B, platform::scan::kEscScan};

// The flexing box: text rows 8 to 20, columns 3 to 77.
constexpr int kBoxTop = 8, kBoxBottom = 20, kBoxLeft = 3, kBoxRight = 77;
// No wait of the link lasts longer than this without the screen moving on;
// a run that stands still past it is hung.
constexpr std::int64_t kStillMicros = 180'000'000;
// Nor does a run of eight records take longer than this.
constexpr std::int64_t kRunMicros = 1'800'000'000;

using Image = std::map<sim::ElementAddress, Bytes>;

std::string Describe(const sim::ElementAddress& address) {
  char text[32];
  std::snprintf(text, sizeof text, "%u/%u:%u", static_cast<unsigned>(address.area), address.id,
                address.record);
  return text;
}

std::string BoxText() {
  std::string text;
  for (int row = kBoxTop; row <= kBoxBottom; ++row) {
    std::string line;
    for (int column = kBoxLeft; column <= kBoxRight; ++column) {
      line.push_back(static_cast<char>(platform::Video().CharAt(column, row)));
    }
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) text += line + "|";
  }
  return text;
}

// The technician: answers every "Press any key" prompt, keeping what the box
// said, and presses Esc when the screen has not moved for kStillMicros.
class TechnicianHost final : public test_support::ForwardingHost<> {
 public:
  using ForwardingHost::ForwardingHost;

  void NewRun() {
    said_.clear();
    last_screen_.clear();
    answered_ = false;
    still_since_ = MonotonicMicros();
    escapes_ = 0;
  }
  const std::string& said() const { return said_; }
  int escapes() const { return escapes_; }

  void Wait(int timeout_ms) override {
    Watch();
    ForwardingHost::Wait(timeout_ms);
  }

 private:
  void Watch() {
    if (platform::Keyboard().HasKey()) return;
    const std::string screen = BoxText();
    if (screen != last_screen_) {
      last_screen_ = screen;
      still_since_ = MonotonicMicros();
      answered_ = false;
    }
    const platform::VideoState& video = platform::Video();
    std::string at_cursor;
    for (int column = kBoxLeft; column <= video.cursor_column; ++column) {
      at_cursor.push_back(static_cast<char>(video.CharAt(column, video.cursor_row + 1)));
    }
    if (!answered_ && at_cursor.find("Press any key to continue") != std::string::npos) {
      said_ = screen;
      answered_ = true;
      platform::Keyboard().Store(kEnterKey);
      return;
    }
    if (MonotonicMicros() - still_since_ > kStillMicros) {
      ++escapes_;
      still_since_ = MonotonicMicros();
      platform::Keyboard().Store(kEscKey);
    }
  }

  std::string said_;
  std::string last_screen_;
  bool answered_ = false;
  std::int64_t still_since_ = 0;
  int escapes_ = 0;
};

struct FileRecords {
  std::vector<std::pair<sim::ElementAddress, Bytes>> records;
  int format_errors = 0;
  bool opened = false;
};

FileRecords ReadRecords(const std::string& path) {
  FileRecords read;
  platform::TextReader file;
  read.opened = file.Open(path).Ok();
  if (!read.opened) return read;
  FlexPushback pushback;
  FlexRecord record;
  for (;;) {
    const FlexResult result = ReadFlexRecord(file, pushback, record);
    if (result == FlexResult::kEndOfFile) break;
    if (result == FlexResult::kFormatError) {
      ++read.format_errors;
      continue;
    }
    const sim::ElementAddress address{record.ElementId(), static_cast<sim::Area>(record.Area()),
                                      record.record};
    read.records.emplace_back(address,
                              Bytes(record.element.Data().begin(), record.element.Data().end()));
  }
  return read;
}

void WriteRecords(const std::string& path,
                  const std::vector<std::pair<sim::ElementAddress, Bytes>>& records) {
  platform::TextWriter file;
  ASSERT_TRUE(file.Create(path).Ok()) << path;
  ASSERT_TRUE(WriteFlexHeader(file, "Soak run").Ok());
  for (const auto& [address, data] : records) {
    radio::EepromElement element;
    element.SetData(data);
    const FlexRecord record = FlexRecord::Of(
        address.id, static_cast<radio::ElementArea>(address.area), address.record, element);
    ASSERT_TRUE(WriteFlexRecord(file, record, FlexLayout::kRangeSave).Ok());
  }
  ASSERT_TRUE(file.Close().Ok());
}

// A byte of element contents: one in eight is XON or XOFF, which answers
// must carry as data.
std::uint8_t ContentByte(std::mt19937& random) {
  const std::uint32_t draw = random();
  if (draw % 8 == 0) return (draw >> 8) % 2 == 0 ? 0x11 : 0x13;
  return static_cast<std::uint8_t>(draw >> 16);
}

// The soak's radio: elements of every area, some with several records, of
// lengths from 1 to 40 bytes. Element 12 is left out: its write has no
// read-back, so nothing could tell a garbled write from a good one.
Image SoakRadio(std::mt19937& random) {
  Image radio;
  for (std::uint8_t id = 20; id < 52; ++id) {
    const auto area = static_cast<sim::Area>(id % 3);
    const int records = id % 4 == 0 ? 3 : 1;
    for (int record = 1; record <= records; ++record) {
      Bytes data(1 + (id * 7u + static_cast<unsigned>(record)) % 40);
      for (std::uint8_t& byte : data) byte = ContentByte(random);
      radio[{id, area, static_cast<std::uint8_t>(record)}] = data;
    }
  }
  return radio;
}

// A file of one to eight distinct elements with new contents of their
// lengths.
std::vector<std::pair<sim::ElementAddress, Bytes>> RandomFile(const Image& radio,
                                                              std::mt19937& random) {
  std::vector<sim::ElementAddress> chosen;
  for (const auto& [address, data] : radio) chosen.push_back(address);
  std::shuffle(chosen.begin(), chosen.end(), random);
  chosen.resize(1 + random() % 8);
  std::vector<std::pair<sim::ElementAddress, Bytes>> file;
  for (const sim::ElementAddress& address : chosen) {
    Bytes data(radio.at(address).size());
    for (std::uint8_t& byte : data) byte = ContentByte(random);
    file.emplace_back(address, data);
  }
  return file;
}

// How the line and the box behave in one run.
struct RunFaults {
  const char* name;
  int garble_ppm, mute_ppm, flip_ppm, double_ppm;
  int late_ack_ppm, stray_frame_ppm;
};
constexpr RunFaults kClean{"clean", 0, 0, 0, 0, 0, 0};
constexpr RunFaults kLight{"light", 100, 100, 5, 50, 30'000, 30'000};
constexpr RunFaults kHeavy{"heavy", 300, 300, 10, 100, 80'000, 80'000};
constexpr int kHangUpPercent = 8;
constexpr int kHangUpWithinBytes = 600;
constexpr int kFullDiskPercent = 3;

// What one run lost.
struct RunLoss {
  int unrestorable_bytes = 0;
  int wrong_undo_records = 0;
  bool hung = false;
};

struct SoakFigures {
  int runs = 0;
  int succeeded = 0;
  int failed = 0;
  int hung_up = 0;
  int full_disks = 0;
  int undo_records = 0;
  int restores = 0;
  long long unrestorable_bytes = 0;
  int wrong_undo_records = 0;
  int successes_with_loss = 0;
  int hangs = 0;
  int successes_without_the_file = 0;
  std::map<std::string, int> messages;
  std::vector<std::uint32_t> failing_seeds;
};

int DifferingBytes(const Bytes& actual, const Bytes& expected) {
  if (actual.size() != expected.size())
    return static_cast<int>(std::max(actual.size(), expected.size()));
  int differing = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) differing += actual[i] != expected[i];
  return differing;
}

// What a failed run said first: its first "Failed:" line without the
// element, or else its first line that tells of a halt, or its last.
std::string Reason(const std::string& said) {
  std::vector<std::string> lines;
  for (std::size_t begin = 0, end; (end = said.find('|', begin)) != std::string::npos;
       begin = end + 1) {
    lines.push_back(said.substr(begin, end - begin));
  }
  for (const std::string& line : lines) {
    if (const std::size_t failed = line.find("Failed: "); failed != std::string::npos) {
      return "Loc. ... " + line.substr(failed);
    }
    if (line.find("(Operation halted)") != std::string::npos) return line;
    if (const std::size_t unread = line.find("Can't read undo element");
        unread != std::string::npos) {
      return "Can't read undo element ...";
    }
  }
  return lines.size() >= 2 ? lines[lines.size() - 2] : said;
}

// The seeds to run: VEXO_SOAK_SEEDS as <seed> or <first>:<count>.
std::pair<std::uint32_t, int> SoakSeeds() {
  const char* seeds = std::getenv("VEXO_SOAK_SEEDS");
  if (seeds == nullptr || *seeds == '\0') return {1, 1000};
  unsigned long first = 0;
  int count = 1;
  if (std::sscanf(seeds, "%lu:%d", &first, &count) < 1 || count < 1) return {1, 1000};
  return {static_cast<std::uint32_t>(first), count};
}

class FlexSoak : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    platform::SetHost(&technician_);
    util::Settings().SaverDelay = 0;
    util::Settings().ClockOn = false;
    directory_ = std::make_unique<test_support::ScratchDirectory>();
    old_directory_ = fs::current_path();
    fs::current_path(directory_->Dir());
  }
  void TearDown() override {
    BoxFixture::TearDown();
    fs::current_path(old_directory_);
    directory_.reset();
  }

  // A box switched on with this radio behind a line of these faults.
  void BoxOnLine(const Image& radio, const RunFaults& faults, std::uint32_t seed,
                 int hangup_after_bytes) {
    ClosePort();
    sim::Scenario scenario;
    scenario.radio_on = true;
    scenario.noise.seed = seed;
    scenario.noise.garble_ppm = faults.garble_ppm;
    scenario.noise.mute_ppm = faults.mute_ppm;
    scenario.noise.flip_ppm = faults.flip_ppm;
    scenario.noise.double_ppm = faults.double_ppm;
    scenario.noise.late_ack_ppm = faults.late_ack_ppm;
    scenario.noise.late_ack_ms = 150 + static_cast<int>(seed % 350);
    scenario.noise.stray_frame_ppm = faults.stray_frame_ppm;
    scenario.noise.counts = counts_;
    scenario.hangup_after_bytes = hangup_after_bytes;
    StartSimulatorOnly(scenario);
    std::vector<sim::EepromRecord> records;
    for (const auto& [address, data] : radio) records.push_back({address, data});
    sim_->SetEeprom(records);
    ASSERT_NO_FATAL_FAILURE(OpenPort());
  }

  Image Radio() const {
    Image radio;
    for (const sim::EepromRecord& record : sim_->Eeprom()) radio[record.address] = record.data;
    return radio;
  }

  // One run from its seed alone.
  void Run(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto below = [&random](unsigned limit) { return static_cast<int>(random() % limit); };
    const int kind = below(10);
    const RunFaults& faults = kind < 2 ? kClean : kind < 6 ? kLight : kHeavy;
    const int hangup_after = below(100) < kHangUpPercent ? 1 + below(kHangUpWithinBytes) : -1;
    const bool full_disk = below(100) < kFullDiskPercent;
    const Image before = SoakRadio(random);
    const std::vector<std::pair<sim::ElementAddress, Bytes>> file = RandomFile(before, random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + faults.name +
                 (hangup_after > 0 ? ", hang-up after " + std::to_string(hangup_after) : "") +
                 (full_disk ? ", full disk" : ""));
    const std::string path = directory_->Path("SOAK.FLX");
    ASSERT_NO_FATAL_FAILURE(WriteRecords(path, file));
    fs::remove(kUndoFileName);
    ASSERT_NO_FATAL_FAILURE(BoxOnLine(before, faults, seed, hangup_after));

    technician_.NewRun();
    FlexOptions options;
    options.make_undo = true;
    const int depth = ui::ScreenDepth();
    const std::int64_t start = virtual_.NowMicros();
    bool flexed = false;
    {
      std::optional<test_support::FileSizeLimit> disk;
      if (full_disk) disk.emplace(0);
      flexed = screens::FlexRadioScreen(Session(), path, options).Succeeded();
    }
    EXPECT_EQ(ui::ScreenDepth(), depth);
    platform::Keyboard().Clear();
    const Image after = Radio();
    ++figures_.runs;
    figures_.hung_up += BoxPort() != nullptr && BoxPort()->LineLost();
    figures_.full_disks += full_disk;
    RunLoss loss;
    loss.hung = technician_.escapes() > 0 || virtual_.NowMicros() - start > kRunMicros;

    // What the run said of itself.
    const std::string& said = technician_.said();
    if (flexed) {
      ++figures_.succeeded;
      EXPECT_NE(said.find("Operation compleeted succesfully !"), std::string::npos) << said;
      for (const auto& [address, data] : file) {
        if (after.at(address) != data) {
          ++figures_.successes_without_the_file;
          ADD_FAILURE() << "a success without the file: " << Describe(address);
        }
      }
    } else {
      ++figures_.failed;
      EXPECT_FALSE(said.empty()) << "a failure without a word";
      ++figures_.messages[Reason(said)];
    }

    // Every undo record holds what its element held before the run.
    const FileRecords undo = ReadRecords(std::string(kUndoFileName));
    EXPECT_EQ(undo.format_errors, 0);
    for (const auto& [address, data] : undo.records) {
      ++figures_.undo_records;
      if (!before.contains(address) || before.at(address) != data) {
        ++loss.wrong_undo_records;
        ADD_FAILURE() << "undo record of " << Describe(address) << ": " << Hex(data) << "\n  held: "
                      << (before.contains(address) ? Hex(before.at(address)) : "nothing");
      }
    }

    // The undo file flexed back on a clean line: what it cannot restore is
    // lost, and an element it does not name counts whole.
    Image restored = after;
    if (!undo.records.empty()) {
      ASSERT_NO_FATAL_FAILURE(BoxOnLine(after, kClean, seed, -1));
      technician_.NewRun();
      EXPECT_TRUE(screens::FlexRadioScreen(Session(), kUndoFileName, {}).Succeeded())
          << technician_.said();
      platform::Keyboard().Clear();
      ++figures_.restores;
      restored = Radio();
    }
    std::map<sim::ElementAddress, bool> named;
    for (const auto& [address, data] : undo.records) named[address] = true;
    for (const auto& [address, data] : before) {
      const Bytes& now = restored.at(address);
      if (now == data) continue;
      const int lost =
          named.contains(address) ? DifferingBytes(now, data) : static_cast<int>(data.size());
      loss.unrestorable_bytes += lost;
      ADD_FAILURE() << "not restored: " << Describe(address) << " holds " << Hex(now) << ", held "
                    << Hex(data);
    }

    figures_.unrestorable_bytes += loss.unrestorable_bytes;
    figures_.wrong_undo_records += loss.wrong_undo_records;
    figures_.hangs += loss.hung;
    const bool lost_something = loss.unrestorable_bytes > 0 || loss.wrong_undo_records > 0;
    if (flexed && lost_something) ++figures_.successes_with_loss;
    if (lost_something || loss.hung) figures_.failing_seeds.push_back(seed);
    EXPECT_FALSE(loss.hung) << "the run hung: " << said;
  }

  void Print() const {
    const sim::LineFaultCounts& faults = *counts_;
    std::printf(
        "soak: %d runs, %d succeeded, %d failed with a message, %d hung up, %d with a full disk\n",
        figures_.runs, figures_.succeeded, figures_.failed, figures_.hung_up, figures_.full_disks);
    std::printf(
        "soak: faults made: to the box %lld garbled, %lld lost, %lld flipped, %lld doubled; "
        "to the PC %lld garbled, %lld lost, %lld flipped, %lld doubled; %lld late ACKs, "
        "%lld stray frames\n",
        static_cast<long long>(faults.garbled_to_box), static_cast<long long>(faults.muted_to_box),
        static_cast<long long>(faults.flipped_to_box),
        static_cast<long long>(faults.doubled_to_box), static_cast<long long>(faults.garbled_to_pc),
        static_cast<long long>(faults.muted_to_pc), static_cast<long long>(faults.flipped_to_pc),
        static_cast<long long>(faults.doubled_to_pc), static_cast<long long>(faults.late_acks),
        static_cast<long long>(faults.stray_frames));
    std::printf("soak: %d undo records checked, %d undo files flexed back\n", figures_.undo_records,
                figures_.restores);
    std::printf("soak: bytes that the undo files cannot restore: %lld; undo records unlike the old "
                "contents: %d; successes with either: %d; hangs: %d\n",
                figures_.unrestorable_bytes, figures_.wrong_undo_records,
                figures_.successes_with_loss, figures_.hangs);
    for (const auto& [message, count] : figures_.messages)
      std::printf("soak: %5d x %s\n", count, message.c_str());
    for (const std::uint32_t seed : figures_.failing_seeds) {
      std::printf("soak: run again with VEXO_SOAK_SEEDS=%u\n", seed);
    }
  }

  TechnicianHost technician_{BaseHost()};
  std::shared_ptr<sim::LineFaultCounts> counts_ = std::make_shared<sim::LineFaultCounts>();
  std::unique_ptr<test_support::ScratchDirectory> directory_;
  fs::path old_directory_;
  SoakFigures figures_;
};

// The seeds are shared out over four cases, so that the default thousand
// runs take a few seconds in parallel.
constexpr int kShares = 4;

class FlexSoakShare : public FlexSoak, public ::testing::WithParamInterface<int> {};

TEST_P(FlexSoakShare, RunsWithUndoOnAFaultyLineLoseNothingAndNeverHang) {
  const auto [first, count] = SoakSeeds();
  const int share = GetParam();
  const int per = (count + kShares - 1) / kShares;
  const int mine = std::clamp(count - share * per, 0, per);
  if (mine == 0) GTEST_SKIP() << "no seeds left for this share";
  virtual_.SetLimits({.virtual_seconds = 3'600LL * mine,
                      .waits = 200'000LL * mine,
                      .calls_between_waits = 2'000'000});
  const std::uint32_t from = first + static_cast<std::uint32_t>(share * per);
  for (int i = 0; i < mine; ++i) {
    ASSERT_NO_FATAL_FAILURE(Run(from + static_cast<std::uint32_t>(i)));
  }
  std::printf("soak: seeds %u to %u\n", from, from + static_cast<std::uint32_t>(mine) - 1);
  Print();
  EXPECT_EQ(figures_.unrestorable_bytes, 0);
  EXPECT_EQ(figures_.wrong_undo_records, 0);
  EXPECT_EQ(figures_.successes_with_loss, 0);
  EXPECT_EQ(figures_.hangs, 0);
  EXPECT_EQ(figures_.successes_without_the_file, 0);
  // The soak must have met every kind of fault to prove anything.
  if (mine >= 250) {
    const sim::LineFaultCounts& faults = *counts_;
    EXPECT_GT(figures_.hung_up, 2);
    EXPECT_GT(figures_.full_disks, 1);
    EXPECT_GT(faults.doubled_to_pc, 2);
    EXPECT_GT(faults.late_acks, 25);
    EXPECT_GT(faults.stray_frames, 25);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FlexSoakShare, ::testing::Range(0, kShares));

}  // namespace
}  // namespace flex
