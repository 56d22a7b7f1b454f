/*
 * Checks the text screen layer by calling it and then reading characters, attributes and cursor
 * back out of the emulated video memory. The fixture first covers the screen with a known filler,
 * so a test can prove both what was drawn and that the cells around it were left alone. Window,
 * text attribute, cursor, screen stack and free memory figure are shared program state, so the
 * order of calls inside a test matters. Running out of stack levels or memory ends the program, so
 * a child process tests that.
 */
#include "ui/screen.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/video.h"
#include "support/fake_host.h"
#include "support/fresh_program.h"
#include "support/screen_text.h"
#include "util/settings.h"

namespace ui {
namespace {

using platform::Video;

// Character and attribute are both compared with the filler, so a write that alters just one of
// them is still noticed. Text drawn by a test should not itself be a dot in 1Fh, because such a
// cell would count as untouched.
constexpr std::uint8_t kFiller = '.';
constexpr std::uint8_t kFillerAttribute = 0x1F;  // white on blue

using test_support::FillScreen;
using test_support::ScreenChars;

// Counts the cells outside the rectangle that are not filler any more.
int ChangedOutside(int left, int top, int right, int bottom) {
  // Both edges of the rectangle are inclusive and count from 1. An empty rectangle such as
  // 0,0,-1,-1 contains no cell, so the count then covers all 2000 cells and 0 means that nothing
  // on the screen changed.
  int changed = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      bool inside = column >= left && column <= right && row >= top && row <= bottom;
      if (!inside && (Video().CharAt(column, row) != kFiller ||
                      Video().AttrAt(column, row) != kFillerAttribute)) {
        ++changed;
      }
    }
  }
  return changed;
}

class ScreenTest : public test_support::FreshProgramTest<platform::FakeHost> {
 protected:
  void SetUp() override {
    FreshProgramTest::SetUp();
    FillScreen(kFiller, kFillerAttribute);
    // PushScreen needs a free block of at least 4003 bytes. Pinning the figure at 1,000,000 lets
    // tests push without depending on the machine's memory; tests about low memory set a smaller
    // figure themselves.
    platform::SetLargestFreeBlockOverride(1'000'000);
  }
};

// --- Text output -----------------------------------------------------------

TEST_F(ScreenTest, WriteWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow) {
  // The window is 5 columns by 3 rows and the text has 17 letters, which makes rows of 5, 5, 5 and
  // 2. The fourth row forces one scroll, so ABCDE is lost and FGHIJ moves up to screen row 5.
  SetWindow(10, 5, 14, 7);
  SetTextAttribute(0x4E);
  Write("ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(ScreenChars(5, 10, 14), "FGHIJ");
  EXPECT_EQ(ScreenChars(6, 10, 14), "KLMNO");
  EXPECT_EQ(ScreenChars(7, 10, 14), "PQ   ");
  EXPECT_EQ(Video().AttrAt(10, 7), 0x4E);
  EXPECT_EQ(Video().AttrAt(14, 7), 0x4E) << "the scrolled-in row takes the text attribute";
  EXPECT_EQ(ChangedOutside(10, 5, 14, 7), 0);
  // Cursor positions are relative to the window: after PQ the next free cell is column 3 of row 3.
  // On the screen that is column 10 + 3 - 1 = 12 and row 5 + 3 - 1 = 7, which the video state
  // holds counted from 0.
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(Video().cursor_column, 11);  // screen column 12, from 0
  EXPECT_EQ(Video().cursor_row, 6);
}

TEST_F(ScreenTest, WriteInterpretsControlCharacters) {
  struct Case {
    std::string text;
    std::string row1;
    std::string row2;
    int column;
    int row;
    int beeps;
  };
  // A carriage return or backspace moves the cursor without erasing, so the next letter
  // overwrites: AB, return, C leaves CB. A backspace in column 1 stays there, and the bell adds a
  // beep but takes no cell.
  const Case cases[] = {
      {"AB\rC", "CB    ", "      ", 2, 1, 0},
      // A line feed alone keeps the column.
      {"AB\nC", "AB    ", "  C   ", 4, 2, 0},
      {"AB\r\nC", "AB    ", "C     ", 2, 2, 0},
      {"AB\bC", "AC    ", "      ", 3, 1, 0},
      {"\b\bA", "A     ", "      ", 2, 1, 0},
      {"A\aB", "AB    ", "      ", 3, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    FillScreen(kFiller, kFillerAttribute);
    SetWindow(1, 1, 6, 3);
    // Clearing blanks the window and homes the cursor, so the expected rows hold spaces rather
    // than filler and the columns count from 1. Beeps are cleared as well, since they would
    // otherwise add up over the cases.
    ClearScreen();
    host().ClearBeeps();
    Write(c.text);
    EXPECT_EQ(ScreenChars(1, 1, 6), c.row1);
    EXPECT_EQ(ScreenChars(2, 1, 6), c.row2);
    EXPECT_EQ(ChangedOutside(1, 1, 6, 3), 0);
    EXPECT_EQ(CursorColumn(), c.column);
    EXPECT_EQ(CursorRow(), c.row);
    EXPECT_EQ(static_cast<int>(host().beeps().size()), c.beeps);
  }
}

TEST_F(ScreenTest, WindowAttributeAndCursorControl) {
  SetTextAttribute(0x00);
  SetForeground(14);
  SetBackground(9);
  // The background is the high half of the attribute and the foreground the low half: 9 and 14
  // give 9Eh. Setting one half keeps the other, so foreground 2 then gives 92h.
  EXPECT_EQ(TextAttribute(), 0x9E) << "all sixteen backgrounds are allowed";
  SetForeground(2);
  EXPECT_EQ(TextAttribute(), 0x92);

  SetWindow(0, 20, 90, 30);  // clamped to the screen
  EXPECT_EQ(CurrentWindow().left, 1);
  EXPECT_EQ(CurrentWindow().top, 20);
  EXPECT_EQ(CurrentWindow().right, 80);
  EXPECT_EQ(CurrentWindow().bottom, 25);
  // The right edge lies left of the left edge, and clamping cannot mend that. The call leaves the
  // previous window standing, which is why left is still 1 and not 30.
  SetWindow(30, 10, 20, 12);  // no columns left: refused
  EXPECT_EQ(CurrentWindow().left, 1);

  SetWindow(21, 11, 40, 13);
  GotoXY(5, 2);
  // Column 5, row 2 of a window that starts at 21,11 is screen column 25, row 12, or 24 and 11
  // counted from 0.
  EXPECT_EQ(Video().cursor_column, 24);
  EXPECT_EQ(Video().cursor_row, 11);
  // The window is 20 columns wide, so column 21 is one too far, and row 0 is one too few. The
  // cursor is not clamped to the nearest edge but stays at 5,2.
  GotoXY(21, 2);  // outside the window: ignored
  GotoXY(1, 0);
  EXPECT_EQ(CursorColumn(), 5);
  EXPECT_EQ(CursorRow(), 2);

  ClearToLineEnd();
  // The cursor's own cell is cleared too. Of screen columns 20 to 41, the first five (20 to 24)
  // keep the filler, 25 to 40 become 16 blanks, and 41 lies beyond the window.
  EXPECT_EQ(ScreenChars(12, 20, 41), std::string(5, '.') + std::string(16, ' ') + ".");
  EXPECT_EQ(Video().AttrAt(24, 12), kFillerAttribute);
  EXPECT_EQ(Video().AttrAt(25, 12), 0x92);
  EXPECT_EQ(Video().AttrAt(40, 12), 0x92);
  EXPECT_EQ(CursorColumn(), 5) << "clearing to the line end leaves the cursor";

  ClearScreen();
  EXPECT_EQ(ChangedOutside(21, 11, 40, 13), 0);
  EXPECT_EQ(ScreenChars(11, 21, 40), std::string(20, ' '));
  EXPECT_EQ(Video().AttrAt(40, 13), 0x92);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

// --- Direct video writes ---------------------------------------------------

TEST_F(ScreenTest, DirectWritesClipAndLeaveTheCursor) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. They run after the
    // loop has set the window and cursor, which the window-relative cases need.
    void (*write)();
    int row;
    std::string expected;  // columns 1..80 of that row
    // Compared at the first cell that is not filler. Where the whole row is expected to stay
    // filler there is no such cell, and the value is not used.
    std::uint8_t attribute_at_first;
  };
  auto filler = [](int n) { return std::string(static_cast<std::size_t>(n), '.'); };
  // WriteAt counts from the window's corner at 9,5: column 2, row 3 becomes screen column 10, row
  // 7. Column 68 becomes 76, so five letters fit before the screen ends. Column -8 becomes 0, and
  // then nothing is drawn, not even the letters that would have reached column 1. WriteAtAbs and
  // WriteChars take screen coordinates, and WriteChars never touches column 80.
  const Case cases[] = {
      {"WriteAt relative to the window", [] { WriteAt(2, 3, 4, 7, "Hi"); }, 7,
       filler(9) + "Hi" + filler(69), 0x74},
      {"WriteAt past column 80 is cut", [] { WriteAt(68, 1, 14, 1, "ABCDEFGHIJKLMNOP"); }, 5,
       filler(75) + "ABCDE", 0x1E},
      {"WriteAt left of screen column 1", [] { WriteAt(-8, 1, 14, 1, "ABC"); }, 5, filler(80),
       kFillerAttribute},
      {"WriteAt ignores the window's right edge", [] { WriteAt(15, 1, 0, 15, "XYZ"); }, 5,
       filler(22) + "XYZ" + filler(55), 0xF0},
      {"WriteAtAbs", [] { WriteAtAbs(1, 25, 15, 4, "Q"); }, 25, "Q" + filler(79), 0x4F},
      {"WriteAtAbs at row 26", [] { WriteAtAbs(1, 26, 15, 4, "Q"); }, 25, filler(80),
       kFillerAttribute},
      {"WriteAtAbs at column 0", [] { WriteAtAbs(0, 3, 15, 4, "QQ"); }, 3, filler(80),
       kFillerAttribute},
      {"WriteChars keeps attributes", [] { WriteChars(5, 2, "abc"); }, 2,
       filler(4) + "abc" + filler(73), kFillerAttribute},
      {"WriteChars stops at column 79", [] { WriteChars(77, 2, "abcd"); }, 2, filler(76) + "abc.",
       kFillerAttribute},
      {"WriteChars at column 80", [] { WriteChars(80, 2, "a"); }, 2, filler(80), kFillerAttribute},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScreen(kFiller, kFillerAttribute);
    SetWindow(9, 5, 20, 10);
    GotoXY(2, 2);
    c.write();
    EXPECT_EQ(ScreenChars(c.row, 1, 80), c.expected);
    // The search counts from 0 and screen columns from 1, hence the added 1 below.
    const auto first = c.expected.find_first_not_of('.');
    if (first != std::string::npos) {
      EXPECT_EQ(Video().AttrAt(static_cast<int>(first) + 1, c.row), c.attribute_at_first);
    }
    EXPECT_EQ(CursorColumn(), 2);
    EXPECT_EQ(CursorRow(), 2);
    // The cursor is checked twice, in window terms and in the video state: 2,2 in a window at 9,5
    // is screen 10,6, or 9 and 5 from 0.
    EXPECT_EQ(Video().cursor_column, 9);
    EXPECT_EQ(Video().cursor_row, 5);
  }
}

TEST_F(ScreenTest, VideoSegmentFollowsTheMode) {
  EXPECT_EQ(VideoSegment(), 0xB800);
  // The segment is worked out from the mode at the time of the call, so a mode change shows in the
  // next call without any other setup.
  Video().mode = platform::kVideoModeMonochrome;
  EXPECT_EQ(VideoSegment(), 0xB000);
}

// --- Boxes -----------------------------------------------------------------

TEST_F(ScreenTest, DrawBoxFrameTitleShadowAndInside) {
  SetTextAttribute(0x0C);
  // The three colours are frame, title and background, so the frame is 7Eh and the title 7Fh. The
  // title of 4 characters starts at 10 + 10 div 2 - 4 div 2 = 13.
  DrawBox(10, 5, 20, 9, 14, 15, 7, " Ab ", kDoubleFrame, Shadow::kDrop);
  EXPECT_EQ(ScreenChars(5, 10, 20), "\xC9\xCD\xCD Ab \xCD\xCD\xCD\xBB");
  EXPECT_EQ(ScreenChars(6, 10, 20), "\xBA         \xBA");
  EXPECT_EQ(ScreenChars(8, 10, 20), "\xBA         \xBA");
  EXPECT_EQ(ScreenChars(9, 10, 20), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
  EXPECT_EQ(Video().AttrAt(10, 5), 0x7E);
  EXPECT_EQ(Video().AttrAt(20, 9), 0x7E);
  EXPECT_EQ(Video().AttrAt(13, 5), 0x7F) << "title blanks belong to the title";
  EXPECT_EQ(Video().AttrAt(12, 5), 0x7E);
  EXPECT_EQ(Video().AttrAt(15, 7), 0x7C) << "inside: background set, foreground kept";
  // DrawBox leaves the window set to the inside of the frame, so text written next lands in the
  // box. Callers that need the old window must save it first, as PushScreen does.
  EXPECT_EQ(CurrentWindow().left, 11);
  EXPECT_EQ(CurrentWindow().top, 6);
  EXPECT_EQ(CurrentWindow().right, 19);
  EXPECT_EQ(CurrentWindow().bottom, 8);
  EXPECT_EQ(TextAttribute(), 0x7C);

  // Shadow: two columns right of the box from row 6 to 10, and row 10 from
  // column 12 to 20. White on blue darkens to light grey on black.
  for (int row = 5; row <= 11; ++row) {
    for (int column = 21; column <= 23; ++column) {
      SCOPED_TRACE(::testing::Message() << "column " << column << " row " << row);
      bool shadowed = column <= 22 && row >= 6 && row <= 10;
      EXPECT_EQ(Video().AttrAt(column, row), shadowed ? 0x07 : kFillerAttribute);
      EXPECT_EQ(Video().CharAt(column, row), kFiller);
    }
  }
  // The bottom shadow starts two columns right of the box's left edge, so column 11 stays lit
  // while column 12 is dark.
  EXPECT_EQ(Video().AttrAt(11, 10), kFillerAttribute);
  EXPECT_EQ(Video().AttrAt(12, 10), 0x07);
  EXPECT_EQ(Video().AttrAt(20, 10), 0x07);
  EXPECT_EQ(ChangedOutside(10, 5, 22, 10), 0);

  // Box coordinates are screen coordinates: this box lands at 30,12 although the window is still
  // the inside of the first one. Style 2 draws the single-line frame.
  DrawBox(30, 12, 34, 14, 0, 0, 1, "", 2, Shadow::kNone);
  EXPECT_EQ(ScreenChars(12, 30, 34), "\xDA\xC4\xC4\xC4\xBF");
  EXPECT_EQ(ScreenChars(13, 30, 34), "\xB3   \xB3");
  EXPECT_EQ(ScreenChars(14, 30, 34), "\xC0\xC4\xC4\xC4\xD9");
  EXPECT_EQ(Video().AttrAt(35, 13), kFillerAttribute);
}

TEST_F(ScreenTest, ShadowDarkensEachColourOfTheCell) {
  struct Case {
    std::uint8_t before;
    std::uint8_t after;
  };
  // Foreground and background are darkened separately: a colour from 8 up loses 8, and one below 8
  // becomes black. F9h thus gives 71h, as 15 becomes 7 and 9 becomes 1, while 07h gives 00h.
  const Case cases[] = {{0x1F, 0x07}, {0x8F, 0x07}, {0xF9, 0x71}, {0x07, 0x00}, {0xE8, 0x60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attribute " << std::hex << int{c.before});
    FillScreen('x', c.before);
    DrawBox(1, 1, 10, 5, 14, 15, 1, "", 1, Shadow::kDrop);
    EXPECT_EQ(Video().AttrAt(11, 3), c.after);
    EXPECT_EQ(Video().CharAt(11, 3), 'x');
  }
}

TEST_F(ScreenTest, DrawBoxEdges) {
  struct Case {
    const char* name;
    int x1, y1, x2, y2;
    std::string title;
    // Expected: top-left corner cell, bottom-right corner cell, shadow cells.
    int corner_column, corner_row, far_column, far_row;
    // In the long title case the literal is split after C9h because a hex escape swallows all hex
    // digits that follow it, and A to F are hex digits.
    std::string title_row_text;  // columns title_from.. of the top row
    int title_from;
    std::vector<std::pair<int, int>> shadowed;
    std::vector<std::pair<int, int>> not_shadowed;
  };
  // The shadow is clipped at the screen edge, while the box itself is clamped first and the shadow
  // follows the clamped box. With the left edge moved from -5 to 1, the bottom shadow therefore
  // starts at column 3. The bottom edge stops at row 24, which leaves row 25 free for the shadow.
  const Case cases[] = {
      {"right edge at 80: no right shadow, bottom shadow to 80",
       70,
       3,
       80,
       6,
       "",
       70,
       3,
       80,
       6,
       "\xC9\xCD",
       70,
       {{72, 7}, {80, 7}},
       {{71, 7}}},
      {"right edge at 79: one shadow column",
       69,
       3,
       79,
       6,
       "",
       69,
       3,
       79,
       6,
       "\xC9\xCD",
       69,
       {{80, 4}, {80, 7}, {71, 7}, {79, 7}},
       {{80, 3}, {70, 7}}},
      {"rows 20 to 26 clamp to 24, shadow on 25",
       10,
       20,
       20,
       26,
       "",
       10,
       20,
       20,
       24,
       "\xC9\xCD",
       10,
       {{12, 25}, {20, 25}, {21, 25}, {22, 25}},
       {{11, 25}, {21, 20}}},
      {"left of the screen clamps to column 1",
       -5,
       3,
       10,
       6,
       "",
       1,
       3,
       10,
       6,
       "\xC9\xCD",
       1,
       {{3, 7}, {11, 4}},
       {{2, 7}}},
      // Inner width 7: the title is cut to 7 and centred by that length:
      // 30 + 8 div 2 - 7 div 2 = 31.
      {"long title is cut and centred",
       30,
       10,
       38,
       13,
       "ABCDEFGHIJKL",
       30,
       10,
       38,
       13,
       "\xC9"
       "ABCDEFG\xBB",
       30,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillScreen(kFiller, kFillerAttribute);
    DrawBox(c.x1, c.y1, c.x2, c.y2, 14, 15, 1, c.title, 1, Shadow::kDrop);
    EXPECT_EQ(Video().CharAt(c.corner_column, c.corner_row), 0xC9);
    EXPECT_EQ(Video().CharAt(c.far_column, c.far_row), 0xBC);
    EXPECT_EQ(ScreenChars(c.corner_row, c.title_from,
                          c.title_from + static_cast<int>(c.title_row_text.size()) - 1),
              c.title_row_text);
    for (auto [column, row] : c.shadowed) {
      SCOPED_TRACE(::testing::Message() << "shadow at " << column << "," << row);
      EXPECT_EQ(Video().AttrAt(column, row), 0x07);
    }
    for (auto [column, row] : c.not_shadowed) {
      SCOPED_TRACE(::testing::Message() << "no shadow at " << column << "," << row);
      EXPECT_EQ(Video().AttrAt(column, row), kFillerAttribute);
    }
    // The window must follow the clamped corners, not the ones passed in: for rows 20 to 26 the
    // box ends on row 24 and the window on row 23.
    EXPECT_EQ(CurrentWindow().left, c.corner_column + 1);
    EXPECT_EQ(CurrentWindow().bottom, c.far_row - 1);
  }
}

TEST_F(ScreenTest, TooSmallBoxDrawsNothingAndKeepsTheWindow) {
  // The first has two columns and the second two rows, which is all frame with no inside. The
  // third has its right edge left of its left edge.
  const int sizes[][4] = {{10, 5, 11, 9}, {10, 5, 20, 6}, {10, 5, 5, 9}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(::testing::Message()
                 << size[0] << "," << size[1] << " " << size[2] << "," << size[3]);
    SetWindow(3, 4, 50, 20);
    DrawBox(size[0], size[1], size[2], size[3], 14, 15, 7, "T", 1, Shadow::kDrop);
    DimArea(size[0], size[1], size[2], size[3]);
    // The empty rectangle makes this count the whole screen, so a stray frame or shadow cell
    // anywhere fails the test.
    EXPECT_EQ(ChangedOutside(0, 0, -1, -1), 0);
    EXPECT_EQ(CurrentWindow().left, 3);
    EXPECT_EQ(CurrentWindow().bottom, 20);
  }
}

TEST_F(ScreenTest, DimAreaDimsActiveFramesAndHighlights) {
  struct Case {
    std::uint8_t character;
    std::uint8_t attribute;
    std::uint8_t dimmed_character;
    std::uint8_t dimmed_attribute;
  };
  // Two separate rules apply. Yellow on blue (1Eh) with a character from B0h up turns to 19h, and
  // double frame pieces become single ones. A background of 15 turns the cell into 7Fh and keeps
  // its character, so CDh in F1h stays a double line.
  const Case cases[] = {
      {0xBA, 0x1E, 0xB3, 0x19},
      {0xBB, 0x1E, 0xBF, 0x19},
      {0xBC, 0x1E, 0xD9, 0x19},
      {0xC8, 0x1E, 0xC0, 0x19},
      {0xC9, 0x1E, 0xDA, 0x19},
      {0xCD, 0x1E, 0xC4, 0x19},
      // Other characters from B0h keep their shape but take the dim colour.
      {0xB0, 0x1E, 0xB0, 0x19},
      {0xFF, 0x1E, 0xFF, 0x19},
      {0xB3, 0x1E, 0xB3, 0x19},
      // Below B0h is text, not frame: yellow on blue stays.
      {'A', 0x1E, 'A', 0x1E},
      {0xAF, 0x1E, 0xAF, 0x1E},
      // Only exactly yellow on blue counts as active.
      {0xC9, 0x1F, 0xC9, 0x1F},
      {0xC9, 0x0E, 0xC9, 0x0E},
      // White backgrounds are highlights, whatever the character.
      {'A', 0xF0, 'A', 0x7F},
      {0xCD, 0xF1, 0xCD, 0x7F},
      {' ', 0xFE, ' ', 0x7F},
      {'A', 0x70, 'A', 0x70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "cell " << int{c.character} << "/" << int{c.attribute});
    FillScreen(kFiller, kFillerAttribute);
    // The same cell is placed inside and outside the area 3,3 to 10,8, so one call shows both the
    // change and its limit.
    Video().Put(5, 5, c.character, c.attribute);
    Video().Put(2, 2, c.character, c.attribute);  // outside the area
    DimArea(3, 3, 10, 8);
    EXPECT_EQ(Video().CharAt(5, 5), c.dimmed_character);
    EXPECT_EQ(Video().AttrAt(5, 5), c.dimmed_attribute);
    EXPECT_EQ(Video().CharAt(2, 2), c.character);
    EXPECT_EQ(Video().AttrAt(2, 2), c.attribute);
  }
  // Clamped like a box: row 25 stays.
  FillScreen(kFiller, 0xF0);
  DimArea(70, 20, 90, 30);
  EXPECT_EQ(Video().AttrAt(80, 24), 0x7F);
  EXPECT_EQ(Video().AttrAt(80, 25), 0xF0);
  EXPECT_EQ(Video().AttrAt(69, 24), 0xF0);
}

// --- Shades and banner -----------------------------------------------------

TEST_F(ScreenTest, ShadeRunCells) {
  struct Cell {
    std::uint8_t character;
    std::uint8_t attribute;
  };
  // Colour 12 (light red): c7 = 4, with intensity 12. Colour 1: c7 = 1, bright 9.
  const Cell light_red[16] = {{' ', 0x04},  {0xB0, 0x04}, {0xB1, 0x04}, {0xB2, 0x04},
                              {0xDB, 0x04}, {0xB0, 0x4C}, {0xB1, 0x4C}, {0xB2, 0x4C},
                              {0xDB, 0x4C}, {0xB2, 0x7C}, {0xB1, 0x7C}, {0xB0, 0x7C},
                              {0xB0, 0x7F}, {0xB1, 0x7F}, {0xB2, 0x7F}, {0xDB, 0x7F}};
  const Cell blue[16] = {{' ', 0x01},  {0xB0, 0x01}, {0xB1, 0x01}, {0xB2, 0x01},
                         {0xDB, 0x01}, {0xB0, 0x19}, {0xB1, 0x19}, {0xB2, 0x19},
                         {0xDB, 0x19}, {0xB2, 0x79}, {0xB1, 0x79}, {0xB0, 0x79},
                         {0xB0, 0x7F}, {0xB1, 0x7F}, {0xB2, 0x7F}, {0xDB, 0x7F}};
  // Colours that differ by 8 share a table, because the run uses the low three bits and adds the
  // intensity itself: 12 and 4 give the same cells, as do 9 and 1.
  const struct {
    int colour;
    const Cell* cells;
  } colours[] = {{12, light_red}, {4, light_red}, {1, blue}, {9, blue}};
  for (const auto& colour : colours) {
    SCOPED_TRACE(::testing::Message() << "colour " << colour.colour);
    FillScreen(kFiller, kFillerAttribute);
    GotoXY(3, 2);
    SetTextAttribute(0x25);
    ShadeRun(colour.colour, 0, 15);
    for (int code = 0; code < 16; ++code) {
      SCOPED_TRACE(::testing::Message() << "code " << code);
      EXPECT_EQ(Video().CharAt(3 + code, 2), colour.cells[code].character);
      EXPECT_EQ(Video().AttrAt(3 + code, 2), colour.cells[code].attribute);
    }
    EXPECT_EQ(Video().CharAt(19, 2), kFiller);
    EXPECT_EQ(CursorColumn(), 19);
    EXPECT_EQ(CursorRow(), 2);
    // The run draws in attributes of its own, yet later text must still come out in the colour set
    // before it.
    EXPECT_EQ(TextAttribute(), 0x25);

    // Counting down writes the same cells in the other order.
    GotoXY(3, 4);
    ShadeRun(colour.colour, 15, 0);
    for (int code = 0; code < 16; ++code) {
      // Code 15 now stands at column 3 and code 0 at column 18, hence 18 - code.
      EXPECT_EQ(Video().CharAt(18 - code, 4), colour.cells[code].character);
      EXPECT_EQ(Video().AttrAt(18 - code, 4), colour.cells[code].attribute);
    }
  }
}

TEST_F(ScreenTest, ShadeRunWrapsAndRefusesBadCodes) {
  GotoXY(78, 3);
  // Codes 1 to 5 are five cells. Three fit in columns 78 to 80, and the other two continue at
  // column 1 of row 4, which leaves the cursor in column 3.
  ShadeRun(1, 1, 5);
  EXPECT_EQ(ScreenChars(3, 78, 80), "\xB0\xB1\xB2");
  EXPECT_EQ(ScreenChars(4, 1, 3), "\xDB\xB0.");
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 4);

  // On row 25 the run stays on the last row.
  GotoXY(80, 25);
  ShadeRun(1, 1, 2);
  // The first cell is still on row 25 after the wrap, so the screen did not scroll; the second
  // cell goes to column 1 of the same row.
  EXPECT_EQ(Video().CharAt(80, 25), 0xB0);
  EXPECT_EQ(Video().CharAt(1, 25), 0xB1);
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 25);

  FillScreen(kFiller, kFillerAttribute);
  // Both ends must lie in 0 to 15 and must differ. Equal codes draw nothing at all, not a single
  // cell.
  const int refused[][2] = {{3, 3}, {0, 16}, {16, 0}, {255, 1}, {-1, 4}};
  for (const auto& codes : refused) {
    SCOPED_TRACE(::testing::Message() << codes[0] << ".." << codes[1]);
    GotoXY(10, 10);
    ShadeRun(4, codes[0], codes[1]);
    EXPECT_EQ(ChangedOutside(0, 0, -1, -1), 0);
    EXPECT_EQ(CursorColumn(), 10);
  }
}

TEST_F(ScreenTest, BannerFillsThreeRows) {
  // A banner row is 11 shade cells, 58 characters of text and 11 shade cells, which fills all 80
  // columns.
  const std::string line1(58, 'a'), line2(58, 'b'), line3(58, 'c');
  GotoXY(1, 1);
  DrawBanner(line1, line2, line3);
  const int shade[] = {1, 4, 1};
  const std::uint8_t text_attribute[] = {0x71, 0x74, 0x71};
  // These are the characters of shade codes 1 to 11, so the ramp goes from the dark colour on
  // black to the bright colour on light grey, next to the text on the same grey.
  const std::uint8_t ramp[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xB0, 0xB1, 0xB2, 0xDB, 0xB2, 0xB1, 0xB0};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(::testing::Message() << "banner line " << k + 1);
    const int row = k + 1;
    for (int i = 0; i < 11; ++i) {
      EXPECT_EQ(Video().CharAt(1 + i, row), ramp[i]);
      EXPECT_EQ(Video().CharAt(80 - i, row), ramp[i]) << "the right run mirrors the left";
      EXPECT_EQ(Video().AttrAt(1 + i, row), Video().AttrAt(80 - i, row));
    }
    EXPECT_EQ(Video().AttrAt(1, row), shade[k]);
    EXPECT_EQ(Video().AttrAt(11, row), 0x70 | (shade[k] | 8));
    EXPECT_EQ(ScreenChars(row, 12, 69), std::string(58, static_cast<char>('a' + k)));
    EXPECT_EQ(Video().AttrAt(12, row), text_attribute[k]);
    EXPECT_EQ(Video().AttrAt(69, row), text_attribute[k]);
  }
  EXPECT_EQ(ScreenChars(4, 1, 80), std::string(80, '.'));
  // The full rows carry the cursor to the start of row 4, so output after the banner continues
  // below it.
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 4);
}

// --- Window stack ----------------------------------------------------------

TEST_F(ScreenTest, PushAndPopRestoreScreenAndTextState) {
  SetWindow(5, 6, 30, 20);
  SetTextAttribute(0x3A);
  GotoXY(7, 8);
  Video().memory[4000] = 0x55;  // the two bytes past the screen travel too
  // A copy of the whole video memory, including the byte set above, to compare with after both
  // pops.
  const auto saved = Video().memory;

  PushScreen();
  EXPECT_EQ(ScreenDepth(), 1);
  DrawBox(1, 1, 80, 24, 14, 15, 1, "X", 1, Shadow::kDrop);
  // Changed after the first push, so the final comparison holds only if the pop brings 55h back.
  Video().memory[4000] = 0;
  PushScreen();
  WriteAtAbs(1, 1, 0, 0, "second");
  EXPECT_EQ(ScreenDepth(), 2);

  PopScreen();
  // The first pop returns to the box: its corner replaces the "s" written there, and the window is
  // the box's inside again, starting at column 2.
  EXPECT_EQ(Video().CharAt(1, 1), 0xC9);
  EXPECT_EQ(CurrentWindow().left, 2);
  PopScreen();
  EXPECT_EQ(ScreenDepth(), 0);
  EXPECT_EQ(Video().memory, saved);
  EXPECT_EQ(CurrentWindow().left, 5);
  EXPECT_EQ(CurrentWindow().top, 6);
  EXPECT_EQ(CurrentWindow().right, 30);
  EXPECT_EQ(CurrentWindow().bottom, 20);
  EXPECT_EQ(TextAttribute(), 0x3A);
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CursorRow(), 8);
  // Window position 7,8 in a window at 5,6 is screen 11,13, or 10 and 12 from 0. The visible
  // cursor must be moved as well as the stored position.
  EXPECT_EQ(Video().cursor_column, 10);
  EXPECT_EQ(Video().cursor_row, 12);

  // On an empty stack nothing changes.
  WriteAtAbs(1, 1, 0, 0, "after");
  const auto before_pop = Video().memory;
  PopScreen();
  EXPECT_EQ(Video().memory, before_pop);
  EXPECT_EQ(ScreenDepth(), 0);
}

TEST_F(ScreenTest, RestoreBaseScreenShowsLevelZeroAndEmptiesTheStack) {
  WriteAtAbs(1, 1, 7, 0, "DOS screen");
  GotoXY(4, 22);
  const auto dos = Video().memory;
  // The first push saves the picture that RestoreBaseScreen returns to. The loop adds four levels
  // with other text and windows, so a restore from the wrong level would show in the memory and
  // the window.
  PushScreen();
  for (int level = 1; level < 5; ++level) {
    WriteAtAbs(1, 1, 7, 0, "level " + std::to_string(level));
    SetWindow(level, level, 40, 20);
    PushScreen();
  }
  EXPECT_EQ(ScreenDepth(), 5);
  RestoreBaseScreen();
  EXPECT_EQ(ScreenDepth(), 0);
  EXPECT_EQ(Video().memory, dos);
  EXPECT_EQ(CurrentWindow().left, 1);
  EXPECT_EQ(CursorRow(), 22);
  // With the stack already empty the call must leave the screen as it is.
  RestoreBaseScreen();
  EXPECT_EQ(Video().memory, dos);

  // The stack is usable again afterwards, all ten levels of it.
  for (int level = 0; level < kMaxScreenLevels; ++level) PushScreen();
  EXPECT_EQ(ScreenDepth(), kMaxScreenLevels);
}

TEST_F(ScreenTest, MemInfoShowsCurrentAndSmallestAfterPushAndPop) {
  util::Settings().MemInfo = true;
  struct Step {
    const char* name;
    std::uint32_t free_bytes;
    void (*action)();
    std::string shown;
  };
  // The figures are the current free block and the smallest seen so far; the second never rises. A
  // pop writes them after the old picture is back, or that picture would cover them, and a pop on
  // an empty stack still shows them. UpdateMemLow lowers the minimum without writing, which is
  // seen at the next push.
  const Step steps[] = {
      {"push", 900000, PushScreen, "900000/900000       "},
      {"push with less", 500000, PushScreen, "500000/500000       "},
      {"pop with more", 800000, PopScreen, "800000/500000       "},
      {"pop", 2147483647, PopScreen, "2147483647/500000       "},
      {"pop on an empty stack", 600000, PopScreen, "600000/500000       "},
      {"scan measurement", 100000, UpdateMemLow, ""},
      {"push after the scan", 700000, PushScreen, "700000/100000       "},
  };
  FillScreen(kFiller, kFillerAttribute);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    platform::SetLargestFreeBlockOverride(step.free_bytes);
    // The last step's figures are wiped first, so text found afterwards comes from this step's
    // action.
    WriteChars(1, 1, std::string(40, '.'));
    step.action();
    if (step.shown.empty()) {
      EXPECT_EQ(ScreenChars(1, 1, 40), std::string(40, '.'));
      continue;
    }
    EXPECT_EQ(ScreenChars(1, 1, static_cast<int>(step.shown.size())), step.shown);
    EXPECT_EQ(Video().AttrAt(1, 1), kFillerAttribute) << "only characters are written";
  }
  util::Settings().MemInfo = false;
  WriteChars(1, 1, std::string(40, '.'));
  PushScreen();
  PopScreen();
  EXPECT_EQ(ScreenChars(1, 1, 40), std::string(40, '.'));
}

TEST(HeapFigure, RealMeasurementIsPositiveAndCapped) {
  // Without an override the real system is measured. The result depends on the machine, so just
  // its limits can be checked.
  platform::SetLargestFreeBlockOverride(std::nullopt);
  const std::uint32_t bytes = platform::LargestFreeBlock();
  EXPECT_GT(bytes, 0U);
  EXPECT_LE(bytes, platform::kLargestFreeBlockCap);
}

// --- Running out of levels or memory -----------------------------------------

// Runs in the death-test child: standard output goes to a file the parent
// reads, and an exit procedure reports on stderr whether the DOS screen was
// back when the program ended.
void PushUntilTheProgramEnds(const std::string& stdout_path, std::uint32_t free_bytes, int pushes) {
  // Text still buffered from the parent must go out before the descriptor is switched, or it would
  // end up in the file and spoil the comparison.
  std::fflush(stdout);
  int fd = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Codes 99 (setup failed) and 98 (no end came) both differ from the 0 the parent expects, so
  // either one fails the test.
  if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) std::_Exit(99);
  ::close(fd);
  WriteAtAbs(1, 1, 7, 0, "DOS");
  PushScreen();
  // Lowered after the first push, which must succeed so that there is a base screen to return to.
  platform::SetLargestFreeBlockOverride(free_bytes);
  // Both conditions count: the first letter of "DOS" instead of the "b" of "box", and an empty
  // stack. The message appears only if the base screen was restored before the exit procedures
  // ran.
  platform::AddExitProcedure([] {
    if (Video().CharAt(1, 1) == 'D' && ScreenDepth() == 0) std::fputs("DOS screen back", stderr);
  });
  // Starts at 1 because one push is already done: with pushes = 11 the loop makes ten more, and
  // the last of them is the one that exceeds the ten levels.
  for (int i = 1; i < pushes; ++i) {
    WriteAtAbs(1, 1, 7, 0, "box");
    PushScreen();
  }
  std::fputs("still running", stderr);
  std::_Exit(98);
}

std::string ReadWhole(const std::string& path) {
  // Binary mode keeps the carriage returns that the expected text contains. A missing or empty
  // file gives an empty string, which then fails the comparison.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

using ScreenDeathTest = ScreenTest;

TEST_F(ScreenDeathTest, RunningOutOfLevelsOrMemoryEndsTheProgram) {
  const std::string expected =
      "Sorry! Program terminated due to insufficient memory.\r\n"
      "Try to remove some memory-resident programs and start this program again.\r\n";
  struct Case {
    const char* name;
    std::uint32_t free_bytes;
    int pushes;
  };
  // The first case has plenty of memory and too many levels. The second has free levels but a
  // block of 4002 bytes, the size of one saved screen (4000 bytes of cells and two more); the
  // block must be larger than that.
  const Case cases[] = {
      {"the eleventh level", 1'000'000, 11},
      {"no block larger than a screen", 4002, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        ::testing::TempDir() + "screen_death_stdout_" + std::to_string(::getpid()) + ".txt";
    // A file left from an earlier run must not pass for this child's output.
    std::remove(path.c_str());
    // The pushes happen in the child, so the parent's stack is still empty for the ten pushes
    // below.
    EXPECT_EXIT(PushUntilTheProgramEnds(path, c.free_bytes, c.pushes), ::testing::ExitedWithCode(0),
                "DOS screen back");
    EXPECT_EQ(ReadWhole(path), expected);
    std::remove(path.c_str());
  }
  // Ten levels are allowed, and a block of 4003 bytes is enough.
  platform::SetLargestFreeBlockOverride(4003);
  for (int level = 0; level < kMaxScreenLevels; ++level) PushScreen();
  EXPECT_EQ(ScreenDepth(), kMaxScreenLevels);
}

}  // namespace
}  // namespace ui
