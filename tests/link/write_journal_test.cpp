// The journal of writes against the simulated box on virtual time: one line
// for every element write, whoever makes it, with the bytes the caller read
// just before, the bytes written, what the read-back found and whether the
// write was verified; and the flexing that vexo runs: the undo file where it
// is asked for, every record told with its place, and how the run ended.

#include "radio/write_journal.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "flex/flex_radio.h"
#include "radio/radio_access.h"
#include "support/scratch_directory.h"
#include "support/text_lines.h"

namespace radio {
namespace {

using linktest::Bytes;
using test_support::FileLines;
namespace fs = std::filesystem;

// Read as binary so that the CR LF of an undo file are compared as they stand.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A line without its time, which is the clock's, and the run, station and
// user, which are the process's (the run's id is the same on every line).
std::string Timeless(const std::string& line) {
  static const std::regex time(
      R"re(^\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","run":"([0-9a-f]{32})","station":"[^"]*","user":"[^"]+",)re");
  std::smatch match;
  EXPECT_TRUE(std::regex_search(line, match, time)) << line;
  if (!match.empty()) {
    EXPECT_EQ(match[1].str(), JournalRunId()) << line;
  }
  return std::regex_replace(line, time, "{");
}

EepromElement ElementOf(const Bytes& data) {
  EepromElement element;
  element.SetData(data);
  return element;
}

class WriteJournalTest : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    journal_ = scratch_.Path("state/vexoctrl/journal.jsonl");
    StartWriteJournal("vexoctrl", journal_);
  }
  void TearDown() override {
    StopWriteJournal();
    BoxFixture::TearDown();
  }

  void StartRadio(sim::Scenario scenario = {}) {
    scenario.radio_on = true;
    StartBox(scenario);
    sim_->SetElement({0x2A, sim::Area::kMap1, 1}, {0x01, 0x02, 0x03});
    sim_->SetElement({0x2A, sim::Area::kSim, 1}, {0x11, 0x12});
    sim_->SetElement({0x30, sim::Area::kMap2, 2}, {0x21});
    sim_->SetElement({0x0C, sim::Area::kMap1, 1}, {0x00, 0x00});
    sim_->SetElement({0x51, sim::Area::kMap1, 1}, {0x08, 0xC3});
  }
  // The line the journal holds for a write, without its time.
  std::string Line(std::string_view rest) const {
    return "{\"program\":\"vexoctrl\",\"port\":\"" + sim_->SlavePath() + "\",\"radio\":null," +
           std::string(rest);
  }
  std::vector<std::string> Journal() const {
    std::vector<std::string> lines;
    for (const std::string& line : FileLines(journal_)) lines.push_back(Timeless(line));
    return lines;
  }

  test_support::ScratchDirectory scratch_;
  std::string journal_;
};

TEST_F(WriteJournalTest, FlexingWithUndoJournalsTheOldTheNewAndTheReadBackOfEveryRecord) {
  StartRadio();
  const std::string path = scratch_.Write(
      "CUSTOMER.FLX", "$ three areas\r\n#2A:01/03\r\nA1 A2 A3\r\n#012A:01/02\r\nB1 B2\r\n"
                      "#0230:02/01\r\nC1\r\n");
  const std::string undo = scratch_.Path("kept/undo-1.flx");
  fs::create_directories(scratch_.Path("kept"));
  flex::FlexOptions options;
  options.make_undo = true;
  options.undo_path = undo;
  flex::FlexObserver unseen;
  ASSERT_TRUE(flex::FlexRadio(Session(), path, options, unseen).Succeeded());

  const std::string file = ",\"file\":\"" + path + "\"}";
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           Line("\"area\":0,\"element\":42,\"record\":1,\"old\":\"010203\","
                                "\"new\":\"A1A2A3\",\"read_back\":\"A1A2A3\",\"verified\":true,"
                                "\"error\":null" +
                                file),
                           Line("\"area\":1,\"element\":42,\"record\":1,\"old\":\"1112\","
                                "\"new\":\"B1B2\",\"read_back\":\"B1B2\",\"verified\":true,"
                                "\"error\":null" +
                                file),
                           Line("\"area\":2,\"element\":48,\"record\":2,\"old\":\"21\","
                                "\"new\":\"C1\",\"read_back\":\"C1\",\"verified\":true,"
                                "\"error\":null" +
                                file),
                       }));
  // The undo file where it was asked for, in the undo layout.
  EXPECT_EQ(FileText(undo), "$ Undo file for " + path +
                                "...\r\n#2A:01/03\r\n01 02 03 \r\n"
                                "#012A:01/02\r\n11 12 \r\n#0230:02/01\r\n21 \r\n");
  EXPECT_FALSE(fs::exists(flex::kUndoFileName));
}

TEST_F(WriteJournalTest, EveryWriteIsJournalledWhoeverMakesItAndHowEverItEnds) {
  struct Case {
    const char* name;
    sim::Scenario scenario;
    bool read_first;  // the caller read the element right before
    bool map1_write;  // WriteMap1Element, as clearing the fault does
    std::uint8_t id;
    Bytes data;
    bool succeeds;
    std::string expected;  // after program and port
  };
  sim::Scenario corrupt;
  corrupt.corrupt_stored_byte = 1;
  sim::Scenario refused;
  refused.write_answer = 0xF2;
  const std::vector<Case> cases = {
      {"verified, nothing read before",
       {},
       false,
       false,
       0x2A,
       {0x07, 0x08, 0x09},
       true,
       "\"area\":0,\"element\":42,\"record\":1,\"old\":null,\"new\":\"070809\","
       "\"read_back\":\"070809\",\"verified\":true,\"error\":null,\"file\":null}"},
      {"the read just before is the old contents",
       {},
       true,
       false,
       0x2A,
       {0x07, 0x08, 0x09},
       true,
       "\"area\":0,\"element\":42,\"record\":1,\"old\":\"010203\",\"new\":\"070809\","
       "\"read_back\":\"070809\",\"verified\":true,\"error\":null,\"file\":null}"},
      {"the fault cleared in Map 1",
       {},
       true,
       true,
       0x51,
       {0x00, 0x00},
       true,
       "\"area\":0,\"element\":81,\"record\":1,\"old\":\"08C3\",\"new\":\"0000\","
       "\"read_back\":\"0000\",\"verified\":true,\"error\":null,\"file\":null}"},
      {"a read-back that differs",
       corrupt,
       true,
       false,
       0x2A,
       {0x07, 0x08, 0x09},
       false,
       "\"area\":0,\"element\":42,\"record\":1,\"old\":\"010203\",\"new\":\"070809\","
       "\"read_back\":\"07F709\",\"verified\":false,"
       "\"error\":\"EEPROM element have not been stored correctly\",\"file\":null}"},
      {"refused by the radio",
       refused,
       false,
       false,
       0x2A,
       {0x07},
       false,
       "\"area\":0,\"element\":42,\"record\":1,\"old\":null,\"new\":\"07\",\"read_back\":null,"
       "\"verified\":false,\"error\":\"Can't store EEPROM element, Access deneid\",\"file\":null}"},
      {"element 12 in its short form, never read back",
       {},
       false,
       false,
       0x0C,
       {0x12, 0x34},
       true,
       "\"area\":0,\"element\":12,\"record\":1,\"old\":null,\"new\":\"1234\",\"read_back\":null,"
       "\"verified\":false,\"error\":null,\"file\":null}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio(c.scenario);
    fs::remove(journal_);
    StartWriteJournal("vexoctrl", journal_);
    EepromElement element = ElementOf(c.data);
    if (c.read_first) {
      EepromElement read;
      ASSERT_TRUE(c.map1_write ? ReadMap1Element(Session(), c.id, 1, read)
                               : ReadElement(Session(), c.id, ElementArea::kRadioMap1, 1, read));
      // A read of another element in between would leave the old contents
      // unknown; the read-back of an earlier write does not count either.
    }
    const bool written = c.map1_write
                             ? WriteMap1Element(Session(), c.id, 1, element)
                             : WriteElement(Session(), c.id, ElementArea::kRadioMap1, 1, element);
    EXPECT_EQ(written, c.succeeds);
    EXPECT_EQ(Journal(), std::vector<std::string>{Line(c.expected)});
    ClosePort();
  }
}

TEST_F(WriteJournalTest,
       OnlyAReadOfTheSameRecordOfTheSameRadioRightBeforeTheWriteIsItsOldContents) {
  StartRadio();
  EepromElement read;
  ASSERT_TRUE(ReadElement(Session(), 0x2A, ElementArea::kRadioMap1, 1, read));
  ASSERT_TRUE(ReadElement(Session(), 0x2A, ElementArea::kSim, 1, read));
  EepromElement element = ElementOf({0x05});
  EXPECT_FALSE(WriteElement(Session(), 0x2A, ElementArea::kRadioMap1, 1, element))
      << "a length the radio refuses";
  element = ElementOf({0x05, 0x06, 0x07});
  // Twice: the second write's old contents are unknown, its read-back is
  // the first write's.
  ASSERT_TRUE(WriteElement(Session(), 0x2A, ElementArea::kRadioMap1, 1, element));
  ASSERT_TRUE(WriteElement(Session(), 0x2A, ElementArea::kRadioMap1, 1, element));

  // A radio found off may be another one: what was read before is not its.
  ASSERT_TRUE(ReadElement(Session(), 0x2A, ElementArea::kRadioMap1, 1, read));
  sim_->SetRadioOn(false);
  ASSERT_TRUE(EnsureRadioOn(Session()));
  ASSERT_TRUE(WriteElement(Session(), 0x2A, ElementArea::kRadioMap1, 1, element));
  // One that stays on keeps it, as the editor reads, makes sure of the
  // radio and then writes.
  ASSERT_TRUE(ReadElement(Session(), 0x2A, ElementArea::kRadioMap1, 1, read));
  ASSERT_TRUE(EnsureRadioOn(Session()));
  ASSERT_TRUE(WriteElement(Session(), 0x2A, ElementArea::kRadioMap1, 1, element));

  const std::vector<std::string> journal = Journal();
  ASSERT_EQ(journal.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(journal[i].find("\"old\":null"), std::string::npos) << journal[i];
  }
  EXPECT_NE(journal[4].find("\"old\":\"050607\""), std::string::npos) << journal[4];
}

TEST_F(WriteJournalTest, NoJournalStartedWritesNothingAndAJournalThatCannotBeOpenedStopsNoWrite) {
  StartRadio();
  StopWriteJournal();
  EepromElement element = ElementOf({0x07, 0x08, 0x09});
  ASSERT_TRUE(WriteElement(Session(), 0x2A, ElementArea::kRadioMap1, 1, element));
  EXPECT_FALSE(fs::exists(journal_));

  // A directory of the path is a file: the journal cannot be opened.
  const std::string blocked = scratch_.Write("plain") + "/journal.jsonl";
  StartWriteJournal("vexo", blocked);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    element = ElementOf({0x07, 0x08, static_cast<std::uint8_t>(i)});
    EXPECT_TRUE(WriteElement(Session(), 0x2A, ElementArea::kRadioMap1, 1, element));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vexo: the journal of writes cannot be written (open " + blocked +
                ": Not a directory); the writes go on without it\n")
      << "said once";
  EXPECT_EQ(sim_->Element({0x2A, sim::Area::kMap1, 1}), (Bytes{0x07, 0x08, 0x02}));
}

TEST_F(WriteJournalTest, FlexingTellsEveryRecordWithItsPlaceAndHowTheRunEnded) {
  StartRadio();
  // Place 1 written, 2 bad, 3 an element the radio lacks: its old contents
  // cannot be read, so the run halts there unwritten; 4 is never reached.
  const std::string path = scratch_.Write(
      "MIXED.FLX", "#2A:01/03\r\nA1 A2 A3\r\n#2B/0\r\n#0240:01/01\r\n99\r\n#0230:02/01\r\nC1\r\n");
  struct Told : flex::FlexObserver {
    void Record(const flex::RecordOutcome& outcome) override {
      lines.push_back(std::to_string(static_cast<int>(outcome.kind)) + " place " +
                      std::to_string(outcome.place) + " loc " + std::to_string(outcome.address) +
                      " rec " + std::to_string(outcome.record) + ": " + outcome.reason);
    }
    std::vector<std::string> lines;
  } told_records;
  const std::vector<std::string>& told = told_records.lines;
  flex::FlexOptions options;
  options.make_undo = true;
  const std::string undo = scratch_.Path("mixed-undo.flx");
  options.undo_path = undo;
  flex::FlexReport report = flex::FlexRadio(Session(), path, options, told_records);
  EXPECT_FALSE(report.Succeeded());

  using Kind = flex::RecordOutcome::Kind;
  const auto kind = [](Kind k) { return std::to_string(static_cast<int>(k)); };
  EXPECT_EQ(told, (std::vector<std::string>{
                      kind(Kind::kWritten) + " place 1 loc 42 rec 1: ",
                      kind(Kind::kFormatError) + " place 2 loc 0 rec 0: format error",
                      kind(Kind::kUndoUnread) +
                          " place 3 loc 576 rec 1: Can't read EEPROM element, Access deneid",
                  }));
  EXPECT_EQ(report.stage, flex::FlexReport::Stage::kFlexed);
  EXPECT_EQ(report.undo, flex::FlexReport::Undo::kMade);
  EXPECT_EQ(report.written, 1);
  EXPECT_EQ(report.format_errors, 1);
  EXPECT_EQ(report.box_errors, 0);
  EXPECT_TRUE(report.undo_unread);
  EXPECT_TRUE(report.halted);

  // The undo file itself, flexed with that undo path: none is made of it.
  const std::string undo_before = FileText(undo);
  flex::FlexObserver unseen;
  report = flex::FlexRadio(Session(), undo, options, unseen);
  EXPECT_EQ(report.undo, flex::FlexReport::Undo::kUndoFlexed);
  EXPECT_EQ(FileText(undo), undo_before);
}

TEST_F(WriteJournalTest, ARunThatNeverGetsToTheFileSaysWhy) {
  sim::Scenario off;
  off.radio_on = false;
  off.presses_to_power_on = 3;
  StartBox(off);
  flex::FlexOptions options;
  flex::FlexObserver unseen;
  flex::FlexReport report = flex::FlexRadio(Session(), scratch_.Path("NONE.FLX"), options, unseen);
  EXPECT_FALSE(report.Succeeded());
  EXPECT_EQ(report.stage, flex::FlexReport::Stage::kRadioNotOn);
  EXPECT_EQ(report.reason, "Can't turn radio on, check connections");

  ClosePort();
  StartRadio();
  report = flex::FlexRadio(Session(), scratch_.Path("NONE.FLX"), options, unseen);
  EXPECT_FALSE(report.Succeeded());
  EXPECT_EQ(report.stage, flex::FlexReport::Stage::kFileNotOpened);
  EXPECT_EQ(report.reason, "No such file or directory");
}

}  // namespace
}  // namespace radio
