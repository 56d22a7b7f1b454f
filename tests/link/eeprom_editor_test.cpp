// The EEPROM editor against the simulated box and the sample radio on
// virtual time, with a technician typing at every key wait: the questions,
// the grid and its cursor, the three modes, the write with its read-back,
// F10 through records and elements, the saves, and the failures, each seen
// on the screen of the key wait and in the radio afterwards.

#include "editor/eeprom_editor.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/startup.h"
#include "box_fixture.h"
#include "flex/flex_file.h"
#include "platform/dos_files.h"
#include "screens/save_screen.h"
#include "support/scratch_directory.h"
#include "support/scripted_keys.h"
#include "ui/help_viewer.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace editor {
namespace {

using linktest::Bytes;
using linktest::Hex;
using platform::BiosKey;
using test_support::BackspaceKey;
using test_support::CharKey;
using test_support::EnterKey;
using test_support::EscKey;
using test_support::ExtendedKey;
using test_support::Keys;
using test_support::ScriptedKeys;
using test_support::TextKeys;
namespace scan = platform::scan;
namespace fs = std::filesystem;

const BiosKey kF1 = ExtendedKey(scan::kF1), kF4 = ExtendedKey(scan::kF4),
              kF8 = ExtendedKey(scan::kF8), kF10 = ExtendedKey(scan::kF10),
              kAltF4 = ExtendedKey(0x6B), kAltF5 = ExtendedKey(0x6C), kAltF8 = ExtendedKey(0x6F),
              kLeft = ExtendedKey(scan::kLeft), kRight = ExtendedKey(scan::kRight),
              kUp = ExtendedKey(scan::kUp), kDown = ExtendedKey(scan::kDown),
              kEnd = ExtendedKey(scan::kEnd);

// The editor's box: columns 7 to 74, rows 4 to 23; its inside from column 8,
// row 5.
constexpr int kLeftColumn = 8, kTopRow = 5, kRightColumn = 73, kBottomRow = 22;

fs::path SampleRadio() {
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "data" / "sim" /
         "sample_radio.flx";
}

// The screen cell of byte i in the grid.
int CellColumn(int i) { return kLeftColumn + (i % 16) * 4 + 3; }
int CellRow(int i) { return kTopRow + i / 16 + 1; }

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "|";
  return text;
}

// The keys that open an element: the area's answers, single element, the
// ID, and the record (Enter keeps the 1 offered).
std::vector<BiosKey> Open(std::vector<BiosKey> area, int id,
                          std::vector<BiosKey> record = {EnterKey()}) {
  return Keys({area, {CharKey('s')}, TextKeys(std::to_string(id)), {EnterKey()}, record});
}
// The keys as steps, with an action before the last one.
std::vector<ScriptedKeys::Step> Steps(std::vector<BiosKey> keys,
                                      std::function<void()> before_last = {}) {
  std::vector<ScriptedKeys::Step> steps;
  for (const BiosKey& key : keys) steps.push_back({key, {}});
  if (!steps.empty()) steps.back().before = std::move(before_last);
  return steps;
}

const std::vector<BiosKey> kMap1{CharKey('r'), CharKey('1')};
const std::vector<BiosKey> kMap2{CharKey('r'), CharKey('2')};
const std::vector<BiosKey> kSimArea{CharKey('s')};

class EepromEditorTest : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    util::Settings().DataDir = dir_.Dir();
    util::Settings().ClockOn = false;
    screens::LastFileName().clear();
    app::InstallHelpSource();
    keys_.Install();
    sim::Scenario scenario;
    scenario.radio_on = true;
    StartSimulatorOnly(scenario);
    ASSERT_TRUE(sim_->LoadEeprom(SampleRadio().string())) << sim_->ErrorText();
    ASSERT_NO_FATAL_FAILURE(OpenPort());
  }
  void TearDown() override {
    ui::SetHelpSource({});
    BoxFixture::TearDown();
  }

  flex::SaveOutcome Edit(std::vector<ScriptedKeys::Step> steps) {
    keys_.Script(std::move(steps));
    ClearLog();
    first_request_ = sim_->Requests().size();
    const flex::SaveOutcome outcome = EditEeprom(Session());
    EXPECT_EQ(keys_.unexpected(), 0) << "a key wait too many";
    EXPECT_TRUE(keys_.ScriptDone()) << "a key wait too few";
    EXPECT_EQ(ui::ScreenDepth(), 0);
    return outcome;
  }
  flex::SaveOutcome Edit(std::vector<BiosKey> keys) { return Edit(Steps(std::move(keys))); }
  const std::vector<ScriptedKeys::Screen>& Screens() const { return keys_.screens(); }
  // The first screen (from `from` on) whose text holds `text`.
  const ScriptedKeys::Screen* ScreenWith(std::string_view text, std::size_t from = 0) const {
    for (std::size_t i = from; i < Screens().size(); ++i) {
      if (Screens()[i].Text().find(text) != std::string::npos) return &Screens()[i];
    }
    return nullptr;
  }
  // The requests of the last Edit.
  std::string Requests() const {
    const std::vector<Bytes> all = RequestContents();
    std::string text;
    for (std::size_t i = first_request_; i < all.size(); ++i) text += "[" + Hex(all[i]) + "]";
    return text;
  }
  // The first key wait of the grid: its hint is showing.
  std::size_t GridStart() const {
    for (std::size_t i = 0; i < Screens().size(); ++i) {
      if (Screens()[i].Row(25) == "Edit the bytes. Backspace will restore old value.") return i;
    }
    ADD_FAILURE() << "no grid";
    return 0;
  }
  std::vector<std::string> Inside(const ScriptedKeys::Screen& screen) const {
    return screen.Lines(kLeftColumn, kTopRow, kRightColumn, kBottomRow);
  }
  // The grid's byte texts as the screen shows them, and which are white.
  static std::string Cells(const ScriptedKeys::Screen& screen, int count, int width = 2) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += screen.Chars(CellRow(i), CellColumn(i), CellColumn(i) + width - 1) + " ";
    }
    return text;
  }
  static std::string Changed(const ScriptedKeys::Screen& screen, int count) {
    std::string marks;
    for (int i = 0; i < count; ++i) {
      marks += (screen.video.AttrAt(CellColumn(i), CellRow(i)) & 0x0F) == 15 ? '1' : '0';
    }
    return marks;
  }
  // The selected byte: the cursor's cell and character in it.
  static std::pair<int, int> Cursor(const ScriptedKeys::Screen& screen) {
    const int column = screen.video.cursor_column + 1;
    const int row = screen.video.cursor_row + 1;
    const int index = (row - kTopRow - 1) * 16 + (column - kLeftColumn - 3) / 4;
    return {index, (column - kLeftColumn - 3) % 4 + 1};
  }

  test_support::ScratchDirectory dir_;
  ScriptedKeys keys_{virtual_};
  std::size_t first_request_ = 0;
};

TEST_F(EepromEditorTest, QuestionsThenTheElementOf20BytesInTheGrid) {
  Edit(Keys({Open(kMap2, 255), {EscKey()}}));
  // At the element ID: the answers so far, the key bar and its hint.
  const ScriptedKeys::Screen& asked = Screens()[3];
  EXPECT_EQ(Joined(Inside(asked)),
            "||Element from Radio or SIM ? (R/S) R|Element from Map 1 or Map 2 ? (1/2) 2|"
            "Single element or Range of elements ? (S/R) S|Element ID :|");
  // The answers in white, the questions in light grey.
  EXPECT_EQ(asked.video.AttrAt(kLeftColumn + 34, 7), 0x1F);
  EXPECT_EQ(asked.video.AttrAt(kLeftColumn + 36, 8), 0x1F);
  EXPECT_EQ(asked.video.AttrAt(kLeftColumn, 7), 0x17);
  EXPECT_EQ(asked.Row(24), " Esc Exit");
  EXPECT_EQ(asked.Row(25), "Enter decimal value and hit enter.");
  const ScriptedKeys::Screen& record = Screens()[7];
  EXPECT_EQ(record.Chars(11, kLeftColumn, kRightColumn), "Record no. :1");
  EXPECT_EQ(record.ForegroundOf(11, kLeftColumn, kRightColumn, "1"), 15);

  const ScriptedKeys::Screen& grid = Screens()[8];
  EXPECT_EQ(grid.Chars(4, 7, 74), "\xC9" + std::string(7, '\xCD') +
                                      "Edit Radio-EEPROM Map 2: Element ID 255 Record no.1" +
                                      std::string(8, '\xCD') + "\xBB");
  EXPECT_EQ(grid.Chars(5, kLeftColumn, kRightColumn),
            "   00  01  02  03  04  05  06  07  08  09  0A  0B  0C  0D  0E  0F");
  EXPECT_EQ(grid.video.AttrAt(11, 5), 0x1B);  // light cyan on blue
  EXPECT_EQ(grid.Chars(6, kLeftColumn, kRightColumn),
            "00 40  41  42  43  44  45  46  47  48  49  4A  4B  4C  4D  4E  4F");
  EXPECT_EQ(grid.Chars(7, kLeftColumn, kRightColumn), "01 50  51  52  53");
  EXPECT_EQ(grid.Chars(22, kLeftColumn, kRightColumn), "10");
  EXPECT_EQ(grid.video.AttrAt(8, 22), 0x1B);
  // Byte 0 in the field's colours, the others light grey on blue.
  EXPECT_EQ(grid.video.AttrAt(CellColumn(0), CellRow(0)), 0x97);
  EXPECT_EQ(grid.video.AttrAt(CellColumn(19), CellRow(19)), 0x17);
  EXPECT_EQ(Cursor(grid), std::make_pair(0, 1));
  EXPECT_EQ(grid.Row(24), " F1 Help  F4 Write to E\xFD  F8 Toggle Hex/Dec  Esc Exit");
  EXPECT_EQ(grid.Row(25), "Edit the bytes. Backspace will restore old value.");
  EXPECT_EQ(Requests(), "[EC ][D9 FF 02 01 ]");
}

TEST_F(EepromEditorTest, CursorMovesByTheGridRules) {
  Edit(Keys({Open(kMap2, 255),
             {EnterKey(), EnterKey(), EnterKey(), kDown, kUp, EnterKey(), kDown, kEnd, EnterKey(),
              kRight, kLeft, kLeft, kLeft, EscKey()}}));
  const std::vector<std::pair<int, int>> expected = {
      {0, 1},  {1, 1},  {2, 1}, {3, 1},  // Enter moves on
      {19, 1},                           // Down from 3 to 19
      {3, 1},  {4, 1},                   // Up, Enter
      {4, 1},                            // Down from 4 stays
      {19, 1},                           // End
      {19, 2},                           // Enter on the last byte stays, on its last character
      {19, 2},                           // Right from the last character stays too
      {19, 1}, {18, 1},                  // Left, then Left past the first character
      {17, 1},                           // and from the first character of 18
  };
  ASSERT_EQ(Screens().size(), GridStart() + expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(Cursor(Screens()[GridStart() + i]), expected[i]) << i;
}

TEST_F(EepromEditorTest, DecimalRefuses256AndTakes255AndBackspaceRestores) {
  Edit(Keys({Open(kMap2, 255),
             {kF8},
             TextKeys("256"),
             {EnterKey()},
             TextKeys("255"),
             {EnterKey(), kLeft, BackspaceKey(), BackspaceKey(), EscKey()}}));
  const std::size_t grid = GridStart();
  EXPECT_EQ(Cells(Screens()[grid + 1], 3, 3), "064 065 066 ");
  // 2, 5, 6, Enter: a 100 Hz beep, the byte as it was, on to the next.
  const ScriptedKeys::Screen& after_256 = Screens()[grid + 5];
  EXPECT_EQ(Cells(after_256, 2, 3), "064 065 ");
  EXPECT_EQ(Cursor(after_256), std::make_pair(1, 1));
  ASSERT_EQ(BeepsHeard().size(), 1u);
  EXPECT_EQ(BeepsHeard()[0].first, 100);
  // 2, 5, 5, Enter: 255, and white as changed.
  const ScriptedKeys::Screen& after_255 = Screens()[grid + 9];
  EXPECT_EQ(Cells(after_255, 3, 3), "064 255 066 ");
  EXPECT_EQ(Changed(after_255, 3), "010");
  // Left back to it; Backspace on its first digit restores it and moves to
  // byte 0; there Backspace stays on byte 0.
  const ScriptedKeys::Screen& restored = Screens()[grid + 11];
  EXPECT_EQ(Cells(restored, 3, 3), "064 065 066 ");
  EXPECT_EQ(Changed(restored, 3), "000");
  EXPECT_EQ(Cursor(restored), std::make_pair(0, 1));
  EXPECT_EQ(Cursor(Screens()[grid + 12]), std::make_pair(0, 1));
  EXPECT_EQ(BeepsHeard().size(), 1u);
  // Esc drops what was not written.
  EXPECT_EQ(Requests(), "[EC ][D9 FF 02 01 ]");
}

TEST_F(EepromEditorTest, F4WritesAndVerifiesThenTheGridIsLightGreyAgain) {
  Edit(Keys({Open(kMap1, 42),
             TextKeys("aa"),
             {EnterKey()},
             TextKeys("b"),
             {kF4, CharKey(' '), EscKey()}}));
  const ScriptedKeys::Screen* before = ScreenWith("Writing to EEPROM");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(Joined(before->Lines(3, 8, 77, 20)),
            "|Writing to EEPROM...OK !||Press any key to continue...|");
  EXPECT_EQ(before->ForegroundOf(11, 3, 77, "Press"), 4);
  EXPECT_EQ(before->Chars(7, 2, 78).substr(0, 1), "\xC9");
  // Before the write the changed bytes were white; after it none is.
  const ScriptedKeys::Screen& typed = Screens()[Screens().size() - 3];
  EXPECT_EQ(Changed(typed, 5), "11000");
  const ScriptedKeys::Screen& written = Screens().back();
  EXPECT_EQ(Cells(written, 5), "AA B2 03 04 05 ");
  EXPECT_EQ(Changed(written, 5), "00000");
  EXPECT_EQ(sim_->Element({42, sim::Area::kMap1, 1}), (Bytes{0xAA, 0xB2, 0x03, 0x04, 0x05}));
  EXPECT_EQ(Requests(), "[EC ][D9 2A 00 01 ][EC ][D8 2A 00 01 AA B2 03 04 05 ][D9 2A 00 01 ]");
}

TEST_F(EepromEditorTest, F4WhoseReadBackDiffersShowsTheRadiosBytesAsChanged) {
  SetScenario([](sim::Scenario& scenario) { scenario.corrupt_stored_byte = 1; });
  Edit(Keys({Open(kMap1, 42), TextKeys("ff"), {EnterKey(), kF4, CharKey(' '), EscKey()}}));
  const ScriptedKeys::Screen* window = ScreenWith("Writing to EEPROM...");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Joined(window->Lines(3, 8, 77, 20)),
            "|Writing to EEPROM...Failed !|EEPROM element have not been stored correctly|"
            "Press any key to continue...|");
  // What the radio holds, marked against the reference as read at first.
  const ScriptedKeys::Screen& after = Screens().back();
  EXPECT_EQ(Cells(after, 5), "FF FD 03 04 05 ");
  EXPECT_EQ(Changed(after, 5), "11000");
  EXPECT_EQ(sim_->Element({42, sim::Area::kMap1, 1}), (Bytes{0xFF, 0xFD, 0x03, 0x04, 0x05}));
}

TEST_F(EepromEditorTest, F10GoesThroughTheRecordsAndOnToTheNextElement) {
  Edit(Keys({Open(kMap1, 60), {kF10, kF10, kF10, EscKey()}}));
  const std::size_t grid = GridStart();
  EXPECT_NE(Screens()[grid].Row(4).find("Element ID 60 Record no.1"), std::string::npos);
  EXPECT_NE(Screens()[grid + 1].Row(4).find("Element ID 60 Record no.2"), std::string::npos);
  EXPECT_EQ(Cells(Screens()[grid + 1], 8), "11 11 11 11 11 11 11 11 ");
  EXPECT_EQ(Changed(Screens()[grid + 1], 8), "00000000");
  EXPECT_NE(Screens()[grid + 2].Row(4).find("Element ID 60 Record no.3"), std::string::npos);
  // After the last record of 60, record 1 of the next element there is.
  EXPECT_NE(Screens()[grid + 3].Row(4).find("Edit Radio-EEPROM Map 1: Element ID 81 Record no.1"),
            std::string::npos);
  EXPECT_EQ(Screens()[grid + 3].Chars(5, kLeftColumn, kRightColumn).substr(0, 9), "   00  01");
  // Each step reads the record it found once more; past the last record,
  // records 1 and 2 of each ID up to the next element there is.
  std::string expected =
      "[EC ][D9 3C 00 01 ][D9 3C 00 02 ][D9 3C 00 02 ][D9 3C 00 03 ][D9 3C 00 03 ][D9 3C 00 04 ]";
  for (int id = 0x3D; id < 0x51; ++id) {
    for (int record : {1, 2}) {
      expected +=
          "[" +
          Hex({0xD9, static_cast<std::uint8_t>(id), 0x00, static_cast<std::uint8_t>(record)}) + "]";
    }
  }
  EXPECT_EQ(Requests(), expected + "[D9 51 00 01 ]");
}

TEST_F(EepromEditorTest, F10OnTheLastRecordOfElement255GoesOnAtElement0) {
  Edit(Keys({Open(kMap2, 255), {kF10, EscKey()}}));
  EXPECT_NE(Screens().back().Row(4).find("Edit Radio-EEPROM Map 2: Element ID 16 Record no.1"),
            std::string::npos);
  EXPECT_EQ(Cells(Screens().back(), 8), "A0 A1 A2 A3 A4 A5 A6 A7 ");
  // Element 0 is never asked for: after 255 comes 1.
  const std::string requests = Requests();
  EXPECT_TRUE(requests.starts_with(
      "[EC ][D9 FF 02 01 ][D9 FF 02 02 ][D9 01 02 01 ][D9 01 02 02 ][D9 02 02 01 ]"))
      << requests;
  EXPECT_TRUE(requests.ends_with("[D9 0F 02 02 ][D9 10 02 01 ]")) << requests;
}

TEST_F(EepromEditorTest, EscEndsAnF10SearchThatFindsNothingAndIsTakenWithIt) {
  sim_->SetEeprom({{{200, sim::Area::kSim, 1}, {0x01, 0x02}}});
  Edit(Steps(Keys({Open(kSimArea, 200), {kF10}}), [this] { TypeKey({0x1B, scan::kEscScan}, 40); }));
  // The search ran until the Esc came, and the editor ended with it; the
  // key is gone with the editor.
  EXPECT_GT(RequestContents().size(), 4u);
  EXPECT_FALSE(platform::Keyboard().HasKey());
}

TEST_F(EepromEditorTest, AltF4SavesTheElementAsShownAndAltF5Inverted) {
  const flex::SaveOutcome outcome = Edit(Keys({Open(kMap1, 42),
                                               {kAltF4},
                                               TextKeys("elem42"),
                                               {EnterKey()},
                                               TextKeys("Element 42"),
                                               {EnterKey(), CharKey(' ')},
                                               TextKeys("c"),
                                               {EnterKey(), kAltF5},
                                               TextKeys("\b\binv"),
                                               {EnterKey(), EnterKey(), CharKey(' '), EscKey()}}));
  EXPECT_EQ(outcome, flex::SaveOutcome::kNewFile);
  // The Part's example: the header block, #002A:01/05 and one data line
  // without a line end.
  const std::string header_end =
      "$  record format is: #<adr in hex>:<(optional)record number>/<length in hex>\r\n"
      "$                    xx xx xx xx (data in hex)\r\n\r\n";
  const std::string saved = dir_.Read("ELEM42.FLX");
  EXPECT_TRUE(saved.starts_with("$Element 42\r\n$  ")) << saved;
  EXPECT_TRUE(saved.ends_with(header_end + "#002A:01/05\r\n01 02 03 04 05 ")) << saved;
  // After typing C over byte 0 (not written): the element as shown, each
  // byte inverted.
  const std::string inverted = dir_.Read("ELEMINV.FLX");
  EXPECT_TRUE(inverted.ends_with(header_end + "#002A:01/05\r\n3E FD FC FB FA ")) << inverted;
  EXPECT_EQ(sim_->Element({42, sim::Area::kMap1, 1}), (Bytes{1, 2, 3, 4, 5}));
  // The grid is back as it was, with the cursor.
  EXPECT_EQ(Cells(Screens().back(), 5), "C1 02 03 04 05 ");
  EXPECT_FALSE(Screens().back().video.CursorHidden());
}

TEST_F(EepromEditorTest, RangeOfSimIdsIsSavedWithoutTheGrid) {
  sim_->SetElement({11, sim::Area::kSim, 1}, {0xB1});
  sim_->SetElement({11, sim::Area::kSim, 2}, {0xB2, 0xB3});
  const flex::SaveOutcome outcome = Edit(Keys({kSimArea,
                                               {CharKey('r')},
                                               TextKeys("10"),
                                               {EnterKey()},
                                               TextKeys("12"),
                                               {EnterKey()},
                                               TextKeys("sims"),
                                               {EnterKey(), EnterKey(), CharKey(' ')}}));
  EXPECT_EQ(outcome, flex::SaveOutcome::kNewFile);
  const ScriptedKeys::Screen& asked = Screens()[5];
  EXPECT_EQ(Joined(Inside(asked)),
            "||Element from Radio or SIM ? (R/S) S|Single element or Range of elements ? (S/R) R|"
            "Start ID :10|End ID :|");
  const std::string saved = dir_.Read("SIMS.FLX");
  EXPECT_TRUE(saved.ends_with("\r\n\r\n#010B:01/01\r\nB1 \r\n#010B:02/02\r\nB2 B3 \r\n")) << saved;
  EXPECT_NE(Screens().back().Text().find(" Done! (2 Records / 1 Loc. written to file SIMS)"),
            std::string::npos);
  EXPECT_EQ(Requests(),
            "[EC ][D9 0A 01 01 ][D9 0B 01 01 ][D9 0B 01 02 ][D9 0B 01 03 ][D9 0C 01 01 ]");
}

TEST_F(EepromEditorTest, NoValueOrAnUnreadableElementEndsTheEditor) {
  struct Case {
    const char* name;
    std::vector<BiosKey> keys;
  };
  const std::vector<Case> cases = {
      {"Esc at the record", Open(kMap1, 42, {EscKey()})},
      {"65536 at the element ID", Keys({kMap1, {CharKey('s')}, TextKeys("65536"), {EnterKey()}})},
      {"Esc at the start ID", Keys({kMap1, {CharKey('r'), EscKey()}})},
      {"256 at the end ID",
       Keys({kMap1, {CharKey('r')}, TextKeys("1"), {EnterKey()}, TextKeys("256"), {EnterKey()}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Edit(c.keys), flex::SaveOutcome::kNoNewFile);
    EXPECT_EQ(Requests(), "[EC ]");
  }

  // An element the radio does not have: the reason, and no error number.
  Edit(Keys({Open(kMap1, 1), {CharKey(' ')}}));
  EXPECT_EQ(
      Joined(Inside(Screens().back())),
      "Error reading EEPROM:|Can't read EEPROM element, Access deneid|Press any key to continue...|");
  EXPECT_NE(Screens().back().Row(4).find("Element ID 1 Record no.1"), std::string::npos);

  // A box that stops answering: the link's status too.
  std::vector<ScriptedKeys::Step> steps = Steps(Open(kMap1, 42), [this] {
    SetScenario([](sim::Scenario& s) { s.ack = sim::AckMode::kSilent; });
  });
  steps.push_back({CharKey(' '), {}});
  Edit(std::move(steps));
  EXPECT_EQ(Joined(Inside(Screens().back())),
            "Error reading EEPROM:|SendFrame|Error No. 2|Press any key to continue...|");
}

TEST_F(EepromEditorTest, CharacterModeKeepsControlBytesAndF1ShowsTheEditorsHelp) {
  dir_.Write("VEXOCTRL.HLP", "#5:1\r\nAbout the editor\r\n");
  sim_->SetElement({0x40, sim::Area::kMap1, 1}, {0x07, 'A', 0x33});
  Edit(Keys({Open(kMap1, 0x40),
             {kAltF8, EnterKey(), kF8, CharKey('z'), EnterKey(), kAltF8, kF1, CharKey(' '), kF4,
              CharKey(' '), EscKey()}}));
  const std::size_t grid = GridStart();
  // Characters: a control byte as "." in the grid; moving over it keeps it.
  EXPECT_EQ(Cells(Screens()[grid + 1], 3, 3), "\xFF A 3 ");
  EXPECT_EQ(Cells(Screens()[grid + 2], 3, 3), ". A 3 ");
  // F8 changes nothing visible while characters are on.
  EXPECT_EQ(Cells(Screens()[grid + 3], 3, 3), ". A 3 ");
  EXPECT_EQ(Changed(Screens()[grid + 4], 3), "010");
  // Alt+F8 off again: decimal, as F8 left hex.
  EXPECT_EQ(Cells(Screens()[grid + 6], 3, 3), "007 122 051 ");
  EXPECT_EQ(Screens()[grid + 7].Chars(5, 2, 79), "About the editor");
  EXPECT_EQ(sim_->Element({0x40, sim::Area::kMap1, 1}), (Bytes{0x07, 'z', 0x33}));
}

// A byte changes only when a key is typed into it: moving over a byte
// edited in hex, in character mode, keeps it, though every control byte
// shows there as the same character; Backspace and Del put the radio's
// byte back.
TEST_F(EepromEditorTest, CharacterModeChangesOnlyTheBytesTypedInto) {
  const platform::BiosKey kHome = ExtendedKey(scan::kHome), kDel = ExtendedKey(scan::kDelete);
  struct Case {
    const char* name;
    std::vector<BiosKey> keys;  // after the element is open, before F4
    Bytes written;
  };
  const Case cases[] = {
      {"05 moved over",
       {CharKey('0'), CharKey('5'), EnterKey(), kAltF8, kHome, EnterKey(), EnterKey()},
       {0x05, 'A', 'B'}},
      {"04 moved over with Right and Left",
       {CharKey('0'), CharKey('4'), EnterKey(), kAltF8, kLeft, kRight, kLeft},
       {0x04, 'A', 'B'}},
      {"a letter typed in hex, moved over",
       {kRight, kRight, CharKey('7'), CharKey('A'), kAltF8, kHome, kDown},
       {0x03, 'z', 'B'}},
      {"typed in character mode",
       {kAltF8, kRight, CharKey('q'), EnterKey(), CharKey('%')},
       {0x03, 'q', '%'}},
      {"Backspace puts the radio's byte back",
       {CharKey('0'), CharKey('5'), EnterKey(), kAltF8, kHome, BackspaceKey()},
       {0x03, 'A', 'B'}},
      {"Del puts the radio's byte back",
       {CharKey('0'), CharKey('5'), EnterKey(), kAltF8, kHome, kDel, EnterKey()},
       {0x03, 'A', 'B'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->SetElement({0x40, sim::Area::kMap1, 1}, {0x03, 'A', 'B'});
    Edit(Keys({Open(kMap1, 0x40), c.keys, {kF4, CharKey(' '), EscKey()}}));
    EXPECT_EQ(sim_->Element({0x40, sim::Area::kMap1, 1}), c.written);
  }
}

// An element of length 0 has nothing to edit: the grid says so, and no key
// writes or saves it (nothing was ever reported written that was not sent).
TEST_F(EepromEditorTest, AnEmptyElementIsSaidToBeEmptyAndNeverWritten) {
  sim_->SetElement({0x44, sim::Area::kMap1, 1}, {});
  const std::size_t beeps = BeepsHeard().size();
  Edit(
      Keys({Open(kMap1, 0x44), {kF4, kAltF4, kAltF5, CharKey('5'), kRight, EnterKey(), EscKey()}}));
  const std::size_t grid = GridStart();
  for (std::size_t i = grid; i < Screens().size(); ++i) {
    EXPECT_EQ(Screens()[i].Chars(CellRow(0), CellColumn(0), CellColumn(0) + 38),
              "The element is empty: no bytes to edit.")
        << i;
  }
  EXPECT_EQ(ScreenWith("Writing to EEPROM"), nullptr);
  EXPECT_EQ(BeepsHeard().size() - beeps, 3u);
  EXPECT_EQ(Requests(), "[EC ][D9 44 00 01 ]");
  EXPECT_TRUE(fs::is_empty(dir_.Dir()));

  // F10 goes on from it to the next record there is.
  sim_->SetElement({0x44, sim::Area::kMap1, 2}, {0x12});
  Edit(Keys({Open(kMap1, 0x44), {kF10, kF4, CharKey(' '), EscKey()}}));
  EXPECT_NE(Screens().back().Row(4).find("Element ID 68 Record no.2"), std::string::npos);
  EXPECT_EQ(Cells(Screens().back(), 1), "12 ");
  EXPECT_EQ(sim_->Element({0x44, sim::Area::kMap1, 1}), Bytes{});
}

}  // namespace
}  // namespace editor
