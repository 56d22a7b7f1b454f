/*
 * Checks how a data directory becomes the file list, and how the info line of a listed file is
 * shown and edited. Tests write files into a scratch directory that the settings point to, run the
 * scan, then compare the list, the grid size and the simulated screen. Keys are queued with a time
 * on the fake host before the call that reads them, and its at_wait hook looks at screen and files
 * while the code under test waits. Editing tests need a scan first, because EditFileInfo takes an
 * index into the list the scan filled. The list, settings and screen are shared state, so table
 * tests that edit files rebuild the fixture for each case.
 */
#include "app/directory_scan.h"
#include "app/file_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_list.h"
#include "app_screen_test.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/error_questions.h"
#include "support/fake_host.h"
#include "support/scratch_directory.h"
#include "ui/input_line.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/error_report.h"
#include "util/settings.h"

namespace app {
namespace {

using namespace app_test;
using platform::BiosKey;
using platform::Video;
namespace scan = platform::scan;

// "F007.FLX" for prefix "F", number 7 and 3 digits.
std::string Numbered(std::string_view prefix, int number, std::size_t digits) {
  std::string text = std::to_string(number);
  // The comparison keeps the unsigned subtraction from wrapping when the number already has more
  // digits than asked for; such a number is kept whole, so 1234 with 3 digits stays "1234".
  text.insert(0, digits > text.size() ? digits - text.size() : 0, '0');
  return std::string(prefix) + text + ".FLX";
}

// Gives each test its own scratch data directory on top of the screen fixture. Some tests call
// SetUp and TearDown again inside a loop, so both must stand being run more than once on one
// object.
class DirectoryScanTest : public app_test::AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    // Assigning a new directory releases the one held before, which is what happens when a test
    // calls SetUp again for its first case.
    directory_ = std::make_unique<test_support::ScratchDirectory>();
    util::Settings().DataDir = directory_->Dir();
  }
  void TearDown() override {
    // Resetting an empty pointer does nothing, so the framework's own TearDown may follow one that
    // a test has already called.
    directory_.reset();
    AppScreenTest::TearDown();
  }

  // The work area of the main loop: rows 4 to 23, white on blue.
  static ScanResult Scan() {
    // Window row 1 is screen row 4 from here on, which is why the scan's messages are looked for
    // from screen row 4 down.
    ui::SetWindow(1, 4, 80, 23);
    ui::SetTextAttribute(0x1F);
    ui::ClearScreen();
    return ScanDirectory();
  }

  static std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    // Entries are numbered from 1 to Count, not from 0.
    for (int k = 1; k <= FileList().Count; ++k) names.push_back(FileList().Entry(k).Name);
    return names;
  }

  const test_support::ScratchDirectory& Dir() const { return *directory_; }

  // Null outside SetUp and TearDown, so Dir() may only be used between them.
  std::unique_ptr<test_support::ScratchDirectory> directory_;
};

TEST(FitGrid, ColumnsAndRowsForACount) {
  struct Case {
    int count;
    int columns;
    int rows;
  };
  // The expected grid keeps 3 columns until 14 rows are full, then adds columns: 42 files fill 3 x
  // 14, 43 need a fourth column and so only 11 rows, 57 need a fifth and 12 rows. 112 is 8 x 14,
  // and an empty list still gets one row.
  const Case cases[] = {{0, 3, 1},   {1, 3, 1},   {3, 3, 1},   {4, 3, 2},   {20, 3, 7},
                        {42, 3, 14}, {43, 4, 11}, {56, 4, 14}, {57, 5, 12}, {112, 8, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE("count " + std::to_string(c.count));
    const GridSize grid = FitGrid(c.count);
    EXPECT_EQ(grid.columns, c.columns);
    EXPECT_EQ(grid.rows, c.rows);
    EXPECT_GE(grid.columns * grid.rows, c.count);
  }
}

TEST_F(DirectoryScanTest, FlexFilesAndTheirInfoLines) {
  const std::string long_line(100, 'L');
  // The expected info drops the first character of the file, be it '$', '#' or another byte, and
  // ends before the line end.
  Dir().Write("ALPHA.FLX", "$Alpha description\r\n#1/1\r\nFF\r\n");
  Dir().Write("BARE.FLX", "#0001/1\r\nFF");
  // Files of 0, 1 and 2 bytes are missing from the expected list, while THREE.FLX with its 3 bytes
  // is in it, so 3 bytes is the least that gets listed.
  Dir().Write("EMPTY.FLX", "");
  Dir().Write("ONE.FLX", "$");
  Dir().Write("TWO.FLX", "$x");
  Dir().Write("THREE.FLX", "$xy");
  Dir().Write("LONG.FLX", "$" + long_line + "\r\n");
  Dir().Write("LFONLY.FLX", "$Unix line end\n#1/1\n");
  // The expected info is "\x80\xFE": the first byte is dropped as for a '$' line, and the text
  // stops before the control byte 0x01.
  Dir().Write("BIN.FLX", std::string("\x7F\x80\xFE\x01\x02", 5) + "rest");
  Dir().Write("lower.flx", "$in lower case\r\n");
  Dir().Write("Radio.Map1.flx", "$a long name\r\n");
  Dir().Write("OTHER.HEX", "S0030000FC\r\n");
  // A directory must stay out of the list even though its name has the right extension.
  Dir().MakeDirectory("SUB.FLX");

  ASSERT_EQ(Scan(), ScanResult::kListed);
  // By their short names: upper case, an alias for the name that is not 8.3.
  const std::vector<std::string> expected = {"ALPHA", "BARE",  "BIN",      "LFONLY",
                                             "LONG",  "LOWER", "RADIOM~1", "THREE"};
  ASSERT_EQ(ListedNames(), expected);
  const std::string infos[] = {
      "Alpha description",     "0001/1",        "\x80\xFE",    "Unix line end",
      long_line.substr(0, 70), "in lower case", "a long name", "xy"};
  for (int k = 1; k <= FileList().Count; ++k) {
    SCOPED_TRACE(FileList().Entry(k).Name);
    EXPECT_EQ(FileList().Entry(k).Info, infos[k - 1]);
  }
  // The real name is kept beside the short one, with its own case and length, so that the file can
  // still be found on a case-sensitive file system.
  EXPECT_EQ(FileList().Entry(7).file_name, "Radio.Map1.flx");
  EXPECT_EQ(FileList().Entry(6).file_name, "lower.flx");
  // Eight files in three columns need three rows.
  EXPECT_EQ(ListCols(), 3);
  EXPECT_EQ(ListRows(), 3);
  EXPECT_EQ(Trimmed(ScreenChars(4, 1, 80)), "One moment please...Done!");
  EXPECT_EQ(Video().AttrAt(1, 4), 0x1F);
  EXPECT_EQ(ui::CursorRow(), 2);
}

TEST_F(DirectoryScanTest, FlashFilesAndTheirDescriptionFiles) {
  util::Settings().FlexMode = false;
  Dir().Write("AAA.HEX", "S0\r\n");
  Dir().Write("AAA.INF", "First flash file\r\nfree text that is never shown\r\n");
  Dir().Write("BBB.HEX", "S0\r\n");
  Dir().Write("CCC.HEX", "S0\r\n");
  Dir().Write("ccc.inf", "Found in any case\r\n");
  // An empty file is listed in this mode, unlike in Flex mode, since the info comes from the .INF
  // file and not from the file itself.
  Dir().Write("DDD.HEX", "");
  // A description file of one byte gives an empty info, not the text for a missing file.
  Dir().Write("DDD.INF", "x");
  Dir().Write("EEE.HEX", "S0\r\n");
  Dir().Write("EEE.INF", std::string(100, 'E'));
  Dir().Write("FFF.HEX", "S0\r\n");
  Dir().MakeDirectory("FFF.INF");
  Dir().Write("GGG.FLX", "$not listed in Flash-mode\r\n");
  Dir().Write("HHH.HEX", "S0\r\n");
  // Opening a pipe for reading blocks until a writer comes, so a scan that opened this one would
  // hang the test.
  ASSERT_EQ(::mkfifo(Dir().Path("HHH.INF").c_str(), 0600), 0);

  ASSERT_EQ(Scan(), ScanResult::kListed);
  ASSERT_EQ(ListedNames(),
            (std::vector<std::string>{"AAA", "BBB", "CCC", "DDD", "EEE", "FFF", "HHH"}));
  // FFF.INF is a directory and HHH.INF a pipe, neither a description file;
  // nothing waits on the pipe.
  const std::string infos[] = {
      "First flash file",   std::string(kNoInfoFile), "Found in any case",     "",
      std::string(70, 'E'), std::string(kNoInfoFile), std::string(kNoInfoFile)};
  // The list counts from 1 and the expected texts from 0, hence k - 1.
  for (int k = 1; k <= FileList().Count; ++k) {
    SCOPED_TRACE(FileList().Entry(k).Name);
    EXPECT_EQ(FileList().Entry(k).Info, infos[k - 1]);
  }
}

TEST_F(DirectoryScanTest, NoFilesGiveAnEmptyList) {
  struct Case {
    const char* name;
    std::string data_dir;
  };
  // The file "plain" is written while this table is built, so it is already there in the first
  // case; without the .FLX extension it is not listed. The slash added to its path makes the path
  // name a directory that it is not.
  const Case cases[] = {
      {"empty directory", Dir().Dir()},
      {"directory that does not exist", Dir().Dir() + "missing/"},
      {"a file, not a directory", Dir().Write("plain") + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    util::Settings().DataDir = c.data_dir;
    // A count left over from before has to be cleared by the scan, even when it finds nothing.
    FileList().Count = 5;
    ASSERT_EQ(Scan(), ScanResult::kListed);
    EXPECT_EQ(FileList().Count, 0);
    EXPECT_EQ(ListCols(), 3);
    EXPECT_EQ(ListRows(), 1);
    EXPECT_EQ(Trimmed(ScreenChars(4, 1, 80)), "One moment please...Done!");
  }
}

TEST_F(DirectoryScanTest, MoreThan112FilesAreCutToTheFirst112AfterAKey) {
  // Files are made from F113 down to F001, so the order expected below cannot come from the order
  // of creation, and F113 is the one cut off.
  for (int i = 1; i <= 113; ++i) {
    Dir().Write(Numbered("F", 114 - i, 3), "$file\r\n");
  }
  // A function key has character 0 and carries its meaning in the scan code, so a reader that took
  // only half of it would leave something for the HasKey check at the end.
  host().fake.TypeKey(BiosKey{0, scan::kF1}, 500 * kMs);
  ASSERT_EQ(Scan(), ScanResult::kListed);
  EXPECT_EQ(FileList().Count, 112);
  EXPECT_EQ(FileList().Entry(1).Name, "F001");
  EXPECT_EQ(FileList().Entry(112).Name, "F112");
  EXPECT_EQ(ListCols(), 8);
  EXPECT_EQ(ListRows(), 14);
  EXPECT_EQ(Trimmed(ScreenChars(4, 1, 80)), "One moment please...Done!");
  EXPECT_EQ(Trimmed(ScreenChars(5, 1, 80)),
            "There are 113 files in directory " + Dir().Dir() + ".");
  EXPECT_EQ(Trimmed(ScreenChars(6, 1, 80)), "The program can only handle the first 112 files.");
  EXPECT_EQ(Trimmed(ScreenChars(7, 1, 80)), "Press any key to continue...");
  // The key was waited for, and taken whole.
  EXPECT_GE(host().fake.MonotonicMicros(), 500 * kMs);
  EXPECT_FALSE(platform::Keyboard().HasKey());
}

TEST_F(DirectoryScanTest, FilesLeftOutDoNotCountTowardsTheLimit) {
  for (int i = 1; i <= 112; ++i) {
    Dir().Write(Numbered("F", i, 3), "$file\r\n");
  }
  // This is the 113th file and would come first by name, but with one byte it is too short to
  // list. It must neither push F112 out nor bring up the message about too many files, which would
  // stand on row 5.
  Dir().Write("A.FLX", "$");
  ASSERT_EQ(Scan(), ScanResult::kListed);
  EXPECT_EQ(FileList().Count, 112);
  EXPECT_EQ(FileList().Entry(1).Name, "F001");
  EXPECT_EQ(Trimmed(ScreenChars(5, 1, 80)), "");
}

TEST_F(DirectoryScanTest, ADirectoryOfMoreFilesThanSixteenBitsCountIsScannedToTheEnd) {
  // Half of them short names, half long ones that all begin alike, so that
  // every alias has to find its number among tens of thousands.
  constexpr int kFiles = 65536;
  // One more than a 16-bit counter can hold: 65536 would wrap to 0.
  char name[32];
  for (int i = 0; i < kFiles / 2; ++i) {
    std::snprintf(name, sizeof name, "S%05d.FLX", i);
    Dir().Write(name, "$short " + std::to_string(i) + "\r\n");
    std::snprintf(name, sizeof name, "Radio setup %05d.flx", i);
    Dir().Write(name, "$long " + std::to_string(i) + "\r\n");
  }
  // Collects the questions the error reporting asks during the scan; the test expects none.
  const test_support::ErrorQuestions questions;
  // Answers the message about too many files, which waits for a key.
  host().fake.TypeKey(kEnterKey, 500 * kMs);
  ASSERT_EQ(Scan(), ScanResult::kListed);
  EXPECT_EQ(questions.asked, std::vector<std::string>{});
  EXPECT_EQ(Trimmed(ScreenChars(5, 1, 80)),
            "There are 65536 files in directory " + Dir().Dir() + ".");
  EXPECT_FALSE(platform::Keyboard().HasKey());
  EXPECT_EQ(FileList().Count, 112);
  // Aliases go out in byte order of the long names: RADIOS~1 .. ~9, then
  // RADIO~10 .. ~99, then RADI~100 on, all before S00000.
  struct Listed {
    int k;
    const char* name;
    const char* info;
  };
  // The long names carry five-digit numbers from 0, so byte order is number order and entry k
  // holds number k - 1. The stem shrinks as the alias number grows, keeping the alias at 8
  // characters: entry 112 is "RADI~112" with the info "long 111".
  const Listed listed[] = {
      {1, "RADIOS~1", "long 0"}, {10, "RADIO~10", "long 9"}, {112, "RADI~112", "long 111"}};
  for (const Listed& l : listed) {
    SCOPED_TRACE(l.k);
    EXPECT_EQ(FileList().Entry(l.k).Name, l.name);
    EXPECT_EQ(FileList().Entry(l.k).Info, l.info);
  }
}

// A search that ends as it is told.
class EndingSearch final : public platform::DirectorySearch {
 public:
  // The same code answers both the first and the following calls, whatever name or attributes are
  // asked for, and Found() gives an entry that is never filled in.
  explicit EndingSearch(std::uint8_t code) : code_(code) {}
  std::uint8_t FindFirst(std::string_view, std::uint8_t) override { return code_; }
  std::uint8_t FindNext() override { return code_; }
  const platform::FoundEntry& Found() const override { return found_; }

 private:
  std::uint8_t code_;
  platform::FoundEntry found_;
};

TEST_F(DirectoryScanTest, AListThatCannotBeReadEndsTheProgramOnTheBaseScreen) {
  struct Case {
    const char* name;
    std::function<ScanResult()> scan;
    std::vector<std::string> lines;
  };
  // Each case makes the scan fail in its own way: the first through the memory limit, the second
  // through a search that reports "file not found" at its first call. The lines are what must then
  // stand on the base screen.
  const Case cases[] = {
      {"out of memory",
       [&] {
         Dir().Write("A.FLX", "$a\r\n");
         platform::SetLargestFreeBlockOverride(1);
         return ScanDirectory();
       },
       {"To many files in directory " + Dir().Dir() + " ,", "out of memory. Program terminates."}},
      {"file not found",
       [] {
         EndingSearch search(platform::kDosFileNotFound);
         return ScanDirectory(search);
       },
       {"Unexpected error! Program terminates."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The screen from before the program, saved as the bottom level.
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) Video().Put(column, row, ' ', 0x07);
    }
    // The text written here is the base screen. The first push saves it as the bottom level and
    // the second adds a level above, so ending the program has to unwind both to reach depth 0.
    ui::ResetScreen();
    ui::WriteLine("$ vexoctrl");
    ui::PushScreen();
    ui::PushScreen();
    ui::SetWindow(1, 4, 80, 23);
    ui::SetTextAttribute(0x1F);
    ui::ClearScreen();
    EXPECT_EQ(c.scan(), ScanResult::kEndProgram);
    EXPECT_EQ(ui::ScreenDepth(), 0);
    EXPECT_EQ(Trimmed(ScreenChars(1, 1, 80)), "$ vexoctrl");
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      // The prompt is on row 1, so the closing message starts on row 2.
      EXPECT_EQ(Trimmed(ScreenChars(static_cast<int>(i) + 2, 1, 80)), c.lines[i]);
    }
    EXPECT_EQ(Video().AttrAt(1, 4), 0x07);
    // Without this the limit of 1 would stay in force for the next case and for later tests.
    platform::SetLargestFreeBlockOverride(100'000'000);
  }
}

TEST_F(DirectoryScanTest, FileInfoBox) {
  // A window, colour and cursor position unlike those of the box, so that the checks at the end of
  // the loop show ShowFileInfo puts all three back.
  ui::SetWindow(10, 10, 20, 12);
  ui::SetTextAttribute(0x34);
  ui::GotoXY(3, 2);
  for (ui::Shadow shadow : {ui::Shadow::kNone, ui::Shadow::kDrop}) {
    SCOPED_TRACE(shadow == ui::Shadow::kDrop ? "shadow" : "no shadow");
    // The box stays on the screen after the call, so each pass needs a fresh background; otherwise
    // the second would be checked on top of the first.
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) Video().Put(column, row, '.', 0x1F);
    }
    ShowFileInfo(std::string(70, 'i'), "RADIO", shadow);
    EXPECT_EQ(Video().CharAt(4, 4), 0xDA);
    EXPECT_EQ(Video().CharAt(76, 6), 0xD9);
    EXPECT_EQ(Video().AttrAt(4, 4), 0x19);
    // The title is centred on the top border: 17 characters in columns 32 to 48 of a box that runs
    // from column 4 to 76.
    EXPECT_EQ(ScreenChars(4, 32, 48), "File info : RADIO");
    EXPECT_EQ(Video().AttrAt(32, 4), 0x17);
    EXPECT_EQ(ScreenChars(5, 5, 74), std::string(70, 'i'));
    EXPECT_EQ(Video().AttrAt(5, 5), 0x1F);
    // The inside is 71 columns wide, 5 to 75, and the longest info has 70 characters, so the last
    // column stays blank.
    EXPECT_EQ(Video().CharAt(75, 5), ' ');
    // Column 77 lies just outside the right border. A shadow darkens it to 0x07; without one it
    // keeps the background's 0x1F.
    EXPECT_EQ(Video().AttrAt(77, 5), shadow == ui::Shadow::kDrop ? 0x07 : 0x1F);
    EXPECT_EQ(ui::CurrentWindow().left, 10);
    EXPECT_EQ(ui::CurrentWindow().bottom, 12);
    EXPECT_EQ(ui::TextAttribute(), 0x34);
    EXPECT_EQ(ui::CursorColumn(), 3);
    EXPECT_EQ(ui::CursorRow(), 2);
  }
}

// Keys for the info line field: rub out `rub` characters, type text, end.
std::vector<BiosKey> Typing(int rub, std::string_view text, BiosKey end) {
  // The Backspaces come first because the field opens with the cursor after the text: with "old"
  // in it, Typing(3, "new", kEnterKey) clears the field and leaves "new".
  std::vector<BiosKey> keys(static_cast<std::size_t>(rub), kBackspaceKey);
  for (char c : text) keys.push_back(BiosKey{static_cast<std::uint8_t>(c), 0});
  keys.push_back(end);
  return keys;
}

TEST_F(DirectoryScanTest, EditingAnInfoLineRewritesOnlyTheFirstLine) {
  struct Case {
    const char* name;
    bool flex_mode;
    std::string listed;     // the listed file
    std::string info_file;  // the file that holds its info line
    // nullopt means the file does not exist before the edit. Flex cases must have a value, since
    // the listed file is then the info file itself and the loop reads this without checking.
    std::optional<std::string> before;
    std::vector<BiosKey> keys;
    std::optional<std::string> after;  // nullopt: the file is still not there
    std::optional<std::string> info;   // nullopt: as the scan found it
  };
  const std::string records = "#1/1\r\nFF\r\n";
  const std::string ten_megabytes(10 * 1024 * 1024, 'D');
  // In the first case three Backspaces remove "old" and the typed text follows, so "$old" becomes
  // "$new text" and the records after it stay. In the case with a line of 300 the field holds the
  // first 255 characters: one Backspace and "y" give 254 'a' and a 'y', and the 45 'b' beyond the
  // field are kept. The listed info is cut to 70 characters either way.
  const Case cases[] = {
      {"Flex, $ line replaced", true, "A.FLX", "A.FLX", "$old\r\n" + records,
       Typing(3, "new text", kEnterKey), "$new text\r\n" + records, "new text"},
      {"Flex, $ line kept on Esc", true, "A.FLX", "A.FLX", "$old\r\n" + records,
       Typing(3, "gone", kEscKey), "$old\r\n" + records, "old"},
      {"Flex, no $ line: one in front", true, "A.FLX", "A.FLX", records,
       Typing(0, "desc", kEnterKey), "$desc\r\n" + records, "desc"},
      {"Flex, no $ line, Esc: the file as it was", true, "A.FLX", "A.FLX", records,
       Typing(0, "desc", kEscKey), records, std::nullopt},
      {"Flex, LF line end kept", true, "A.FLX", "A.FLX", "$old\n#1/1\n", Typing(1, "ne", kEnterKey),
       "$olne\n#1/1\n", "olne"},
      {"Flex, bytes after Ctrl-Z kept", true, "A.FLX", "A.FLX",
       "$old\r\n\x1A"
       "after",
       Typing(0, "er", kEnterKey),
       "$older\r\n\x1A"
       "after",
       "older"},
      {"Flex, binary file", true, "A.FLX", "A.FLX", std::string("\x00\x01\xFF", 3),
       Typing(0, "b", kEnterKey), std::string("$b\r\n\x00\x01\xFF", 7), "b"},
      {"Flex, 10 MB", true, "A.FLX", "A.FLX", "$big\r\n" + ten_megabytes,
       Typing(0, "ger", kEnterKey), "$bigger\r\n" + ten_megabytes, "bigger"},
      {"Flex, long first line kept when unchanged",
       true,
       "A.FLX",
       "A.FLX",
       "$" + std::string(100, 'x') + "\r\n",
       {kEnterKey},
       "$" + std::string(100, 'x') + "\r\n",
       std::string(70, 'x')},
      {"Flex, a line of 100 edited whole: one Backspace takes one character", true, "A.FLX",
       "A.FLX", "$" + std::string(100, 'x') + "\r\n" + records, Typing(1, "", kEnterKey),
       "$" + std::string(99, 'x') + "\r\n" + records, std::string(70, 'x')},
      {"Flash, a line of 300: what the field holds is edited, the rest kept", false, "A.HEX",
       "A.INF", std::string(255, 'a') + std::string(45, 'b') + "\r\nfree\r\n",
       Typing(1, "y", kEnterKey),
       std::string(254, 'a') + "y" + std::string(45, 'b') + "\r\nfree\r\n", std::string(70, 'a')},
      {"Flex, lower-case file", true, "a.flx", "a.flx", "$old\r\n", Typing(3, "new", kEnterKey),
       "$new\r\n", "new"},
      {"Flash, no description file yet", false, "A.HEX", "A.INF", std::nullopt,
       Typing(0, "typed", kEnterKey), "typed\r\n", "typed"},
      {"Flash, no description file, Esc: none made", false, "A.HEX", "A.INF", std::nullopt,
       Typing(0, "typed", kEscKey), std::nullopt, std::nullopt},
      {"Flash, Esc keeps the description file as it was", false, "A.HEX", "A.INF", "old\n\nfree",
       Typing(3, "new", kEscKey), "old\n\nfree", "old"},
      {"Flash, free text kept", false, "A.HEX", "A.INF", "old\r\nfree text\r\n",
       Typing(3, "new", kEnterKey), "new\r\nfree text\r\n", "new"},
      {"Flash, empty description file", false, "A.HEX", "A.INF", "", Typing(0, "typed", kEnterKey),
       "typed\r\n", "typed"},
      {"Flash, lower-case description file", false, "A.HEX", "a.inf", "old\r\n",
       Typing(1, "e", kEnterKey), "ole\r\n", "ole"},
      {"Flash, a name that does not fit 8.3", false, "Radio.Map1.hex", "Radio.Map1.INF",
       std::nullopt, Typing(0, "long", kEnterKey), "long\r\n", "long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case needs an empty directory, because the checks below count the files in it and
    // expect a list of one.
    SetUp();
    util::Settings().FlexMode = c.flex_mode;
    Dir().Write(c.listed, c.flex_mode ? *c.before : "S0\r\n");
    if (!c.flex_mode && c.before) Dir().Write(c.info_file, *c.before);
    ASSERT_EQ(Scan(), ScanResult::kListed);
    ASSERT_EQ(FileList().Count, 1);
    // Times on the fake clock; 10 ms between keys keeps them in order.
    std::int64_t at = 100 * kMs;
    for (const BiosKey& key : c.keys) {
      host().fake.TypeKey(key, at);
      at += 10 * kMs;
    }
    // While the technician types, the file is as it was.
    int looks = 0;
    host().at_wait = [&] {
      ++looks;
      if (c.before) {
        const std::string now = Dir().Read(c.info_file);
        EXPECT_EQ(now.size(), c.before->size());
        // The 10 MB file is compared only by size here; its whole content is compared after the
        // edit.
        if (now.size() < 4096) {
          EXPECT_EQ(now, *c.before);
        }
      } else {
        EXPECT_FALSE(Dir().Has(c.info_file));
      }
    };
    // Taken before the edit, as the value to expect where the case says the info does not change.
    const std::string scanned_info = FileList().Entry(1).Info;
    ui::PushScreen();
    EditFileInfo(1);
    // The hook refers to locals of this pass, so it must be gone before they are.
    host().at_wait = nullptr;
    // Without at least one wait the checks in the hook would not have run and would prove nothing.
    EXPECT_GT(looks, 0);
    // EditFileInfo has to take off every screen level it puts on, leaving just the one pushed
    // above.
    EXPECT_EQ(ui::ScreenDepth(), 1);
    if (c.after) {
      EXPECT_EQ(Dir().Read(c.info_file), *c.after);
    } else {
      EXPECT_FALSE(Dir().Has(c.info_file));
    }
    EXPECT_EQ(FileList().Entry(1).Info, c.info.value_or(scanned_info));
    // One file holds it, and nothing is left beside it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Dir().Dir())) {
      ++files;
      // The temporary file has "$$$" as its extension, and none of the test files has a '$' in its
      // name, so a '$' means one was left behind.
      EXPECT_EQ(entry.path().string().find('$'), std::string::npos) << entry.path();
    }
    // A Flex file holds its own info line, so there is one file. In Flash mode the description
    // file makes a second, unless Esc kept it from being created.
    EXPECT_EQ(files, c.flex_mode || !c.after ? 1 : 2);
    TearDown();
  }
}

TEST_F(DirectoryScanTest, ALongInfoLineScrollsInItsFieldAndTheBoxStaysWhole) {
  std::string line;
  // Ten each of the letters A to J, so a view scrolled by the wrong amount shows different text.
  for (int i = 0; i < 100; ++i) line += static_cast<char>('A' + i / 10);
  Dir().Write("A.FLX", "$" + line + "\r\n");
  ASSERT_EQ(Scan(), ScanResult::kListed);
  // Something below the box, which the field must not clear either.
  ui::WriteAtAbs(5, 7, 14, 1, "below the box");
  ui::PushScreen();
  const auto before = Video().memory;
  host().fake.TypeKey(kEnterKey, 100 * kMs);
  bool seen = false;
  host().at_wait = [&] {
    // Only the first wait is checked.
    if (seen) return;
    seen = true;
    // The end of the line in the field, the cursor after it.
    EXPECT_EQ(ScreenChars(5, 5, 74), line.substr(30));
    EXPECT_EQ(Video().cursor_column + 1, 75);
    // Row 6 is the bottom border, right below the field; scrolling or clearing that reached past
    // the field would break it.
    for (int column = 5; column <= 75; ++column) {
      ASSERT_EQ(Video().CharAt(column, 6), 0xC4) << "column " << column;
      ASSERT_EQ(Video().AttrAt(column, 6), 0x19) << "column " << column;
    }
    EXPECT_EQ(ScreenChars(7, 5, 17), "below the box");
  };
  EditFileInfo(1);
  EXPECT_TRUE(seen);
  EXPECT_EQ(Video().memory, before);
  // Enter without a change must not shorten the line to the 70 characters that the list keeps.
  EXPECT_EQ(Dir().Read("A.FLX"), "$" + line + "\r\n");
}

TEST_F(DirectoryScanTest, EditingALinkedFileChangesItsTargetAndKeepsTheLink) {
  // The target lives in a directory of its own, so a new version written beside the link instead
  // of beside the target would be noticed.
  test_support::ScratchDirectory store;
  const std::string target = store.Write("real.flx", "$old\r\n#1/1\r\nFF\r\n");
  std::filesystem::create_symlink(target, Dir().Path("LINKED.FLX"));
  ASSERT_EQ(Scan(), ScanResult::kListed);
  ASSERT_EQ(ListedNames(), std::vector<std::string>{"LINKED"});
  EXPECT_EQ(FileList().Entry(1).Info, "old");
  for (const BiosKey& key : Typing(3, "new", kEnterKey)) host().fake.TypeKey(key, 100 * kMs);
  ui::PushScreen();
  EditFileInfo(1);
  // Renaming a new file over the link's own path would put a regular file in its place, so the
  // link has to be followed before the target is replaced.
  EXPECT_TRUE(std::filesystem::is_symlink(Dir().Path("LINKED.FLX")));
  EXPECT_EQ(std::filesystem::read_symlink(Dir().Path("LINKED.FLX")), target);
  EXPECT_EQ(store.Read("real.flx"), "$new\r\n#1/1\r\nFF\r\n");
  EXPECT_EQ(FileList().Entry(1).Info, "new");
  // The temporary file is named after the target, so this is where a leftover would be.
  EXPECT_FALSE(store.Has("real.$$$"));
}

TEST_F(DirectoryScanTest, AnInfoLineThatCannotBeChangedIsSaidAndNothingChanges) {
  struct Case {
    const char* name;
    bool flex_mode;
    // Called after SetUp in each pass, so it writes into that case's new directory.
    std::function<void()> make;  // the data directory's files
    std::string info_file;
    std::vector<BiosKey> keys;  // the field's keys, if it opens
    std::string reason;
  };
  const std::string flex_text = "$old\r\n#1/1\r\nFF\r\n";
  // A vector and not an array, because one more case is added below only when it can work.
  std::vector<Case> cases = {
      {"Flex, a directory where the new version would go", true,
       [&] {
         Dir().Write("A.FLX", flex_text);
         // The new version is written to A.$$$ first; a directory of that name cannot be replaced
         // by a file, so the edit has to fail before A.FLX is touched.
         Dir().MakeDirectory("A.$$$");
       },
       "A.FLX", Typing(3, "new", kEnterKey), "File exists"},
      {"Flash, a directory for a description file",
       false,
       [&] {
         Dir().Write("A.HEX", "S0\r\n");
         // With no keys in this case, the message must come straight away, without the field
         // opening first.
         Dir().MakeDirectory("A.INF");
       },
       "A.INF",
       {},
       "Is a directory"},
  };
  // Root may write into any directory.
  if (::geteuid() != 0) {
    cases.push_back({"Flex, a read-only directory", true,
                     [&] {
                       // The file is written before the directory loses its write permission.
                       // A.FLX itself could still be opened for writing, but a new file can no
                       // longer be created beside it.
                       Dir().Write("A.FLX", flex_text);
                       std::filesystem::permissions(
                           Dir().Dir(),
                           std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
                     },
                     "A.FLX", Typing(3, "new", kEnterKey), "Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    util::Settings().FlexMode = c.flex_mode;
    c.make();
    ASSERT_EQ(Scan(), ScanResult::kListed);
    ASSERT_EQ(FileList().Count, 1);
    const std::string info = FileList().Entry(1).Info;
    std::int64_t at = 100 * kMs;
    // The time is advanced before it is used, so the first key comes at 110 ms.
    for (const BiosKey& key : c.keys) host().fake.TypeKey(key, at += 10 * kMs);
    host().fake.TypeKey(kEnterKey, at + 100 * kMs);  // for the message
    std::vector<std::string> said;
    host().at_wait = [&] {
      // The prompt is the last line of the message, so once it is on row 11 the title and the two
      // text lines above can be read.
      if (Trimmed(ScreenChars(11, 5, 75)) == "Press any key to continue...") {
        said = {Trimmed(ScreenChars(8, 1, 80)), Trimmed(ScreenChars(9, 5, 75)),
                Trimmed(ScreenChars(10, 5, 75))};
      }
    };
    ui::PushScreen();
    const auto before = Video().memory;
    EditFileInfo(1);
    host().at_wait = nullptr;
    // Has to stop the test here: said is empty if the message never came, and the next lines index
    // into it.
    ASSERT_EQ(said.size(), 3u);
    EXPECT_NE(said[0].find("Info"), std::string::npos) << said[0];
    EXPECT_EQ(said[1], "The info line of " + c.info_file + " could not be changed:");
    EXPECT_EQ(said[2], c.reason);
    // Both the field's box and the message must be gone, with what was under them put back.
    EXPECT_EQ(Video().memory, before);
    EXPECT_FALSE(platform::Keyboard().HasKey());
    EXPECT_EQ(FileList().Entry(1).Info, info);
    if (c.flex_mode) {
      EXPECT_EQ(Dir().Read("A.FLX"), flex_text);
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(Dir().Path("A.INF")));
    }
    // Gives the write permission back in the read-only case; without it the files in the directory
    // could not be deleted.
    std::filesystem::permissions(Dir().Dir(), std::filesystem::perms::owner_all);
    TearDown();
  }
}

TEST_F(DirectoryScanTest, TheInfoFieldAndItsBox) {
  Dir().Write("A.FLX", "$old\r\n");
  ASSERT_EQ(Scan(), ScanResult::kListed);
  ui::PushScreen();
  const auto before = Video().memory;
  host().fake.TypeKey(kEnterKey, 100 * kMs);
  bool seen = false;
  host().at_wait = [&] {
    if (seen) return;
    seen = true;
    EXPECT_EQ(Video().CharAt(4, 4), 0xDA);
    EXPECT_EQ(Video().AttrAt(4, 4), 0x19);
    EXPECT_EQ(ScreenChars(4, 38, 41), "Info");
    EXPECT_EQ(Video().AttrAt(38, 4), 0x17);
    // 71 columns from column 5 of row 5, on black.
    EXPECT_EQ(ScreenChars(5, 5, 7), "old");
    // White on black from column 5 to 75, which sets the field off from the blue box; column 76 is
    // already the border.
    EXPECT_EQ(Video().AttrAt(5, 5), 0x0F);
    EXPECT_EQ(Video().AttrAt(75, 5), 0x0F);
    EXPECT_EQ(Video().CharAt(76, 5), 0xB3);
    // The box has its shadow: white on blue darkened.
    EXPECT_EQ(Video().AttrAt(77, 5), 0x07);
  };
  EditFileInfo(1);
  EXPECT_TRUE(seen);
  EXPECT_EQ(Video().memory, before);
  // A stale temporary file of an earlier run does no harm.
  Dir().Write("A.$$$", "stale");
  // The hook from the first edit is still set, but it returns at once because seen is true. That
  // edit changed nothing, so one Backspace turns "old" into "ol".
  host().fake.TypeKey(kBackspaceKey, 100 * kMs);
  host().fake.TypeKey(kEnterKey, 200 * kMs);
  EditFileInfo(1);
  EXPECT_EQ(Dir().Read("A.FLX"), "$ol\r\n");
  // A plain file under the temporary name is overwritten and then moved or removed, unlike a
  // directory of that name, which makes the edit fail.
  EXPECT_FALSE(Dir().Has("A.$$$"));
}

}  // namespace
}  // namespace app
