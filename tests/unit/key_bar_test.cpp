/*
 * Draws key bars with ShowKeyBar and reads the screen back to check the keys on row 24 and the
 * hint on row 25. The fixture first fills the screen with dots in an attribute no bar uses, so a
 * cell left undrawn shows up in the comparison. Expected rows are built as text, padded with
 * spaces to 80 columns and compared whole, with screen columns counted from 1 and string positions
 * from 0. Further tests compare column positions between two bars, check that a call leaves
 * window, cursor and attribute as they were, and probe where a bar stops.
 */
#include "ui/key_bar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/video.h"
#include "support/fresh_program.h"
#include "support/screen_text.h"
#include "ui/screen.h"

namespace ui {
namespace {

using platform::Video;

// The high four bits hold the background and the low four the foreground, so labels and captions
// share background 7 and differ in foreground, 4 against 0.
constexpr std::uint8_t kLabel = 0x74;    // red on light grey
constexpr std::uint8_t kCaption = 0x70;  // black on light grey
constexpr std::uint8_t kHint = 0x1F;     // white on blue

// Spaces belong to a piece as much as letters do, because a blank cell has an attribute to check
// too.
struct Piece {
  std::string text;
  std::uint8_t attribute;
};

using test_support::ScreenChars;

// The column where a text first appears on a row, from 1; 0 when absent.
int ColumnOf(int row, const std::string& text) {
  // "F5" in the Flex bar is found at index 22 and so gives column 23. The npos test has to come
  // before the cast to int.
  auto at = ScreenChars(row).find(text);
  return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

class KeyBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::FillScreen('.', 0x2A);
    // The rest of the bar's row is cleared in the foreground in force.
    SetTextAttribute(0x00);
  }
  test_support::FreshProgram fresh_program_;
};

TEST_F(KeyBarTest, EveryBarOfTheProgram) {
  struct Case {
    const char* name;
    KeyBar bar;
    std::vector<Piece> pieces;
  };
  // The arrow \x1A is a literal of its own because a hex escape runs on through hex digits and
  // would swallow the F of "Flash" or "Flex".
  const Case cases[] = {
      {"Flex main",
       key_bars::FlexMain(),
       {{" F1", kLabel},
        {" Help ", kCaption},
        {" F4", kLabel},
        {" Edit E\xFD ", kCaption},
        {" F5", kLabel},
        {" Radio Info ", kCaption},
        {" F6", kLabel},
        {" Flash Info ", kCaption},
        {" F9", kLabel},
        {" \x1A"
         "Flash Mode ",
         kCaption},
        {" Esc", kLabel},
        {" Exit ", kCaption}}},
      {"Flash main",
       key_bars::FlashMain(),
       {{" F1", kLabel},
        {" Help ", kCaption},
        {"   ", kLabel},
        {"         ", kCaption},
        {" F5", kLabel},
        {" Radio Info ", kCaption},
        {" F6", kLabel},
        {" Flash Info ", kCaption},
        {" F8", kLabel},
        {" \x1A"
         "Flex Mode ",
         kCaption},
        {" Esc", kLabel},
        {" Exit ", kCaption}}},
      {"Alt, with files",
       key_bars::AltWithFiles(),
       {{" Alt+F4", kLabel},
        {" Edit file info ", kCaption},
        {" Alt+F5", kLabel},
        {" Start Radio Flash ", kCaption},
        {" Alt+F10", kLabel},
        {" Lock TK ", kCaption}}},
      {"Alt, no files",
       key_bars::AltNoFiles(),
       {{" Alt+F5", kLabel}, {" Start Radio Flash ", kCaption}}},
      {"EEPROM edit",
       key_bars::EepromEdit(),
       {{" F1", kLabel},
        {" Help ", kCaption},
        {" F4", kLabel},
        {" Write to E\xFD ", kCaption},
        {" F8", kLabel},
        {" Toggle Hex/Dec ", kCaption},
        {" Esc", kLabel},
        {" Exit ", kCaption}}},
      {"EEPROM edit, Alt",
       key_bars::EepromEditAlt(),
       {{" Alt+F4", kLabel}, {" Write to file ", kCaption}}},
      {"Stop", key_bars::Stop(), {{" Esc", kLabel}, {" Stop ", kCaption}}},
      {"Exit", key_bars::Exit(), {{" Esc", kLabel}, {" Exit ", kCaption}}},
      {"Help and exit",
       key_bars::HelpAndExit(),
       {{" F1", kLabel}, {" Help ", kCaption}, {" Esc", kLabel}, {" Exit ", kCaption}}},
      // The widest bar ends in column 79 with no space after it.
      {"Terminal",
       key_bars::Terminal(),
       {{" F3", kLabel},
        {" Download file ", kCaption},
        {" Alt+F6", kLabel},
        {" Enter Test-Mode ", kCaption},
        {" F10", kLabel},
        {" Send macro ", kCaption},
        {" Alt+F10", kLabel},
        {" Define macro", kCaption}}},
      {"Empty", key_bars::Empty(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowKeyBar(c.bar, "hint");
    std::string expected_text;
    std::vector<std::uint8_t> expected_attributes;
    for (const Piece& piece : c.pieces) {
      expected_text += piece.text;
      expected_attributes.insert(expected_attributes.end(), piece.text.size(), piece.attribute);
    }
    // Without this check the resize below would cut an overlong row and hide the mistake. The
    // Terminal bar just fits: its entries take 18 + 24 + 16 + 21 = 79 cells.
    ASSERT_LE(expected_text.size(), 79U);
    expected_text.resize(80, ' ');
    // The fixture put foreground 0 in force, so the cleared rest of the row is expected as 0x70,
    // the same value as kCaption.
    expected_attributes.resize(80, kCaption);
    EXPECT_EQ(ScreenChars(24), expected_text);
    for (int column = 1; column <= 80; ++column) {
      SCOPED_TRACE(::testing::Message() << "column " << column);
      EXPECT_EQ(Video().AttrAt(column, 24), expected_attributes[column - 1]);
    }
    EXPECT_EQ(ScreenChars(23), std::string(80, '.'));
  }
}

TEST_F(KeyBarTest, FlashMainLeavesAGapWhereFlexMainShowsF4) {
  ShowKeyBar(key_bars::FlexMain(), "");
  const std::string flex = ScreenChars(24);
  // These columns must be read before the second bar is drawn, since ColumnOf looks at the live
  // screen.
  const int flex_f5 = ColumnOf(24, "F5"), flex_f6 = ColumnOf(24, "F6"),
            flex_f9 = ColumnOf(24, "F9"), flex_esc = ColumnOf(24, "Esc");
  ShowKeyBar(key_bars::FlashMain(), "");
  const std::string flash = ScreenChars(24);
  // The F1 entry fills 3 + 6 = 9 cells, so the F4 entry starts at index 9 and takes 3 + 9 = 12.
  EXPECT_EQ(flex.substr(9, 12), " F4 Edit E\xFD ");
  EXPECT_EQ(flash.substr(9, 12), std::string(12, ' '));
  EXPECT_EQ(flash.substr(0, 9), flex.substr(0, 9));
  EXPECT_EQ(ColumnOf(24, "F5"), flex_f5);
  EXPECT_EQ(ColumnOf(24, "F6"), flex_f6);
  EXPECT_EQ(ColumnOf(24, "F8"), flex_f9);
  // "Flex Mode" is one letter shorter than "Flash Mode".
  EXPECT_EQ(ColumnOf(24, "Esc"), flex_esc - 1);
}

TEST_F(KeyBarTest, HintLineAndTheTextStateAroundIt) {
  SetWindow(5, 5, 40, 20);
  SetTextAttribute(0x3C);
  GotoXY(3, 4);
  ShowKeyBar(key_bars::Exit(), kEepromEditHint);
  std::string expected(kEepromEditHint);
  expected.resize(80, ' ');
  EXPECT_EQ(ScreenChars(25), expected);
  for (int column = 1; column <= 80; ++column) {
    SCOPED_TRACE(::testing::Message() << "column " << column);
    EXPECT_EQ(Video().AttrAt(column, 25), kHint);
  }
  EXPECT_EQ(CurrentWindow().left, 5);
  EXPECT_EQ(CurrentWindow().top, 5);
  EXPECT_EQ(CurrentWindow().right, 40);
  EXPECT_EQ(CurrentWindow().bottom, 20);
  EXPECT_EQ(TextAttribute(), 0x3C);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 4);
  // The video cursor counts from 0 on the whole screen: column 3 in a window whose left edge is 5
  // is screen column 7, stored as 6.
  EXPECT_EQ(Video().cursor_column, 6);
  EXPECT_EQ(Video().cursor_row, 7);

  // Drawn over the earlier hint without refilling the screen, so leftovers of the longer text
  // would be seen.
  ShowKeyBar(key_bars::Exit(), "");
  EXPECT_EQ(ScreenChars(25), std::string(80, ' '));
}

TEST_F(KeyBarTest, EntriesEndAtTheFirstEmptyLabelAndNeverReachColumn80) {
  const std::string label(17, 'K'), caption(17, 'c');
  struct Case {
    const char* name;
    KeyBar bar;
    std::string expected;
  };
  // The third entry has a label of its own, which shows that an empty label stops the bar and is
  // not merely skipped.
  KeyBar gap;
  gap[0] = {"F1", "Help"};
  gap[1] = {"", "lost"};
  gap[2] = {"F2", "lost too"};
  KeyBar wide;
  for (KeyBarEntry& entry : wide) entry = {label, caption};
  // 37 + 37 columns, then an entry of 1 + 2 + 1 + 1 that ends on column 79.
  KeyBar exact;
  exact[0] = {label, caption};
  exact[1] = {label, caption};
  exact[2] = {"F9", "x"};
  exact[3] = {"F1", "y"};
  // Each wide entry takes 1 + 17 + 1 + 17 + 1 = 37 cells, so two fill 74. A third would need 111,
  // while " F9 x" adds 5 and ends on 79.
  const std::string two = " " + label + " " + caption + " " + " " + label + " " + caption + " ";
  const Case cases[] = {
      {"empty label ends the bar", gap, " F1 Help "},
      {"entries past column 79 are left off", wide, two},
      {"an entry that ends on column 79 fits", exact, two + " F9 x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShowKeyBar(c.bar, "");
    std::string expected = c.expected;
    expected.resize(80, ' ');
    EXPECT_EQ(ScreenChars(24), expected);
  }
}

}  // namespace
}  // namespace ui
