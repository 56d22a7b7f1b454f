// A soak of flexing with undo on a noisy line, on virtual time: 500 runs of
// random Flex-files into the simulated radio while the line garbles, loses
// and flips bytes and now and then hangs up, all drawn from one fixed seed.
// Every run either succeeds with the radio holding the file or fails with a
// message on the screen; every undo record holds what the radio held before
// the run; and flexing the undo files back on a clean line puts the radio
// back exactly where they cover it. A box that hung up is back for the next
// run with the same radio, as a box switched on again is.
//
// The frame checksum (an exclusive OR) cannot see two flips of the same bit
// in one frame, nor a lost byte in an answer frame one time in 256; the
// chances below keep the expected number of either over the whole soak
// well under one in ten.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "box_fixture.h"
#include "flex/flex_file.h"
#include "flex/flex_radio.h"
#include "link/link_port.h"
#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "platform/video.h"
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

constexpr std::uint32_t kSeed = 20240611;
constexpr int kRuns = 500;
// Undo files are flexed back after every group of this many runs.
constexpr int kGroup = 10;

const BiosKey kEnterKey{0x0D, platform::scan::kEnter};
const BiosKey kEscKey{0x1B, platform::scan::kEsc};

// The flexing box: text rows 8 to 20, columns 3 to 77.
constexpr int kBoxTop = 8, kBoxBottom = 20, kBoxLeft = 3, kBoxRight = 77;

using Image = std::map<sim::ElementAddress, Bytes>;

std::string Describe(const sim::ElementAddress& address) {
  char text[32];
  std::snprintf(text, sizeof text, "%u/%u:%u", static_cast<unsigned>(address.area), address.id,
                address.record);
  return text;
}

unsigned AddressValue(const sim::ElementAddress& address) {
  return static_cast<unsigned>(address.area) * 256u + address.id;
}

std::vector<std::string> BoxText() {
  std::vector<std::string> lines;
  for (int row = kBoxTop; row <= kBoxBottom; ++row) {
    std::string line;
    for (int column = kBoxLeft; column <= kBoxRight; ++column) {
      line.push_back(static_cast<char>(platform::Video().CharAt(column, row)));
    }
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!line.empty()) text += line + "|";
  }
  return text;
}

// What a failed run said first: its first "Failed:" line without the
// element, or else its last line before the prompt.
std::string Reason(const std::string& said) {
  std::vector<std::string> lines;
  for (std::size_t begin = 0, end; (end = said.find('|', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(said.substr(begin, end - begin));
  }
  for (const std::string& line : lines) {
    if (const std::size_t failed = line.find("Failed: "); failed != std::string::npos) {
      return "Loc. ... " + line.substr(failed);
    }
  }
  return lines.size() >= 2 ? lines[lines.size() - 2] : said;
}

// The technician: answers every "Press any key" prompt, keeping what the box
// said; notes the undo reads that the box names as failed while they are on
// the screen; and presses Esc when nothing has moved on the screen for a
// minute (a line held by an XOFF that noise made).
class TechnicianHost final : public test_support::ForwardingHost<> {
 public:
  using ForwardingHost::ForwardingHost;

  void NewRun() {
    prompts_.clear();
    unread_undo_.clear();
    last_screen_.clear();
    still_since_ = MonotonicMicros();
    escapes_ = 0;
    undo_announced_ = false;
  }
  const std::vector<std::string>& prompts() const { return prompts_; }
  // Addresses (area x 256 + ID) and records of the undo reads named as failed.
  const std::set<std::pair<unsigned, unsigned>>& unread_undo() const { return unread_undo_; }
  int escapes() const { return escapes_; }
  bool undo_announced() const { return undo_announced_; }

  void Wait(int timeout_ms) override {
    Watch();
    ForwardingHost::Wait(timeout_ms);
  }

 private:
  void Watch() {
    const std::vector<std::string> box = BoxText();
    for (const std::string& line : box) {
      if (line == "Undo-file will be created...") undo_announced_ = true;
      // It may follow "Flexing radio..." on its line.
      const std::size_t at = line.find("Can't read undo element ");
      unsigned address = 0, record = 0;
      if (at != std::string::npos &&
          std::sscanf(line.c_str() + at, "Can't read undo element %u rec. %u", &address, &record) == 2) {
        unread_undo_.insert({address, record});
      }
    }
    if (platform::Keyboard().HasKey()) return;
    const std::string screen = Joined(box);
    if (screen != last_screen_) {
      last_screen_ = screen;
      still_since_ = MonotonicMicros();
      answered_ = false;
    }
    const platform::VideoState& video = platform::Video();
    const std::string& at_cursor = box[std::clamp(video.cursor_row + 1 - kBoxTop, 0, kBoxBottom - kBoxTop)];
    if (!answered_ && at_cursor.find("Press any key to continue") != std::string::npos) {
      prompts_.push_back(screen);
      answered_ = true;
      platform::Keyboard().Store(kEnterKey);
      return;
    }
    if (MonotonicMicros() - still_since_ > 60'000'000) {
      ++escapes_;
      still_since_ = MonotonicMicros();
      platform::Keyboard().Store(kEscKey);
    }
  }

  std::vector<std::string> prompts_;
  std::set<std::pair<unsigned, unsigned>> unread_undo_;
  std::string last_screen_;
  std::int64_t still_since_ = 0;
  bool answered_ = false;
  int escapes_ = 0;
  bool undo_announced_ = false;
};

// The records of a Flex-file as the program reads them, and how many of
// them were bad.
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
    read.records.emplace_back(address, Bytes(record.element.Data().begin(), record.element.Data().end()));
  }
  return read;
}

void WriteRecords(const std::string& path, const std::vector<std::pair<sim::ElementAddress, Bytes>>& records) {
  platform::TextWriter file;
  ASSERT_TRUE(file.Create(path).Ok()) << path;
  ASSERT_TRUE(WriteFlexHeader(file, "Soak run").Ok());
  for (const auto& [address, data] : records) {
    radio::EepromElement element;
    element.SetData(data);
    const FlexRecord record = FlexRecord::Of(address.id, static_cast<radio::ElementArea>(address.area),
                                             address.record, element);
    ASSERT_TRUE(WriteFlexRecord(file, record, FlexLayout::kRangeSave).Ok());
  }
  ASSERT_TRUE(file.Close().Ok());
}

// The soak's radio: elements of every area, some with several records, of
// lengths from 1 to 40 bytes. Element 12 is left out: its write has no
// read-back, so nothing could tell a garbled write from a good one.
Image SoakRadio() {
  Image radio;
  for (std::uint8_t id = 20; id < 52; ++id) {
    const auto area = static_cast<sim::Area>(id % 3);
    const int records = id % 4 == 0 ? 3 : 1;
    for (int record = 1; record <= records; ++record) {
      const std::size_t length = 1 + (id * 7u + static_cast<unsigned>(record)) % 40;
      Bytes data(length);
      for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(id + i * 3);
      radio[{id, area, static_cast<std::uint8_t>(record)}] = data;
    }
  }
  return radio;
}

// How the line behaves in one run.
struct RunFaults {
  const char* name;
  int garble_ppm;
  int mute_ppm;
  int flip_ppm;
};
constexpr RunFaults kClean{"clean", 0, 0, 0};
constexpr RunFaults kLight{"light", 300, 100, 300};
constexpr RunFaults kHeavy{"heavy", 2000, 300, 1000};
// One run in ten hangs up somewhere in its first few hundred bytes.
constexpr int kHangUpPercent = 10;
constexpr int kHangUpWithinBytes = 400;

struct SoakFigures {
  int succeeded = 0;
  int failed = 0;
  int hung_up = 0;
  int escapes = 0;
  int restores = 0;
  int undo_records = 0;
  int unread_undo = 0;  // elements changed without an undo record, each named on the screen
  int success_without_undo = 0;  // of those, in runs that said they succeeded
  std::map<std::string, int> messages;  // the failure messages, by their first line
  sim::LineFaultCounts faults;
  // Bytes of the radio or of an undo record that are not what they must be.
  int lost_bytes = 0;
};

// Counts the bytes that differ (a length that differs counts whole) and
// fails with what they were.
void ExpectSame(const Bytes& actual, const Bytes& expected, const std::string& what, SoakFigures& figures) {
  if (actual == expected) return;
  int differing = static_cast<int>(std::max(actual.size(), expected.size()));
  if (actual.size() == expected.size()) {
    differing = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) differing += actual[i] != expected[i];
  }
  figures.lost_bytes += differing;
  ADD_FAILURE() << what << "\n  is:        " << Hex(actual) << "\n  should be: " << Hex(expected);
}

class FlexSoak : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    platform::SetHost(&technician_);
    util::Settings().SaverDelay = 0;
    util::Settings().ClockOn = false;
    // 500 runs of a few virtual seconds each.
    virtual_.SetLimits({.virtual_seconds = 200'000, .waits = 50'000'000, .calls_between_waits = 2'000'000});
    directory_ = std::make_unique<test_support::ScratchDirectory>();
    old_directory_ = fs::current_path();
    fs::current_path(directory_->Dir());
  }
  void TearDown() override {
    BoxFixture::TearDown();
    fs::current_path(old_directory_);
    directory_.reset();
  }

  // The box, with the radio as it stands, behind a line of these faults;
  // a box that hung up is started again first.
  void BoxOnLine(const RunFaults& faults, std::uint32_t seed, int hangup_after_bytes) {
    sim::Scenario scenario;
    if (sim_) scenario = sim_->CurrentScenario();
    scenario.radio_on = true;
    scenario.noise.seed = seed;
    scenario.noise.garble_ppm = faults.garble_ppm;
    scenario.noise.mute_ppm = faults.mute_ppm;
    scenario.noise.flip_ppm = faults.flip_ppm;
    scenario.noise.counts = counts_;
    scenario.hangup_after_bytes = -1;
    if (!sim_ || boxlink::LinkPort() == nullptr || boxlink::LinkPort()->LineLost()) {
      const Image radio = sim_ ? Radio() : SoakRadio();
      boxlink::CloseLinkPort();
      StartSimulatorOnly(scenario);
      SetRadio(radio);
      ASSERT_TRUE(boxlink::OpenComPort(1, sim_->SlavePath()));
    }
    // Counted from the bytes the box has heard so far.
    if (hangup_after_bytes > 0) {
      scenario.hangup_after_bytes =
          static_cast<int>(sim_->Log().Count(sim::Direction::kPcToBox)) + hangup_after_bytes;
    }
    sim_->SetScenario(scenario);
  }

  Image Radio() const {
    Image radio;
    for (const sim::EepromRecord& record : sim_->Eeprom()) radio[record.address] = record.data;
    return radio;
  }
  void SetRadio(const Image& radio) {
    std::vector<sim::EepromRecord> records;
    for (const auto& [address, data] : radio) records.push_back({address, data});
    sim_->SetEeprom(records);
  }

  // One run with undo, as Ctrl+Enter starts it; true when it says it
  // succeeded.
  bool FlexWithUndo(const std::string& path) {
    technician_.NewRun();
    MakeUndo() = true;
    const int depth = ui::ScreenDepth();
    const bool flexed = FlexRadio(path, Display::kOn);
    EXPECT_EQ(ui::ScreenDepth(), depth);
    platform::Keyboard().Clear();
    return flexed;
  }

  TechnicianHost technician_{BaseHost()};
  std::shared_ptr<sim::LineFaultCounts> counts_ = std::make_shared<sim::LineFaultCounts>();
  std::unique_ptr<test_support::ScratchDirectory> directory_;
  fs::path old_directory_;
};

// A file of one to eight distinct elements with new contents of their
// lengths.
std::vector<std::pair<sim::ElementAddress, Bytes>> RandomFile(const Image& radio, std::mt19937& random) {
  std::vector<sim::ElementAddress> chosen;
  for (const auto& [address, data] : radio) chosen.push_back(address);
  std::shuffle(chosen.begin(), chosen.end(), random);
  chosen.resize(1 + random() % 8);
  std::vector<std::pair<sim::ElementAddress, Bytes>> file;
  for (const sim::ElementAddress& address : chosen) {
    Bytes data(radio.at(address).size());
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(random());
    file.emplace_back(address, data);
  }
  return file;
}

// One run as the soak saw it.
struct SoakRun {
  std::vector<std::pair<sim::ElementAddress, Bytes>> file;
  Image before;
  Image after;
  bool flexed = false;
  FileRecords undo;  // empty when the run made none
};

// The undo files of a group of runs and what they must restore.
struct SoakGroup {
  Image before;
  std::vector<std::string> undo_files;
  // Elements a run of the group changed without an undo record.
  std::set<sim::ElementAddress> uncovered;
};

class FlexSoakRuns : public FlexSoak {
 protected:
  // The run said what became of it: a success holds the file, a failure
  // says why.
  void CheckOutcome(const SoakRun& run) {
    ASSERT_FALSE(technician_.prompts().empty()) << "the run ended without a word";
    const std::string& said = technician_.prompts().back();
    if (run.flexed) {
      ++figures_.succeeded;
      EXPECT_NE(said.find("Operation compleeted succesfully !"), std::string::npos) << said;
      for (const auto& [address, data] : run.file) {
        ExpectSame(run.after.at(address), data, "a success without the file: " + Describe(address), figures_);
      }
      return;
    }
    ++figures_.failed;
    const bool named = said.find("Operation failed !") != std::string::npos ||
                       said.find("VEXO doesn't respond") != std::string::npos ||
                       said.find("Can't turn radio on") != std::string::npos;
    EXPECT_TRUE(named) << "a failure without its message: " << said;
    ++figures_.messages[Reason(said)];
  }

  // Every undo record holds the element's contents before the run; nothing
  // changed outside the file, nor without its undo record unless the screen
  // named the undo read that failed.
  void CheckUndo(const SoakRun& run, SoakGroup& group) {
    std::set<sim::ElementAddress> covered;
    for (const auto& [address, data] : run.undo.records) {
      ++figures_.undo_records;
      covered.insert(address);
      ASSERT_TRUE(run.before.contains(address)) << Describe(address);
      ExpectSame(data, run.before.at(address), "undo record of " + Describe(address), figures_);
    }
    std::set<sim::ElementAddress> in_file;
    for (const auto& [address, data] : run.file) in_file.insert(address);
    EXPECT_EQ(run.after.size(), run.before.size());
    for (const auto& [address, data] : run.after) {
      const Bytes& old = run.before.at(address);
      if (old == data) continue;
      if (!in_file.contains(address)) {
        ExpectSame(data, old, "changed outside the file: " + Describe(address), figures_);
      }
      if (covered.contains(address)) continue;
      if (!technician_.unread_undo().contains({AddressValue(address), address.record})) {
        ExpectSame(data, old, "changed without an undo record: " + Describe(address), figures_);
      }
      ++figures_.unread_undo;
      if (run.flexed) ++figures_.success_without_undo;
      group.uncovered.insert(address);
    }
  }

  // The undo files of the group flexed in reverse order on a clean line give
  // every element they cover the contents it had before the group; the rest
  // stays as the group left it.
  void Restore(const SoakGroup& group) {
    ASSERT_NO_FATAL_FAILURE(BoxOnLine(kClean, 0, -1));
    Image expected = Radio();
    for (auto undo_file = group.undo_files.rbegin(); undo_file != group.undo_files.rend(); ++undo_file) {
      for (const auto& [address, data] : ReadRecords(*undo_file).records) expected[address] = data;
      technician_.NewRun();
      MakeUndo() = false;
      EXPECT_TRUE(FlexRadio(*undo_file, Display::kOn)) << *undo_file << ": " << Joined(BoxText());
      ++figures_.restores;
    }
    const Image restored = Radio();
    for (const auto& [address, data] : expected) {
      ExpectSame(restored.at(address), data, "after the undo files: " + Describe(address), figures_);
    }
    for (const std::string& undo_file : group.undo_files) {
      for (const auto& [address, data] : ReadRecords(undo_file).records) {
        if (group.uncovered.contains(address)) continue;
        ExpectSame(restored.at(address), group.before.at(address),
                   "not back as before the group: " + Describe(address), figures_);
      }
    }
  }

  void Print() const {
    const sim::LineFaultCounts& faults = *counts_;
    std::printf("soak: %d runs, %d succeeded, %d failed with a message, %d hung up, %d Esc pressed\n",
                kRuns, figures_.succeeded, figures_.failed, figures_.hung_up, figures_.escapes);
    std::printf("soak: faults made: to the box %lld garbled, %lld lost, %lld flipped; "
                "to the PC %lld garbled, %lld lost, %lld flipped (%lld in all)\n",
                static_cast<long long>(faults.garbled_to_box), static_cast<long long>(faults.muted_to_box),
                static_cast<long long>(faults.flipped_to_box), static_cast<long long>(faults.garbled_to_pc),
                static_cast<long long>(faults.muted_to_pc), static_cast<long long>(faults.flipped_to_pc),
                static_cast<long long>(faults.Total()));
    std::printf("soak: %d undo records checked, %d undo files flexed back; %d elements changed "
                "with their undo read named as failed, %d of them in runs that succeeded\n",
                figures_.undo_records, figures_.restores, figures_.unread_undo, figures_.success_without_undo);
    std::printf("soak: bytes lost: %d\n", figures_.lost_bytes);
    for (const auto& [message, count] : figures_.messages) std::printf("soak: %4d x %s\n", count, message.c_str());
  }

  SoakFigures figures_;
};

TEST_F(FlexSoakRuns, FiveHundredRunsWithUndoOnANoisyLineLoseNothing) {
  std::mt19937 random(kSeed);
  auto below = [&random](unsigned limit) { return static_cast<int>(random() % limit); };
  SoakGroup group;
  for (int run_number = 1; run_number <= kRuns; ++run_number) {
    const int kind = below(10);
    const RunFaults& faults = kind < 4 ? kClean : kind < 8 ? kLight : kHeavy;
    const int hangup_after = below(100) < kHangUpPercent ? 1 + below(kHangUpWithinBytes) : -1;
    ASSERT_NO_FATAL_FAILURE(BoxOnLine(faults, kSeed + static_cast<std::uint32_t>(run_number), hangup_after));
    SCOPED_TRACE("run " + std::to_string(run_number) + ", " + faults.name +
                 (hangup_after > 0 ? ", hang-up after " + std::to_string(hangup_after) : ""));

    SoakRun run;
    run.before = Radio();
    if (group.undo_files.empty()) group.before = run.before;
    run.file = RandomFile(run.before, random);
    char name[16];
    std::snprintf(name, sizeof name, "R%04d.FLX", run_number);
    const std::string path = directory_->Path(name);
    ASSERT_NO_FATAL_FAILURE(WriteRecords(path, run.file));
    const std::string undo_before = directory_->Read(std::string(kUndoFileName));
    run.flexed = FlexWithUndo(path);
    run.after = Radio();
    figures_.hung_up += boxlink::LinkPort() != nullptr && boxlink::LinkPort()->LineLost();
    figures_.escapes += technician_.escapes();
    ASSERT_NO_FATAL_FAILURE(CheckOutcome(run));

    // undo.flx is made anew once the radio is on, of whole records only; a
    // run that ended before leaves the last one as it was.
    if (technician_.undo_announced()) {
      run.undo = ReadRecords(std::string(kUndoFileName));
      ASSERT_TRUE(run.undo.opened) << "no undo file";
      EXPECT_EQ(run.undo.format_errors, 0);
    } else {
      EXPECT_EQ(directory_->Read(std::string(kUndoFileName)), undo_before);
    }
    ASSERT_NO_FATAL_FAILURE(CheckUndo(run, group));
    if (!run.undo.records.empty()) {
      std::snprintf(name, sizeof name, "U%04d.FLX", run_number);
      fs::copy_file(kUndoFileName, name, fs::copy_options::overwrite_existing);
      group.undo_files.push_back(name);
    }
    if (run_number % kGroup == 0 || run_number == kRuns) {
      ASSERT_NO_FATAL_FAILURE(Restore(group));
      group = SoakGroup{};
    }
  }

  Print();
  EXPECT_EQ(figures_.succeeded + figures_.failed, kRuns);
  EXPECT_EQ(figures_.lost_bytes, 0);
  // The soak must have met every kind of fault to prove anything.
  EXPECT_GT(figures_.hung_up, 10);
  EXPECT_GT(counts_->Total(), 100);
}

}  // namespace
}  // namespace flex
