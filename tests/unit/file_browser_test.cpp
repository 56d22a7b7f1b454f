#include "app/file_browser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/directory_scan.h"
#include "app/file_list.h"
#include "app/main_loop_requests.h"
#include "app_screen_test.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/fake_host.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/settings.h"

namespace app {
namespace {

using namespace app_test;
using platform::BiosKey;
using platform::Video;
namespace scan = platform::scan;

constexpr BiosKey kCtrlEnterKey{0x0A, scan::kEnterScan};
constexpr BiosKey Extended(std::uint8_t scan_code) { return BiosKey{0, scan_code}; }
constexpr BiosKey kAltF4Key{0, 0x6B};
constexpr BiosKey kAltF5Key{0, 0x6C};

// Entries count from 1 and run down columns that are 9 cells wide. With 7 rows, entry 20 has 19 /
// 7 = 2 full columns before it, which gives column 4 + 18 = 22, and 19 % 7 = 5 gives row 13.
int EntryColumn(int k) { return 4 + 9 * ((k - 1) / ListRows()); }
int EntryRow(int k) { return 8 + (k - 1) % ListRows(); }

// The entries drawn black on white; the browser keeps exactly one.
std::vector<int> HighlightedEntries() {
  std::vector<int> found;
  // Only the first cell of each entry is looked at. With no files the loop does not run, so
  // ListRows is not used as a divisor.
  for (int k = 1; k <= FileList().Count; ++k) {
    if (Video().AttrAt(EntryColumn(k), EntryRow(k)) == 0xF0) found.push_back(k);
  }
  return found;
}

std::string SearchText() {
  // The label starts here and takes 11 cells, the search text the nine after it. Three columns
  // give 27 / 2 - 6 = 7, so the text is read from columns 18 to 26.
  const int left = 9 * ListCols() / 2 - 6;
  return Trimmed(ScreenChars(ListRows() + 8, left + 11, left + 19));
}

class FileBrowserTest : public app_test::AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    QuitRequested() = false;
    RescanRequested() = false;
    MakeUndo() = false;
    // Each distinct key bar, in the order the waits saw them.
    host().at_wait = [this] {
      const std::string bar = ScreenChars(24, 1, 80);
      if (bars_seen_.empty() || bars_seen_.back() != bar) bars_seen_.push_back(bar);
    };
    bars_seen_.clear();
  }

  // Replaces the whole list, so nothing of an earlier case remains, and then sets the grid that
  // FitGrid gives for this many files. Each info text contains its name, which lets a test tell
  // whose info is shown.
  static void List(const std::vector<std::string>& names) {
    FileList() = FileListing{};
    FileList().Count = static_cast<std::uint16_t>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      FileEntry& entry = FileList().Entries[i];
      entry.Name = names[i];
      entry.Info = "Info of " + names[i];
      entry.file_name = names[i] + ".FLX";
    }
    const GridSize grid = FitGrid(static_cast<int>(names.size()));
    ListRows() = grid.rows;
    ListCols() = grid.columns;
  }

  static std::vector<std::string> Numbered(int count) {
    std::vector<std::string> names;
    for (int k = 1; k <= count; ++k) {
      // Names below 10 get a zero, so up to 99 files each name fills three cells, as the fixed
      // column ranges of the checks need.
      names.push_back(std::string(k < 10 ? "F0" : "F") + std::to_string(k));
    }
    return names;
  }

  // Types the keys 100 ms apart, then Esc unless told otherwise, and runs the
  // browser until it returns.
  void Browse(const std::vector<BiosKey>& keys, bool end_with_esc = true) {
    // The keys are queued before the browser starts and fall due at 100 ms, 200 ms and so on. If
    // one of them already makes the browser return, the Esc after it stays unread.
    std::int64_t at = 100 * kMs;
    for (const BiosKey& key : keys) {
      host().fake.TypeKey(key, at);
      at += 100 * kMs;
    }
    if (end_with_esc) host().fake.TypeKey(kEscKey, at);
    FileBrowser();
  }

  std::vector<std::string> bars_seen_;
};

TEST_F(FileBrowserTest, GridBoxesAndColoursOfTwentyFiles) {
  List(Numbered(20));
  Browse({});
  EXPECT_TRUE(QuitRequested());
  ASSERT_EQ(ListCols(), 3);
  ASSERT_EQ(ListRows(), 7);
  // File box from column 2, row 7 to column 31, row 15, double lines, shadow.
  EXPECT_EQ(Video().CharAt(2, 7), 0xC9);
  EXPECT_EQ(Video().CharAt(31, 7), 0xBB);
  EXPECT_EQ(Video().CharAt(2, 15), 0xC8);
  EXPECT_EQ(Video().AttrAt(2, 7), 0x7E);
  EXPECT_EQ(ScreenChars(7, 12, 20), "Flex file");
  EXPECT_EQ(Video().AttrAt(12, 7), 0x7F);
  // Names run down the first column, then the next.
  EXPECT_EQ(ScreenChars(8, 4, 6), "F01");
  EXPECT_EQ(ScreenChars(14, 4, 6), "F07");
  EXPECT_EQ(ScreenChars(8, 13, 15), "F08");
  EXPECT_EQ(ScreenChars(13, 22, 24), "F20");
  EXPECT_EQ(Video().AttrAt(13, 8), 0x70);
  // Entry 1 highlighted over 9 columns, black on white.
  EXPECT_EQ(HighlightedEntries(), std::vector<int>{1});
  for (int column = 4; column <= 12; ++column) EXPECT_EQ(Video().AttrAt(column, 8), 0xF0);
  EXPECT_EQ(Video().AttrAt(13, 8), 0x70);
  // Info box, single lines, light blue on blue, its title light grey.
  EXPECT_EQ(Video().CharAt(4, 4), 0xDA);
  EXPECT_EQ(Video().AttrAt(4, 4), 0x19);
  EXPECT_EQ(ScreenChars(4, 33, 47), "File info : F01");
  EXPECT_EQ(Video().AttrAt(33, 4), 0x17);
  EXPECT_EQ(ScreenChars(5, 5, 15), "Info of F01");
  EXPECT_EQ(Video().AttrAt(5, 5), 0x1F);
  // " Selected: " on the box's bottom line from column 27 div 2 - 6 = 7.
  EXPECT_EQ(ScreenChars(15, 7, 17), " Selected: ");
  EXPECT_EQ(Video().AttrAt(7, 15), 0x97);
  EXPECT_EQ(ScreenChars(15, 18, 20), "F01");
  EXPECT_EQ(Video().AttrAt(18, 15), 0x9F);
  EXPECT_EQ(Video().AttrAt(26, 15), 0x9F);
  EXPECT_EQ(Video().AttrAt(27, 15), 0x7E);
  EXPECT_EQ(Trimmed(bars_seen_.back()),
            " F1 Help  F4 Edit E\xFD  F5 Radio Info  F6 Flash Info  F9 \x1A"
            "Flash Mode  Esc Exit");
  EXPECT_EQ(ScreenChars(25, 1, 64),
            "Choose the Flex-file you want to store in radio and press Enter.");
  EXPECT_TRUE(Video().CursorHidden());
}

TEST_F(FileBrowserTest, MovementKeysNeverWrap) {
  struct Case {
    const char* name;
    std::vector<BiosKey> keys;
    int highlighted;
  };
  const BiosKey up = Extended(scan::kUp), down = Extended(scan::kDown);
  const BiosKey left = Extended(scan::kLeft), right = Extended(scan::kRight);
  const BiosKey home = Extended(scan::kHome), end = Extended(scan::kEnd);
  // Left and Right move by a whole column of 7 and stop at the first or last entry: 16 + 7 = 23
  // becomes 20, and 3 - 7 becomes 1. End and four times Up lead to 16, three times Up to 17.
  const Case cases[] = {
      {"start", {}, 1},
      {"Down Down", {down, down}, 3},
      {"Up from 1", {up}, 1},
      {"End", {end}, 20},
      {"Down from the last", {end, down}, 20},
      {"Home after End", {end, home}, 1},
      {"Right from 16 gives 20", {end, up, up, up, up, right}, 20},
      {"Right from 2 gives 9", {down, right}, 9},
      {"Left from 3 gives 1", {down, down, left}, 1},
      {"Left from 17 gives 10", {end, up, up, up, left}, 10},
      {"keys without a command", {Extended(scan::kF7), Extended(scan::kPageDown), down}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand for each case, in addition to the calls gtest makes around the test. Both
    // SetUp and TearDown must therefore bear being run twice in a row.
    SetUp();
    List(Numbered(20));
    Browse(c.keys);
    EXPECT_EQ(HighlightedEntries(), std::vector<int>{c.highlighted});
    const std::string name = FileList().Entry(c.highlighted).Name;
    EXPECT_EQ(SearchText(), name);
    EXPECT_EQ(ScreenChars(5, 5, 15), "Info of " + name);
    EXPECT_EQ(ScreenChars(4, 33, 47), "File info : " + name);
    EXPECT_TRUE(host().fake.beeps().empty());
    TearDown();
  }
}

TEST_F(FileBrowserTest, TypeAheadSelection) {
  struct Case {
    const char* name;
    std::string typed;  // "\b" for Backspace, "\x80" for a Down key
    int highlighted;
    std::string search;
    int beeps;
  };
  const std::vector<std::string> names = {"ALPHA", "ALPINE", "BETA", "B2", "B20", "ZETA"};
  const Case cases[] = {
      {"first letter", "b", 3, "B", 0},
      {"first letters, lower case", "alpi", 2, "ALPI", 0},
      {"a digit", "b2", 4, "B2", 0},
      {"a longer name", "b20", 5, "B20", 0},
      {"a letter that fits no name", "alx", 1, "AL", 1},
      {"two that fit no name", "alxq", 1, "AL", 2},
      {"the only letter fits no name", "q", 1, "Q", 0},
      {"a whole name and one more", "zetaz", 6, "ZETA", 1},
      {"Backspace continues from the shorter text", "alpi\bh", 1, "ALPH", 0},
      {"Backspace to nothing leaves the selection", "be\b\b", 3, "", 0},
      {"a movement key starts a new search",
       "be\x80"
       "a",
       1, "A", 0},
      {"a letter after the start replaces the name", "z", 6, "Z", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    List(names);
    std::vector<BiosKey> keys;
    for (char typed : c.typed) {
      if (typed == '\b') {
        keys.push_back(kBackspaceKey);
      } else if (typed == '\x80') {
        keys.push_back(Extended(scan::kDown));
      } else {
        keys.push_back(BiosKey{static_cast<std::uint8_t>(typed), 0});
      }
    }
    Browse(keys);
    EXPECT_EQ(HighlightedEntries(), std::vector<int>{c.highlighted});
    EXPECT_EQ(SearchText(), c.search);
    EXPECT_EQ(host().fake.beeps().size(), static_cast<std::size_t>(c.beeps));
    for (const auto& beep : host().fake.beeps()) EXPECT_EQ(beep, std::make_pair(100, 50));
    TearDown();
  }
}

TEST_F(FileBrowserTest, NamesOfEitherCaseMatchTheTypedLetters) {
  List({"alpha", "Beta"});
  // The search text is shown in upper case, whatever the case of the key or of the name.
  Browse({BiosKey{'B', 0}, BiosKey{'e', 0}});
  EXPECT_EQ(HighlightedEntries(), std::vector<int>{2});
  EXPECT_EQ(SearchText(), "BE");
}

TEST_F(FileBrowserTest, ModeKeysAndCommandsThatStayInTheBrowser) {
  struct Case {
    const char* name;
    bool flex_mode;
    int files;
    BiosKey key;
    bool rescan;  // the browser returned for a new scan
    bool flex_after;
  };
  const Case cases[] = {
      {"F9 in Flex-mode", true, 3, Extended(scan::kF9), true, false},
      {"F8 in Flash-mode", false, 3, Extended(scan::kF8), true, true},
      {"F9 with no files", true, 0, Extended(scan::kF9), true, false},
      {"F8 in Flex-mode", true, 3, Extended(scan::kF8), false, true},
      {"F9 in Flash-mode", false, 3, Extended(scan::kF9), false, false},
      {"F4 in Flash-mode", false, 3, Extended(scan::kF4), false, false},
      {"Enter with no files", true, 0, kEnterKey, false, true},
      {"Ctrl+Enter with no files", true, 0, kCtrlEnterKey, false, true},
      {"Alt+F4 with no files", true, 0, kAltF4Key, false, true},
      {"a letter with no files", true, 0, BiosKey{'a', 0}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    List(Numbered(c.files));
    util::Settings().FlexMode = c.flex_mode;
    Browse({c.key});
    EXPECT_EQ(RescanRequested(), c.rescan);
    EXPECT_EQ(QuitRequested(), !c.rescan);
    EXPECT_EQ(util::Settings().FlexMode, c.flex_after);
    EXPECT_EQ(ui::ScreenDepth(), 0);
    if (!c.rescan) {
      // Esc came after the key: the key itself was taken and did nothing.
      EXPECT_TRUE(platform::Keyboard().Ring().Empty());
    }
    TearDown();
  }
}

TEST_F(FileBrowserTest, EmptyDirectoryScreens) {
  for (bool flex_mode : {true, false}) {
    SCOPED_TRACE(flex_mode ? "Flex-mode" : "Flash-mode");
    SetUp();
    List({});
    util::Settings().FlexMode = flex_mode;
    Browse({BiosKey{'a', 0}, kBackspaceKey});
    EXPECT_EQ(ScreenChars(4, 38, 42), "Note!");
    EXPECT_EQ(Video().AttrAt(38, 4), 0x17);
    const std::string text = flex_mode ? "There are no Flex-files in the directory."
                                       : "There are no Flash-files in the directory.";
    EXPECT_EQ(ScreenChars(5, 5, 4 + static_cast<int>(text.size())), text);
    EXPECT_EQ(Video().AttrAt(5, 5), 0x1F);
    // No file box and an empty hint.
    EXPECT_EQ(Video().CharAt(2, 7), 0);
    EXPECT_EQ(ScreenChars(25, 1, 72), std::string(72, ' '));
    const std::string bar = Trimmed(bars_seen_.back());
    EXPECT_EQ(bar.substr(0, 8), " F1 Help");
    EXPECT_NE(bar.find(flex_mode ? "F9 \x1A"
                                   "Flash Mode"
                                 : "F8 \x1A"
                                   "Flex Mode"),
              std::string::npos);
    EXPECT_TRUE(host().fake.beeps().empty());
    TearDown();
  }
}

TEST_F(FileBrowserTest, EnterAndCtrlEnterChooseTheUndoFile) {
  struct Case {
    const char* name;
    BiosKey key;
    bool make_undo;
  };
  const Case cases[] = {{"Enter", kEnterKey, false}, {"Ctrl+Enter", kCtrlEnterKey, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    MakeUndo() = !c.make_undo;
    List(Numbered(3));
    // No box here: flexing reports that and waits for a key. F7 does nothing
    // in the browser, should it get there first.
    Browse({Extended(scan::kDown), c.key, Extended(scan::kF7)});
    EXPECT_EQ(MakeUndo(), c.make_undo);
    // The browser is back as it was, on the same file.
    EXPECT_EQ(HighlightedEntries(), std::vector<int>{2});
    EXPECT_EQ(Video().AttrAt(2, 7), 0x7E);
    EXPECT_EQ(ui::ScreenDepth(), 0);
    EXPECT_FALSE(Video().blink);
    TearDown();
  }
}

TEST_F(FileBrowserTest, FailedLinkTestBeepsAt100Hz) {
  List(Numbered(3));
  // The beep does not end the browser; the Esc that Browse adds does.
  Browse({Extended(scan::kF10)});
  ASSERT_EQ(host().fake.beeps().size(), 1U);
  EXPECT_EQ(host().fake.beeps()[0], std::make_pair(100, 50));
  EXPECT_TRUE(QuitRequested());
}

TEST_F(FileBrowserTest, HoldingAltShowsTheAltBarUntilReleased) {
  struct Case {
    const char* name;
    int files;
    std::string alt_bar;
    std::string hint;
  };
  const Case cases[] = {
      {"with files", 3, " Alt+F4 Edit file info  Alt+F5 Start Radio Flash  Alt+F10 Lock TK",
       "Choose the Flex-file you want to store in radio and press Enter."},
      {"without files", 0, " Alt+F5 Start Radio Flash", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    List(Numbered(c.files));
    // Alt goes down at 20 ms and up at 60 ms, both before the first key at 100 ms. The Alt bar
    // therefore has to come and go without any key to wake the browser.
    host().fake.SetShiftStateAt(platform::shift::kAlt | platform::shift::kLeftAlt, 20 * kMs);
    host().fake.SetShiftStateAt(0, 60 * kMs);
    Browse({Extended(scan::kDown)});
    std::vector<std::string> bars;
    // Trimmed drops only the blanks at the end; the one in front of F1 stays and is part of the
    // expected text.
    for (const std::string& bar : bars_seen_) bars.push_back(Trimmed(bar));
    ASSERT_EQ(bars.size(), 3U);
    EXPECT_EQ(bars[0].substr(0, 8), " F1 Help");
    EXPECT_EQ(bars[1], c.alt_bar);
    EXPECT_EQ(bars[2], bars[0]);
    // Released without a key: nothing happened but the Down that followed.
    if (c.files > 0) {
      EXPECT_EQ(HighlightedEntries(), std::vector<int>{2});
    }
    EXPECT_EQ(ScreenChars(25, 1, static_cast<int>(c.hint.size())), c.hint);
    EXPECT_TRUE(QuitRequested());
    TearDown();
  }
}

TEST_F(FileBrowserTest, AKeyPressedWhileTheAltBarShowsIsTaken) {
  List(Numbered(3));
  host().fake.SetShiftStateAt(platform::shift::kAlt | platform::shift::kLeftAlt, 100 * kMs);
  // The Esc arrives while Alt is still held; it ends the browser.
  host().fake.TypeKey(kEscKey, 300 * kMs);
  host().fake.SetShiftStateAt(0, 500 * kMs);
  FileBrowser();
  EXPECT_TRUE(QuitRequested());
  // The waits saw just the main bar and the Alt bar. The main bar comes back after the last wait,
  // so it is read from the screen below and not from this list.
  ASSERT_EQ(bars_seen_.size(), 2U);
  // The main bar is back.
  EXPECT_EQ(Trimmed(bars_seen_[0]).substr(0, 8), " F1 Help");
  EXPECT_EQ(ScreenChars(24, 1, 8), " F1 Help");
}

TEST_F(FileBrowserTest, HoldingShiftOrCtrlWaitsWithoutSpinning) {
  for (std::uint16_t held : {platform::shift::kLeftShift, platform::shift::kLeftCtrl}) {
    SCOPED_TRACE(held == platform::shift::kLeftShift ? "Shift" : "Ctrl");
    SetUp();
    util::Settings().ClockOn = true;
    List(Numbered(3));
    host().fake.SetShiftStateAt(
        held | (held == platform::shift::kLeftCtrl ? platform::shift::kCtrl : 0), 100 * kMs);
    host().fake.SetShiftStateAt(0, 2100 * kMs);
    host().fake.TypeKey(Extended(scan::kDown), 2200 * kMs);
    host().fake.TypeKey(kEscKey, 2300 * kMs);
    FileBrowser();
    EXPECT_TRUE(QuitRequested());
    EXPECT_EQ(HighlightedEntries(), std::vector<int>{2});
    // Two seconds held: a few dozen blocking waits, and the clock went on.
    EXPECT_LT(host().fake.waits(), 200);
    EXPECT_EQ(ScreenChars(25, 73, 80), "12:00:02");
    TearDown();
  }
}

TEST_F(FileBrowserTest, UpdateSelectedLineDrawsItsLabelOnce) {
  List({"ALPHA", "BETA"});
  // The window, colour and cursor are set to values the line itself does not use, so that a
  // failure to put them back shows at the end. The line is drawn in screen coordinates all the
  // same: a grid of one row and three columns puts it on row 1 + 8 = 9 from column 7.
  ui::SetWindow(3, 3, 40, 20);
  ui::SetTextAttribute(0x2C);
  ui::GotoXY(5, 6);
  BrowserState state;
  state.Search = "ALPHA";
  UpdateSelectedLine(state, kRedrawSearch);
  EXPECT_TRUE(state.SearchShown);
  EXPECT_EQ(ScreenChars(9, 7, 26), " Selected: ALPHA    ");
  // The label is not drawn again: a changed label cell stays.
  Video().Put(8, 9, '#', 0x97);
  // The letter replaces ALPHA instead of adding to it, and the cells after B are blanked, so
  // nothing of the longer name remains.
  UpdateSelectedLine(state, 'b');
  EXPECT_EQ(state.Sel, 2);
  EXPECT_EQ(ScreenChars(9, 7, 26), " #elected: B        ");
  // The text state around it is kept.
  EXPECT_EQ(ui::CurrentWindow().left, 3);
  EXPECT_EQ(ui::CurrentWindow().bottom, 20);
  EXPECT_EQ(ui::TextAttribute(), 0x2C);
  EXPECT_EQ(ui::CursorColumn(), 5);
  EXPECT_EQ(ui::CursorRow(), 6);
}

}  // namespace
}  // namespace app
