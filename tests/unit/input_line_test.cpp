#include "ui/input_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/fake_host.h"
#include "support/fresh_program.h"
#include "support/screen_text.h"
#include "ui/key_wait.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace ui {
namespace {

// MonotonicMicros counts microseconds, so a delay of 100 * kMs is a tenth of a second.
constexpr std::int64_t kMs = 1000;

using platform::BiosKey;
namespace scan = platform::scan;

// Keys as the keyboard delivers them.
BiosKey Ext(std::uint8_t scan_code) { return {0, scan_code}; }
BiosKey Chr(std::uint8_t character) { return {character, 0}; }
const BiosKey kEnterKey = {0x0D, scan::kEnterScan};
const BiosKey kEscKey = {0x1B, scan::kEscScan};
const BiosKey kBackspaceKey = {0x08, scan::kBackspaceScan};
const BiosKey kTabKey = {0x09, scan::kTabScan};

// Gives one key per byte, so "\x84" is a single key with character 0x84 even where char is signed.
std::vector<BiosKey> Text(const std::string& text) {
  std::vector<BiosKey> keys;
  for (char c : text) keys.push_back(Chr(static_cast<std::uint8_t>(c)));
  return keys;
}

// Takes the list by value and returns it, so a table can chain keys: Text("abcdefgh") + Chr('x') +
// kEnterKey is ten keys.
std::vector<BiosKey> operator+(std::vector<BiosKey> keys, BiosKey key) {
  keys.push_back(key);
  return keys;
}

using test_support::ScreenChars;

// What the technician saw just before the last key: the field's first row
// and the cursor's screen column.
struct Seen {
  std::string row;
  int cursor_column = 0;
  bool block_cursor = false;
};

struct Outcome {
  // The return value of InputLine: 1 for accepted, 0 for Esc, -1 for Up out of the first row and 9
  // for F1.
  int code = 0;
  std::string text;
  int beeps = 0;
  Seen before_last_key;
};

class InputLineTest : public test_support::FreshProgramTest<platform::FakeHost> {
 protected:
  void SetUp() override { ResetAll(); }

  // Called by SetUp and again before each table case, so a case begins with a screen full of '#'
  // and not with the field of the case before.
  void ResetAll() {
    StartFresh();
    // A marked screen shows which cells the field touched.
    test_support::FillScreen('#', 0x07);
  }

  // Runs one field at screen column `column`, row `row` of a window whose
  // right column is `window_right`. Every key but the last is there at once;
  // the last comes after a pause in which the idle procedure looks at the field.
  Outcome Run(int window_right, int column, int row, int max_length, std::string text,
              const std::vector<BiosKey>& keys, UpperCase upper = UpperCase::kNo,
              CommaToPoint comma = CommaToPoint::kNo) {
    // The window begins at column 1, row 1, so column and row mean the same in the window and on
    // screen. The ScreenChars call below depends on this.
    SetWindow(1, 1, window_right, 25);
    GotoXY(column, row);
    SetTextAttribute(0x0F);
    // A single key is also the last one, so even a lone Enter comes 100 ms late and the idle
    // procedure has time to look at the field.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      host().TypeKey(keys[i], i + 1 == keys.size() ? 100 * kMs : 0);
    }
    Outcome outcome;
    const std::int64_t start = host().MonotonicMicros();
    // The field is one cell wider than its text, for the cursor after the last character, unless
    // the window ends first: column 10 with 8 characters reaches column 18, but with 70 characters
    // and a window edge of 71 it stops at 71.
    const int right = std::min(column + max_length, window_right);
    // Each idle call overwrites the record, so what remains is the field after all the earlier
    // keys and before the last one.
    IdleProcedure idle = [&] {
      outcome.before_last_key.row = ScreenChars(row, column, right);
      // The video state counts columns from 0, the tests count from 1.
      outcome.before_last_key.cursor_column = platform::Video().cursor_column + 1;
      outcome.before_last_key.block_cursor = platform::Video().cursor_start == 0;
      // The last key is due after 100 ms, so a field still waiting after 200 ms was not ended by
      // it. The failure is recorded and Esc ends the field; without that the test would hang.
      if (host().MonotonicMicros() - start > 200 * kMs) {
        ADD_FAILURE() << "the field wants more keys than the case gives";
        host().TypeKey(kEscKey);
      }
    };
    outcome.code = InputLine(max_length, 0, text, Interactive::kYes, upper, comma, idle);
    // InputLine edits text in place, so the result can be read only after the call.
    outcome.text = text;
    outcome.beeps = static_cast<int>(host().beeps().size());
    // All beeps must be the same pair, which is why a case gives just their number.
    for (const auto& beep : host().beeps()) EXPECT_EQ(beep, std::make_pair(100, 50));
    // A key still waiting means the field ended before the last key of the case.
    EXPECT_FALSE(KeyPressed()) << "keys left over";
    return outcome;
  }
};

TEST_F(InputLineTest, FieldGeometryFollowsTheWindow) {
  struct Case {
    const char* name;
    int window_left, window_top, window_right;
    int column, row;  // of the cursor, in the window
    int max_length;
    int left, right, top, bottom;  // of the cleared area, on screen
    std::string shown;             // on its first row
  };
  const Case cases[] = {
      {"full width: one column more than the text", 1, 1, 75, 5, 5, 70, 5, 75, 5, 5,
       "Hello" + std::string(66, ' ')},
      {"narrower window: 62 columns, two rows", 1, 1, 71, 10, 5, 70, 10, 71, 5, 6,
       "Hello" + std::string(57, ' ')},
      {"Flex-file name", 1, 1, 80, 30, 12, 8, 30, 38, 12, 12, "Hello    "},
      {"window inside a box", 11, 4, 70, 3, 2, 70, 13, 70, 5, 6, "Hello" + std::string(53, ' ')},
      // The cursor after the text sits in the last column: the text scrolls by one.
      {"very narrow window: four rows", 21, 8, 25, 1, 1, 20, 21, 25, 8, 11, "ello "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    SetWindow(c.window_left, c.window_top, c.window_right, 25);
    GotoXY(c.column, c.row);
    SetTextAttribute(0x1E);
    std::string text = "Hello";
    EXPECT_EQ(InputLine(c.max_length, 8, text, Interactive::kNo, UpperCase::kNo, CommaToPoint::kNo,
                        NoIdle),
              kInputAccepted);
    EXPECT_EQ(text, "Hello");
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool inside =
            column >= c.left && column <= c.right && row >= c.top && row <= c.bottom;
        SCOPED_TRACE(testing::Message() << "column " << column << " row " << row);
        if (!inside) {
          ASSERT_EQ(platform::Video().CharAt(column, row), '#');
          ASSERT_EQ(platform::Video().AttrAt(column, row), 0x07);
        } else {
          // Yellow text on the field's dark grey.
          ASSERT_EQ(platform::Video().AttrAt(column, row), 0x8E);
        }
      }
    }
    EXPECT_EQ(ScreenChars(c.top, c.left, c.right), c.shown);
    // Window, cursor and attribute as before; the cursor hidden.
    const TextWindow window = CurrentWindow();
    EXPECT_EQ(window.left, c.window_left);
    EXPECT_EQ(window.top, c.window_top);
    EXPECT_EQ(window.right, c.window_right);
    EXPECT_EQ(window.bottom, 25);
    EXPECT_EQ(CursorColumn(), c.column);
    EXPECT_EQ(CursorRow(), c.row);
    EXPECT_EQ(TextAttribute(), 0x1E);
    EXPECT_TRUE(platform::Video().CursorHidden());
  }
}

TEST_F(InputLineTest, EditingKeysAndResults) {
  struct Case {
    const char* name;
    int max_length;
    bool insert;
    std::string text;
    std::vector<BiosKey> keys;
    std::string result;
    int code;
    int beeps;
  };
  const Case cases[] = {
      {"typing into an empty field", 8, false, "", Text("abc") + kEnterKey, "abc", 1, 0},
      {"overwrite in the middle",
       8,
       false,
       "abcd",
       {Ext(scan::kHome), Chr('X'), Chr('Y'), kEnterKey},
       "XYcd",
       1,
       0},
      {"insert in the middle",
       8,
       true,
       "abcd",
       {Ext(scan::kHome), Ext(scan::kRight), Chr('X'), kEnterKey},
       "aXbcd",
       1,
       0},
      {"ninth key in overwrite replaces the eighth and beeps", 8, false, "",
       Text("123456789") + kEnterKey, "12345679", 1, 1},
      {"full field in insert mode refuses with a beep", 8, true, "",
       Text("abcdefgh") + Chr('x') + kEnterKey, "abcdefgh", 1, 1},
      {"full field, overwrite at the start replaces without a beep",
       8,
       false,
       "abcdefgh",
       {Ext(scan::kHome), Chr('X'), kEnterKey},
       "Xbcdefgh",
       1,
       0},
      {"full field, cursor after the end beeps",
       8,
       false,
       "abcdefgh",
       {Chr('X'), kEnterKey},
       "abcdefgh",
       1,
       1},
      {"Esc gives back the text of entry", 8, false, "old", Text("new") + kEscKey, "old", 0, 0},
      {"Up on the first row keeps the edited text", 8, false, "", Text("abc") + Ext(scan::kUp),
       "abc", -1, 0},
      {"Down with no further row accepts", 8, false, "ab", Text("c") + Ext(scan::kDown), "abc", 1,
       0},
      {"F1 asks for help", 8, false, "ab", Text("c") + Ext(scan::kF1), "abc", 9, 0},
      {"Tab accepts", 8, false, "ab", {kTabKey}, "ab", 1, 0},
      {"Backspace at the start beeps and changes nothing",
       8,
       false,
       "abc",
       {Ext(scan::kHome), kBackspaceKey, kEnterKey},
       "abc",
       1,
       1},
      {"Backspace deletes to the left",
       8,
       false,
       "abc",
       {Ext(scan::kLeft), kBackspaceKey, kEnterKey},
       "ac",
       1,
       0},
      {"Del deletes at the cursor, nothing at the end",
       8,
       false,
       "abc",
       {Ext(scan::kDelete), Ext(scan::kHome), Ext(scan::kDelete), kEnterKey},
       "bc",
       1,
       0},
      {"Left stops at the start, End goes past the last",
       8,
       false,
       "abc",
       {Ext(scan::kHome), Ext(scan::kLeft), Chr('X'), Ext(scan::kEnd), Chr('Y'), kEnterKey},
       "XbcY",
       1,
       0},
      {"Right stops after the last",
       8,
       false,
       "ab",
       {Ext(scan::kHome), Ext(scan::kRight), Ext(scan::kRight), Ext(scan::kRight), Chr('c'),
        kEnterKey},
       "abc",
       1,
       0},
      {"other extended keys do nothing",
       8,
       false,
       "ab",
       {Ext(scan::kPageUp), Ext(scan::kF5), kEnterKey},
       "ab",
       1,
       0},
      {"one-character field replaces and beeps", 1, false, "", Text("ab") + kEnterKey, "b", 1, 1},
      {"one-character field in insert mode refuses", 1, true, "", Text("ab") + kEnterKey, "a", 1,
       1},
      {"Esc after Del and Backspace still restores",
       8,
       true,
       "abc",
       {Ext(scan::kHome), Ext(scan::kDelete), kBackspaceKey, kEscKey},
       "abc",
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    SetInsertMode(c.insert);
    Outcome outcome = Run(80, 10, 5, c.max_length, c.text, c.keys);
    EXPECT_EQ(outcome.text, c.result);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.beeps, c.beeps);
  }
}

TEST_F(InputLineTest, CursorAndScrollingOnScreen) {
  const std::string seventy(70, 'x');
  std::string sixty_two;
  for (int i = 0; i < 62; ++i) sixty_two.push_back(static_cast<char>('A' + i % 26));
  struct Case {
    const char* name;
    int window_right, max_length;
    std::string text;
    std::vector<BiosKey> keys;  // the last one ends the field
    std::string row;            // the field's first row before the last key
    int cursor_column;          // on screen; the field starts in column 10
    std::string result;
    int code;
  };
  const Case cases[] = {
      {"eighth keystroke leaves the cursor on the eighth character", 80, 8, "",
       Text("abcdefgh") + kEnterKey, "abcdefgh ", 17, "abcdefgh", 1},
      {"full width: after the last character the cursor is in column W",
       80,
       70,
       seventy,
       {kEnterKey},
       seventy + " ",
       80,
       seventy,
       1},
      {"61 characters in a 62-column field: no scrolling yet", 71, 70, "",
       Text(sixty_two.substr(0, 61)) + kEnterKey, sixty_two.substr(0, 61) + " ", 71,
       sixty_two.substr(0, 61), 1},
      {"the 62nd character scrolls the text left", 71, 70, "", Text(sixty_two) + kEnterKey,
       sixty_two.substr(1) + " ", 71, sixty_two, 1},
      {"Up beyond the first row moves back by the field width",
       71,
       70,
       seventy,
       {Ext(scan::kUp), kEnterKey},
       seventy.substr(0, 62),
       10 + 8,
       seventy,
       1},
      {"then Up within the first row ends with -1",
       71,
       70,
       seventy,
       {Ext(scan::kUp), Ext(scan::kUp)},
       seventy.substr(0, 62),
       10 + 8,
       seventy,
       -1},
      {"Down moves on by the field width",
       71,
       70,
       seventy,
       {Ext(scan::kHome), Ext(scan::kDown), kEnterKey},
       seventy.substr(1, 62),
       10 + 61,
       seventy,
       1},
      {"Down on the last row accepts",
       71,
       70,
       seventy,
       {Ext(scan::kHome), Ext(scan::kDown), Ext(scan::kDown)},
       seventy.substr(1, 62),
       10 + 61,
       seventy,
       1},
      {"Home scrolls back to the start",
       71,
       70,
       seventy,
       {Ext(scan::kHome), kEnterKey},
       seventy.substr(0, 62),
       10,
       seventy,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    Outcome outcome = Run(c.window_right, 10, 5, c.max_length, c.text, c.keys);
    EXPECT_EQ(outcome.before_last_key.row, c.row);
    EXPECT_EQ(outcome.before_last_key.cursor_column, c.cursor_column);
    EXPECT_EQ(outcome.text, c.result);
    EXPECT_EQ(outcome.code, c.code);
    // The edited text stays on screen after the field.
    EXPECT_EQ(ScreenChars(5, 10, 10 + static_cast<int>(c.row.size()) - 1), c.row);
  }
}

TEST_F(InputLineTest, UpperCaseAndCommaToPoint) {
  struct Case {
    const char* name;
    UpperCase upper;
    CommaToPoint comma;
    std::string typed, stored;
  };
  // Upper case reaches beyond ASCII: 0x84 is stored as 0x8E, while 0x85 stays as typed. The first
  // case has eight bytes and just fills the field. In a new case, a letter from a to f right after
  // a \x escape would be read as part of it.
  const Case cases[] = {
      {"upper case with national letters", UpperCase::kYes, CommaToPoint::kNo,
       "ab\x84\x94\x86\x91\x85z", "AB\x8E\x99\x8F\x92\x85Z"},
      {"digits and punctuation stay", UpperCase::kYes, CommaToPoint::kNo, "1-2_A", "1-2_A"},
      {"comma to point", UpperCase::kNo, CommaToPoint::kYes, "1,5,x", "1.5.x"},
      {"Flex-file name: both", UpperCase::kYes, CommaToPoint::kYes, "ab,c\x81", "AB.C\x9A"},
      {"neither", UpperCase::kNo, CommaToPoint::kNo, "a,\x84", "a,\x84"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    Outcome outcome = Run(80, 5, 3, 8, "", Text(c.typed) + kEnterKey, c.upper, c.comma);
    EXPECT_EQ(outcome.text, c.stored);
    EXPECT_EQ(outcome.code, kInputAccepted);
  }
}

TEST_F(InputLineTest, InsertModeIsKeptFromOneFieldToTheNext) {
  // At the end of the text, d gives abcd in either mode, so the block cursor and InsertMode are
  // what prove the switch.
  Outcome first = Run(80, 5, 3, 20, "abc", {Ext(scan::kInsert), Chr('d'), kEnterKey});
  EXPECT_EQ(first.text, "abcd");
  EXPECT_TRUE(first.before_last_key.block_cursor);
  EXPECT_TRUE(InsertMode());

  // No Ins key here: the X moves abc to the right because the mode is still on from the first
  // field.
  Outcome second = Run(80, 5, 4, 20, "abc", {Ext(scan::kHome), Chr('X'), kEnterKey});
  EXPECT_EQ(second.text, "Xabc");
  EXPECT_TRUE(second.before_last_key.block_cursor);

  // Ins switches the mode off again, so the X replaces the a.
  Outcome third =
      Run(80, 5, 5, 20, "abc", {Ext(scan::kInsert), Ext(scan::kHome), Chr('X'), kEnterKey});
  EXPECT_EQ(third.text, "Xbc");
  EXPECT_FALSE(third.before_last_key.block_cursor);
  EXPECT_FALSE(InsertMode());
}

TEST_F(InputLineTest, IdleProcedureRunsWhileTheFieldWaits) {
  SetWindow(1, 1, 80, 25);
  GotoXY(1, 10);
  // Enter comes after half a second, which leaves the field waiting with nothing to read.
  host().TypeKey(kEnterKey, 500 * kMs);
  int idle_calls = 0;
  std::string text = "x";
  EXPECT_EQ(InputLine(8, 0, text, Interactive::kYes, UpperCase::kNo, CommaToPoint::kNo,
                      [&] { ++idle_calls; }),
            kInputAccepted);
  // A lower bound, so the test does not depend on how often the key wait calls the idle procedure.
  EXPECT_GE(idle_calls, 10);
  // The key wait's clock ran too.
  EXPECT_EQ(ScreenChars(25, 73, 80), "12:00:00");
}

}  // namespace
}  // namespace ui
