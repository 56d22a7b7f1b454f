// The flexing, locking and saving runs on a box session of their own,
// against the simulated box on virtual time, with an observer that records
// what they report: the texts and undo notices every screen shows, where the
// records begin, each record's outcome, the save's questions and closing
// line, and the report at the end. No program-wide port is open, so a run
// that reached for one would fail its case.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "flex/eeprom_to_file.h"
#include "flex/flex_radio.h"
#include "flex/lock_radio.h"
#include "support/file_size_limit.h"
#include "support/flex_records.h"
#include "support/scratch_directory.h"

namespace flex {
namespace {

namespace fs = std::filesystem;
using linktest::Bytes;
using Kind = RecordOutcome::Kind;

const fs::path kDataDirectory = fs::path(VEXO_SOURCE_DIR) / "data";
constexpr std::uint8_t kRefused = 0xF2;

std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::kWritten: return "written";
    case Kind::kFormatError: return "format error";
    case Kind::kBoxError: return "box error";
    case Kind::kUndoUnread: return "undo unread";
    case Kind::kUndoNotWritten: return "undo not written";
  }
  return "?";
}

// Everything a run reports, one string each, in its order.
class Recorder : public FlexObserver {
 public:
  void Text(std::string_view text) override { told.push_back("text " + std::string(text)); }
  void Line(std::string_view text) override { told.push_back("line " + std::string(text)); }
  void LineApart(std::string_view text) override { told.push_back("apart " + std::string(text)); }
  void RecordsBegin() override { told.push_back("records begin"); }
  void Record(const RecordOutcome& outcome) override {
    std::string line = KindName(outcome.kind) + " " + std::to_string(outcome.place) + " loc " +
                       std::to_string(outcome.address) + "/" + std::to_string(outcome.record);
    if (!outcome.reason.empty()) line += ": " + outcome.reason;
    told.push_back(line);
  }
  std::vector<std::string> told;
};

std::string Summary(const FlexReport& report) {
  static const char* const kStages[] = {"radio not on", "file not opened", "flexed"};
  static const char* const kUndo[] = {"not asked", "made", "undo flexed", "not created"};
  std::string text = kStages[static_cast<int>(report.stage)];
  if (!report.reason.empty()) text += " (" + report.reason + ")";
  text += ", undo " + std::string(kUndo[static_cast<int>(report.undo)]);
  text += ", " + std::to_string(report.written) + " written, " +
          std::to_string(report.format_errors) + " format, " + std::to_string(report.box_errors) +
          " box";
  if (report.halted) text += ", halted";
  if (report.Succeeded()) text += ", succeeded";
  return text;
}

sim::Scenario RadioOn() {
  sim::Scenario scenario;
  scenario.radio_on = true;
  return scenario;
}

// A radio that three presses of the power key would take: it stays off.
sim::Scenario NeverOn() {
  sim::Scenario scenario;
  scenario.radio_on = false;
  scenario.presses_to_power_on = 3;
  return scenario;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The runs on a port of the case's own, in a current directory of its own
// for undo.flx.
class RunTest : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    old_directory_ = fs::current_path();
    fs::current_path(directory_.Dir());
  }
  void TearDown() override {
    port_.Close();
    fs::current_path(old_directory_);
    BoxFixture::TearDown();
  }

  void StartRadio(sim::Scenario scenario) {
    port_.Close();
    StartSimulatorOnly(scenario);
    ASSERT_TRUE(sim_->LoadEeprom((kDataDirectory / "sim" / "sample_radio.flx").string()))
        << sim_->ErrorText();
    sim_->SetElement({0x2A, sim::Area::kMap1, 1}, {0x01, 0x02, 0x03});
    sim_->SetElement({0x30, sim::Area::kMap2, 2}, {0x21});
    ASSERT_TRUE(port_.Open(sim_->SlavePath(), {})) << port_.StatusText();
    session_ = boxlink::BoxSession(&port_);
  }
  std::size_t Writes() const {
    std::size_t writes = 0;
    for (const Bytes& content : RequestContents()) writes += content.at(0) == 0xD8;
    return writes;
  }

  test_support::ScratchDirectory directory_;
  fs::path old_directory_;
  platform::SerialPort port_;
  boxlink::BoxSession session_;
};

TEST_F(RunTest, FlexingReportsWhatItsScreensShowAndHowItEnded) {
  const sim::Scenario on = RadioOn();
  const std::string two = "#2A:01/03\r\nA1 A2 A3\r\n#0230:02/01\r\nC1\r\n";
  sim::Scenario refused_2a = on;
  refused_2a.write_answer = kRefused;
  refused_2a.answer_element = 0x2A;
  sim::Scenario unreadable_30 = on;
  unreadable_30.read_answer = kRefused;
  unreadable_30.answer_element = 0x30;
  const sim::Scenario never_on = NeverOn();
  struct Case {
    const char* name;
    sim::Scenario scenario;
    std::string file_name;
    std::string text;  // empty: no file
    bool make_undo;
    enum { kDiskRoomy, kUndoDirectoryInTheWay, kDiskFullAfterHeader } disk;
    std::vector<std::string> told;
    std::string report;
    std::size_t writes;
  };
  const Case cases[] = {
      {"two records",
       on,
       "TWO.FLX",
       two,
       false,
       Case::kDiskRoomy,
       {"records begin", "written 1 loc 42/1", "written 2 loc 560/2"},
       "flexed, undo not asked, 2 written, 0 format, 0 box, succeeded",
       2},
      {"two records with undo",
       on,
       "TWO.FLX",
       two,
       true,
       Case::kDiskRoomy,
       {"line Undo-file will be created...", "records begin", "written 1 loc 42/1",
        "written 2 loc 560/2"},
       "flexed, undo made, 2 written, 0 format, 0 box, succeeded",
       2},
      {"a bad record between good ones",
       on,
       "BAD.FLX",
       "#2A:01/03\r\nA1 A2 A3\r\n#2B/0\r\n#0230:02/01\r\nC1\r\n",
       false,
       Case::kDiskRoomy,
       {"records begin", "written 1 loc 42/1", "format error 2 loc 0/0: format error",
        "written 3 loc 560/2"},
       "flexed, undo not asked, 2 written, 1 format, 0 box",
       2},
      {"a refused write",
       refused_2a,
       "TWO.FLX",
       two,
       false,
       Case::kDiskRoomy,
       {"records begin", "box error 1 loc 42/1: Can't store EEPROM element, Access deneid",
        "written 2 loc 560/2"},
       "flexed, undo not asked, 1 written, 0 format, 1 box",
       2},
      {"an undo element that cannot be read",
       unreadable_30,
       "TWO.FLX",
       two,
       true,
       Case::kDiskRoomy,
       {"line Undo-file will be created...", "records begin", "written 1 loc 42/1",
        "line Can't read undo element 560 rec. 2",
        "line Not written without its undo record (Operation halted)",
        "undo unread 2 loc 560/2: Can't read EEPROM element, Access deneid"},
       "flexed, undo made, 1 written, 0 format, 0 box, halted",
       1},
      {"an undo file that cannot be created",
       on,
       "TWO.FLX",
       two,
       true,
       Case::kUndoDirectoryInTheWay,
       {"line Undo-file will be created...", "line Can't create undo file",
        "line Nothing is written without it (Operation halted)"},
       "flexed, undo not created, 0 written, 0 format, 0 box, halted",
       0},
      {"an undo record that cannot be written",
       on,
       "TWO.FLX",
       two,
       true,
       Case::kDiskFullAfterHeader,
       {"line Undo-file will be created...", "records begin",
        "apart Can't write undo file: File too large",
        "undo not written 1 loc 42/1: File too large"},
       "flexed, undo made, 0 written, 0 format, 0 box, halted",
       0},
      {"the undo file flexed back",
       on,
       "UNDO.FLX",
       two,
       true,
       Case::kDiskRoomy,
       {"records begin", "written 1 loc 42/1", "written 2 loc 560/2"},
       "flexed, undo undo flexed, 2 written, 0 format, 0 box, succeeded",
       2},
      {"comments only",
       on,
       "NONE.FLX",
       "$ nothing here\r\n",
       false,
       Case::kDiskRoomy,
       {"records begin"},
       "flexed, undo not asked, 0 written, 0 format, 0 box",
       0},
      {"no such file",
       on,
       "MISSING.FLX",
       "",
       true,
       Case::kDiskRoomy,
       {},
       "file not opened (No such file or directory), undo not asked, 0 written, 0 format, 0 box",
       0},
      {"a radio that does not come on",
       never_on,
       "TWO.FLX",
       two,
       true,
       Case::kDiskRoomy,
       {"text Turning on the radio..."},
       "radio not on (Can't turn radio on, check connections), undo not asked, 0 written, 0 "
       "format, 0 box",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio(c.scenario);
    const std::string path =
        c.text.empty() ? directory_.Path(c.file_name) : directory_.Write(c.file_name, c.text);
    if (c.disk == Case::kUndoDirectoryInTheWay) fs::create_directory(kUndoFileName);
    FlexOptions options;
    options.make_undo = c.make_undo;
    Recorder recorder;
    FlexReport report;
    {
      std::optional<test_support::FileSizeLimit> disk;
      // Room for the undo file's first line and a few bytes of a record.
      if (c.disk == Case::kDiskFullAfterHeader) disk.emplace(path.size() + 30);
      report = FlexRadio(session_, path, options, recorder);
    }
    EXPECT_EQ(Joined(recorder.told), Joined(c.told));
    EXPECT_EQ(Summary(report), c.report);
    EXPECT_EQ(Writes(), c.writes);
    fs::remove_all(kUndoFileName);
  }
}

// The stop is asked after every element, and the element in flight is
// finished: the run ends between two elements with each of them whole.
TEST_F(RunTest, AStopEndsTheFlexingAfterTheElementInFlight) {
  const std::string path = directory_.Write(
      "THREE.FLX", "#2A:01/03\r\nA1 A2 A3\r\n#0230:02/01\r\nC1\r\n#2A:01/01\r\n07\r\n");
  for (int stop_after : {1, 2}) {
    SCOPED_TRACE(stop_after);
    StartRadio(RadioOn());
    int asked = 0;
    FlexOptions options;
    options.make_undo = true;
    options.stop_requested = [&asked, stop_after] { return ++asked == stop_after; };
    Recorder recorder;
    const FlexReport report = FlexRadio(session_, path, options, recorder);
    EXPECT_EQ(asked, stop_after);
    EXPECT_TRUE(report.stopped && report.halted && !report.Succeeded());
    EXPECT_EQ(report.written, stop_after);
    EXPECT_EQ(Writes(), static_cast<std::size_t>(stop_after));
    EXPECT_EQ(recorder.told.size(), 2u + static_cast<std::size_t>(stop_after));
  }
}

TEST_F(RunTest, LockingReportsEveryLineOfItsWindowAndNothingElseOfTheFlexing) {
  const sim::ElementAddress identification{108, sim::Area::kMap1, 1};
  const sim::Scenario on = RadioOn();
  sim::Scenario off;
  off.radio_on = false;
  off.power_on_delay_ms = 0;
  const sim::Scenario never_on = NeverOn();
  struct Case {
    const char* name;
    sim::Scenario scenario;
    Bytes identification;  // empty: the radio has none
    bool make_undo;
    std::string lock_file;  // in the data directory
    std::vector<std::string> told;
    LockResult result;
    std::size_t writes;
  };
  const Bytes sarvel(kOperatorIdentification.begin(), kOperatorIdentification.end());
  Bytes other = sarvel;
  other[0] ^= 1;
  const std::string lock = "LOCKTK.FIX";
  const std::vector<std::string> locked = {"line ", "text Flexing Lock-data to radio...",
                                           "line Done!", "line "};
  const Case cases[] = {
      {"the sample radio", on, sarvel, false, lock, locked, LockResult::kLocked, 2},
      {"switched on first",
       off,
       sarvel,
       false,
       lock,
       {"text Turning on the radio...", "line ", "text Flexing Lock-data to radio...", "line Done!",
        "line "},
       LockResult::kLocked,
       2},
      {"with undo",
       on,
       sarvel,
       true,
       lock,
       {"line ", "text Flexing Lock-data to radio...", "line Undo-file will be created...",
        "line Done!", "line "},
       LockResult::kLocked,
       2},
      {"another operator's radio",
       on,
       other,
       true,
       lock,
       {"line ", "line This radio can't be locked, it's not a Sarvel radio."},
       LockResult::kNotSarvel,
       0},
      {"no identification",
       on,
       {},
       false,
       lock,
       {"line ", "line No response from VEXO, check connections."},
       LockResult::kNoResponse,
       0},
      {"no lock file",
       on,
       sarvel,
       false,
       "NOLOCK.FIX",
       {"line ", "text Flexing Lock-data to radio...", "line Failed!, Try again", "line "},
       LockResult::kFailed,
       0},
      {"a radio that does not come on",
       never_on,
       sarvel,
       false,
       lock,
       {"text Turning on the radio...", "line Can't turn radio on, check connections"},
       LockResult::kRadioNotOn,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio(c.scenario);
    if (c.identification.empty()) {
      sim_->RemoveElement(identification);
    } else {
      sim_->SetElement(identification, c.identification);
    }
    LockOptions options;
    options.lock_path = (kDataDirectory / c.lock_file).string();
    options.flex.make_undo = c.make_undo;
    Recorder recorder;
    EXPECT_EQ(LockRadio(session_, options, recorder), c.result);
    EXPECT_EQ(Joined(recorder.told), Joined(c.told));
    EXPECT_EQ(Writes(), c.writes);
    EXPECT_EQ(fs::exists(kUndoFileName), c.make_undo && c.result == LockResult::kLocked);
    fs::remove_all(kUndoFileName);
  }
}

// The save's questions answered as the case says, and all it reports.
class SaveRecorder : public SaveObserver {
 public:
  explicit SaveRecorder(SaveMode answer) : answer_(answer) {}
  void Line(std::string_view text) override { told.push_back("line " + std::string(text)); }
  SaveMode AskReplaceOrAdd(std::string_view file_name) override {
    told.push_back("asked " + std::string(file_name));
    return answer_;
  }
  void Writing() override { told.push_back("writing"); }
  std::string AskInfoLine() override {
    told.push_back("info line");
    return "Saved here";
  }
  void Outcome(bool succeeded, std::string_view text) override {
    told.push_back((succeeded ? "done" : "failed") + std::string(text));
  }
  std::vector<std::string> told;

 private:
  SaveMode answer_;
};

TEST_F(RunTest, SavingAsksWhatTheDialogAsksAndSaysHowTheFileEnded) {
  const std::string old_file = "$Old one\r\n#0101:01/01\r\n77 \r\n";
  const std::string element_record = "#002A:01/03\r\n01 02 03 ";
  struct Case {
    const char* name;
    std::string name_typed;
    std::string existing;  // empty: no file of that name
    SaveMode answer;
    bool range;
    std::vector<std::string> told;
    SaveResult result;
    std::string file;  // what the file holds after
  };
  const Case cases[] = {
      {"an element into a new file",
       "NEW",
       "",
       SaveMode::kCancelled,
       false,
       {"writing", "info line", "done Done! (3 Bytes written to file NEW)"},
       SaveResult::kNewFile,
       test_support::FlexHeaderText("Saved here") + element_record},
      {"added to a file that exists",
       "OLD",
       old_file,
       SaveMode::kAppend,
       false,
       {"asked OLD.FLX", "writing", "done Done! (3 Bytes written to file OLD)"},
       SaveResult::kNoNewFile,
       old_file + "\r\n" + element_record},
      {"replacing a file that exists",
       "OLD",
       old_file,
       SaveMode::kNewFile,
       false,
       {"asked OLD.FLX", "writing", "info line", "done Done! (3 Bytes written to file OLD)"},
       SaveResult::kNewFile,
       test_support::FlexHeaderText("Saved here") + element_record},
      {"a file that exists left alone",
       "OLD",
       old_file,
       SaveMode::kCancelled,
       false,
       {"asked OLD.FLX"},
       SaveResult::kCancelled,
       old_file},
      {"a name that leaves the data directory",
       "..",
       "",
       SaveMode::kNewFile,
       false,
       {"writing", "failed Can't create the file ...FLX !"},
       SaveResult::kNoNewFile,
       ""},
      {"a range read from the radio",
       "RANGE",
       "",
       SaveMode::kCancelled,
       true,
       {"writing", "info line", "line ", "line Loc.ID 48 1 Records",
        "done Done! (1 Records / 1 Loc. written to file RANGE)"},
       SaveResult::kNewFile,
       test_support::FlexHeaderText("Saved here") + "#0230:01/01\r\n21 \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio(RadioOn());
    // One record of element 48 in Map 2, none of 47 and 49.
    sim_->RemoveElement({0x30, sim::Area::kMap2, 2});
    sim_->SetElement({0x30, sim::Area::kMap2, 1}, {0x21});
    sim_->RemoveElement({0x2F, sim::Area::kMap2, 1});
    sim_->RemoveElement({0x31, sim::Area::kMap2, 1});
    const std::string path = directory_.Path(c.name_typed + ".FLX");
    if (!c.existing.empty()) directory_.Write(c.name_typed + ".FLX", c.existing);
    const SaveOptions options{directory_.Dir(), c.name_typed};
    SaveRecorder recorder(c.answer);
    radio::EepromElement element;
    element.SetData(Bytes{0x01, 0x02, 0x03});
    const SaveResult result =
        c.range ? SaveRangeToFile(session_, {0x2F, 0x31, radio::ElementArea::kRadioMap2}, options,
                                  recorder)
                : SaveElementToFile({element, radio::ElementArea::kRadioMap1, 0x2A, 1}, options,
                                    recorder);
    EXPECT_EQ(Joined(recorder.told), Joined(c.told));
    EXPECT_EQ(result, c.result);
    if (!c.file.empty()) {
      EXPECT_EQ(directory_.Read(c.name_typed + ".FLX"), c.file);
    }
    fs::remove(path);
  }
}

}  // namespace
}  // namespace flex
