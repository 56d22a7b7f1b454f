// F4 in the real vexoctrl against vexobox-sim holding the sample radio: the
// grid of an element of 20 bytes and its cursor, decimal 256 refused and 255
// taken, Backspace, F10 past element 255, the Alt bar, the saves into
// Flex-files that the browser then lists, F4 writing into the simulated
// radio, and a range of SIM elements.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "radio/eeprom_element.h"
#include "support/flex_records.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

using radio::ElementArea;
using test_support::DescribedRecords;
using test_support::DescribeRecord;
using test_support::ScratchDirectory;

const std::string kSampleRadio = std::string(VEXO_SOURCE_DIR) + "/data/sim/sample_radio.flx";

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The screen cell of byte i of the grid.
int CellColumn(int i) { return 11 + (i % 16) * 4; }
int CellRow(int i) { return 6 + i / 16; }

class EditorKey : public ::testing::Test {
 protected:
  // The browser on one Flex-file; the box holds the sample radio and what
  // is added to it, and saves its EEPROM at the end.
  void Open(Terminal terminal = Terminal::kXterm, const std::string& added = {}) {
    dir_.Write("ALPHA.FLX", "$Alpha radio setup\r\n#1/1\r\nFF\r\n");
    dir_.Write("radio.img", FileText(kSampleRadio) + added);
    browser_ = std::make_unique<Browser>(
        dir_.Dir(), terminal,
        std::vector<std::string>{"--radio-on", "--eeprom=" + dir_.Path("radio.img"),
                                 "--save-eeprom=" + dir_.Path("after.img")});
    ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA", kBrowserShown)) << Session().Dump();
  }
  TerminalSession& Session() { return browser_->Session(); }
  void Type(const Key& key) { ASSERT_TRUE(Session().Type(key)) << Describe(key); }
  void TypeText(std::string_view text) { ASSERT_TRUE(Session().TypeText(text)); }
  bool Shows(int row, std::string_view text) { return browser_->Shows(row, text); }
  // F4 and the answers that open one element, record 1.
  void OpenElement(char32_t area, char32_t map, std::string_view id) {
    Type(F(4));
    ASSERT_TRUE(Shows(7, "Element from Radio or SIM ? (R/S) R")) << Session().Dump();
    Type(Char(area));
    if (map != 0) Type(Char(map));
    Type(Char(U's'));
    TypeText(id);
    Type(Named(KeyName::kEnter));
    ASSERT_TRUE(Shows(11, "Record no. :1")) << Session().Dump();
    Type(Named(KeyName::kEnter));
    ASSERT_TRUE(Shows(24, " F1 Help  F4 Write to E")) << Session().Dump();
  }
  // The cursor on this byte's cell, on character `character` of its field.
  bool CursorOn(int byte, int character = 1) {
    return Session().WaitFor([&] {
      const CursorState cursor = Session().Cursor();
      return cursor.column == CellColumn(byte) + character - 1 && cursor.row == CellRow(byte);
    });
  }
  bool CellShows(int byte, std::string_view text) {
    return Session().WaitFor([&] {
      return Session().Text(CellColumn(byte), CellRow(byte), static_cast<int>(text.size())) == text;
    });
  }
  int Foreground(int byte) {
    return Session().CellAt(CellColumn(byte), CellRow(byte)).ForegroundColour();
  }
  // The save dialog of Alt+F4 or Alt+F5 for a new file.
  void SaveAs(const Key& key, int backspaces, std::string_view name, std::string_view info) {
    Type(key);
    ASSERT_TRUE(Shows(7, " File name :")) << Session().Dump();
    for (int i = 0; i < backspaces; ++i) Type(Named(KeyName::kBackspace));
    TypeText(name);
    Type(Named(KeyName::kEnter));
    ASSERT_TRUE(Shows(8, " Enter description for the new file (Info-line):")) << Session().Dump();
    TypeText(info);
    Type(Named(KeyName::kEnter));
    ASSERT_TRUE(Shows(11, " Press any key to continue...")) << Session().Dump();
    Type(Char(U' '));
    ASSERT_TRUE(Shows(24, " F1 Help  F4 Write to E")) << Session().Dump();
  }
  // After a new file the browser lists it once the editor has ended.
  void SeeListed(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      ASSERT_TRUE(Session().WaitFor(
          [&] {
            for (int row = 8; row <= 10; ++row) {
              if (Session().RowText(row).find(name) != std::string::npos) return true;
            }
            return false;
          },
          kBrowserShown))
          << name << "\n"
          << Session().Dump();
    }
  }
  // The radio's EEPROM as the box saved it at the end, in address order.
  std::vector<std::string> EndAndSaved() {
    browser_->End();
    browser_->Box().Stop();
    return Sorted(DescribedRecords(dir_.Path("after.img")));
  }
  static std::vector<std::string> Sorted(std::vector<std::string> records) {
    std::sort(records.begin(), records.end());
    return records;
  }

  ScratchDirectory dir_;
  std::unique_ptr<Browser> browser_;
};

TEST_F(EditorKey, GridOf20BytesCursorDecimalBackspaceAndF10PastElement255) {
  ASSERT_NO_FATAL_FAILURE(Open());
  TerminalSession& session = Session();
  ASSERT_NO_FATAL_FAILURE(OpenElement(U'r', U'2', "255"));
  EXPECT_NE(session.RowText(4).find("Edit Radio-EEPROM Map 2: Element ID 255 Record no.1"),
            std::string::npos);
  EXPECT_EQ(session.Text(8, 5, 66),
            "   00  01  02  03  04  05  06  07  08  09  0A  0B  0C  0D  0E  0F ");
  EXPECT_EQ(session.Text(8, 6, 65),
            "00 40  41  42  43  44  45  46  47  48  49  4A  4B  4C  4D  4E  4F");
  EXPECT_EQ(session.Text(8, 7, 20), "01 50  51  52  53   ");
  EXPECT_EQ(session.CellAt(8, 5 + 17).ForegroundColour(), 11);
  EXPECT_EQ(session.CellAt(CellColumn(0), CellRow(0)).BackgroundColour(), 9);
  EXPECT_EQ(session.CellAt(CellColumn(1), CellRow(1)).BackgroundColour(), 1);
  EXPECT_TRUE(CursorOn(0));
  EXPECT_TRUE(session.Cursor().visible);

  // Down from byte 3 to 19; from byte 4 it stays; Enter on the last byte
  // stays, on its last character.
  for (int i = 0; i < 3; ++i) Type(Named(KeyName::kEnter));
  EXPECT_TRUE(CursorOn(3));
  Type(Named(KeyName::kDown));
  EXPECT_TRUE(CursorOn(19));
  Type(Named(KeyName::kUp));
  Type(Named(KeyName::kEnter));
  EXPECT_TRUE(CursorOn(4));
  Type(Named(KeyName::kDown));
  Type(Named(KeyName::kEnd));
  EXPECT_TRUE(CursorOn(19));
  Type(Named(KeyName::kEnter));
  EXPECT_TRUE(CursorOn(19, 2));

  // Decimal: 256 is refused with a beep, 255 taken.
  Type(Named(KeyName::kHome));
  Type(F(8));
  ASSERT_TRUE(CellShows(1, "065")) << session.Dump();
  const int bells = session.Bells();
  TypeText("256");
  Type(Named(KeyName::kEnter));
  EXPECT_TRUE(CursorOn(1));
  EXPECT_TRUE(CellShows(0, "064"));
  EXPECT_TRUE(session.WaitFor([&] { return session.Bells() == bells + 1; })) << session.Bells();
  TypeText("255");
  Type(Named(KeyName::kEnter));
  EXPECT_TRUE(CursorOn(2));
  EXPECT_TRUE(CellShows(1, "255"));
  EXPECT_EQ(Foreground(1), 15);
  // Backspace on the first digit of the changed byte: its old value, and
  // the byte before.
  Type(Named(KeyName::kLeft));
  EXPECT_TRUE(CursorOn(1));
  Type(Named(KeyName::kBackspace));
  EXPECT_TRUE(CursorOn(0));
  EXPECT_TRUE(CellShows(1, "065"));
  EXPECT_EQ(Foreground(1), 7);
  EXPECT_EQ(session.Bells(), bells + 1);

  // F10 on the last record of element 255 goes on at element 0 and finds 16.
  Type(F(10));
  ASSERT_TRUE(Shows(4, "Edit Radio-EEPROM Map 2: Element ID 16 Record no.1")) << session.Dump();
  EXPECT_TRUE(CellShows(0, "160"));
  Type(Named(KeyName::kEscape));
  ASSERT_TRUE(browser_->Shows(24, " F1 Help  F4 Edit E")) << session.Dump();
  const std::vector<std::string> saved = EndAndSaved();
  EXPECT_EQ(saved, Sorted(DescribedRecords(dir_.Path("radio.img"))));
}

TEST_F(EditorKey, AltBarSavesAndF4IntoTheRadio) {
  ASSERT_NO_FATAL_FAILURE(Open(Terminal::kKitty));
  TerminalSession& session = Session();
  ASSERT_NO_FATAL_FAILURE(OpenElement(U'r', U'1', "42"));
  EXPECT_EQ(session.Text(8, 6, 21), "00 01  02  03  04  05");

  // Holding Alt shows the Alt bar; letting go brings the editor's back.
  session.TypeModifier(ModifierKey::kLeftAlt, KeyAction::kPress);
  ASSERT_TRUE(Shows(24, " Alt+F4 Write to file")) << session.Dump();
  EXPECT_NE(session.RowText(25).find("Edit the bytes. Backspace will restore old value."),
            std::string::npos);
  session.TypeModifier(ModifierKey::kLeftAlt, KeyAction::kRelease);
  ASSERT_TRUE(Shows(24, " F1 Help  F4 Write to E")) << session.Dump();

  // Alt+F4: the element as the Part's example file; Alt+F5 inverted.
  ASSERT_NO_FATAL_FAILURE(SaveAs(F(4, kAlt), 0, "elem42", "Element 42"));
  EXPECT_EQ(dir_.Read("ELEM42.FLX"),
            test_support::FlexHeaderText("Element 42") + "#002A:01/05\r\n01 02 03 04 05 ");
  ASSERT_NO_FATAL_FAILURE(SaveAs(F(5, kAlt), 2, "inv", ""));
  EXPECT_EQ(dir_.Read("ELEMINV.FLX"),
            test_support::FlexHeaderText("") + "#002A:01/05\r\nFE FD FC FB FA ");
  EXPECT_TRUE(CursorOn(0));

  // F4 writes what was typed and reads it back; then no byte is marked.
  TypeText("aa");
  Type(Named(KeyName::kEnter));
  EXPECT_TRUE(CursorOn(1));
  EXPECT_EQ(Foreground(0), 15);
  Type(F(4));
  ASSERT_TRUE(Shows(9, "Writing to EEPROM...OK !")) << session.Dump();
  EXPECT_EQ(session.CellAt(3, 11).ForegroundColour(), 4);
  Type(Char(U' '));
  ASSERT_TRUE(session.WaitFor([&] { return Foreground(0) == 7; })) << session.Dump();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Foreground(i), 7) << i;
  EXPECT_TRUE(CellShows(0, "AA"));

  Type(Named(KeyName::kEscape));
  ASSERT_NO_FATAL_FAILURE(SeeListed({"ELEM42", "ELEMINV"}));
  const std::vector<std::string> saved = EndAndSaved();
  EXPECT_NE(
      std::find(saved.begin(), saved.end(),
                DescribeRecord(0x2A, ElementArea::kRadioMap1, 1, {0xAA, 0x02, 0x03, 0x04, 0x05})),
      saved.end());
  EXPECT_EQ(
      DescribedRecords(dir_.Path("ELEM42.FLX")),
      std::vector<std::string>{DescribeRecord(0x2A, ElementArea::kRadioMap1, 1, {1, 2, 3, 4, 5})});
}

// Kitty writes the Shift key's own event and the letter a few milliseconds
// apart: the letter is still typed into the byte (C is no scan code of F9).
TEST_F(EditorKey, LettersTypedWithAHeldShiftInKittyGoIntoTheByte) {
  ASSERT_NO_FATAL_FAILURE(Open(Terminal::kKitty));
  TerminalSession& session = Session();
  ASSERT_NO_FATAL_FAILURE(OpenElement(U'r', U'1', "42"));
  struct Case {
    int byte;
    const char* typed;  // capitals, each with Shift
    milliseconds gap;
  };
  const Case cases[] = {
      {0, "CA", milliseconds(5)}, {1, "DE", milliseconds(30)}, {2, "FB", milliseconds(120)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(CursorOn(c.byte)) << session.Dump();
    for (const char* letter = c.typed; *letter != 0; ++letter) {
      ASSERT_TRUE(session.TypeEventByEvent(Char(static_cast<char32_t>(*letter), kShift), c.gap));
    }
    ASSERT_TRUE(CellShows(c.byte, c.typed)) << session.Dump();
    Type(Named(KeyName::kEnter));
  }
  Type(F(4));
  ASSERT_TRUE(Shows(9, "Writing to EEPROM...OK !")) << session.Dump();
  Type(Char(U' '));
  ASSERT_TRUE(session.WaitFor([&] { return Foreground(0) == 7; })) << session.Dump();
  Type(Named(KeyName::kEscape));
  ASSERT_TRUE(browser_->Shows(24, " F1 Help  F4 Edit E")) << session.Dump();
  const std::vector<std::string> saved = EndAndSaved();
  EXPECT_NE(
      std::find(saved.begin(), saved.end(),
                DescribeRecord(0x2A, ElementArea::kRadioMap1, 1, {0xCA, 0xDE, 0xFB, 0x04, 0x05})),
      saved.end());
}

TEST_F(EditorKey, RangeOfSimIds10To12) {
  ASSERT_NO_FATAL_FAILURE(Open(Terminal::kXterm, "#010B:01/01\r\nB1\r\n#010B:02/02\r\nB2 B3\r\n"));
  TerminalSession& session = Session();
  Type(F(4));
  ASSERT_TRUE(Shows(7, "Element from Radio or SIM ? (R/S) R")) << session.Dump();
  Type(Char(U's'));
  Type(Char(U'r'));
  ASSERT_TRUE(Shows(9, "Start ID :")) << session.Dump();
  TypeText("10");
  Type(Named(KeyName::kEnter));
  TypeText("12");
  Type(Named(KeyName::kEnter));
  ASSERT_TRUE(Shows(7, " File name :")) << session.Dump();
  TypeText("sims");
  Type(Named(KeyName::kEnter));
  ASSERT_TRUE(Shows(8, " Enter description")) << session.Dump();
  TypeText("SIM 10 to 12");
  Type(Named(KeyName::kEnter));
  ASSERT_TRUE(Shows(12, " Done! (2 Records / 1 Loc. written to file SIMS)")) << session.Dump();
  EXPECT_EQ(session.Text(4, 11, 19), "Loc.ID 11 2 Records");
  // A range save ends the editor by itself.
  Type(Char(U' '));
  ASSERT_NO_FATAL_FAILURE(SeeListed({"SIMS"}));
  EXPECT_EQ(dir_.Read("SIMS.FLX"), test_support::FlexHeaderText("SIM 10 to 12") +
                                       "#010B:01/01\r\nB1 \r\n#010B:02/02\r\nB2 B3 \r\n");
  EXPECT_EQ(DescribedRecords(dir_.Path("SIMS.FLX")),
            (std::vector<std::string>{DescribeRecord(11, ElementArea::kSim, 1, {0xB1}),
                                      DescribeRecord(11, ElementArea::kSim, 2, {0xB2, 0xB3})}));
  browser_->End();
}

}  // namespace
}  // namespace e2e
