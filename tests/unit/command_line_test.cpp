/*
 * Checks how command-line arguments become run settings, a list of wrong tokens and a usage
 * screen. The table tests start each case from default settings, parse the arguments with either a
 * fixed set of directories or the real file system, and compare the whole settings object through
 * the equality operator defined here. Smaller tests take the number parser, the token splitter and
 * the program name on their own. The screen tests run on a fake host and read the same output
 * twice, from the text screen and from captured standard output; their key is queued before the
 * usage is shown.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/title_banner.h"
#include "platform/video.h"
#include "support/fake_host.h"
#include "support/fresh_program.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace util {

// So that a failing case shows every field.
void PrintTo(const RunSettings& s, std::ostream* out) {
  *out << "{DataDir \"" << s.DataDir << "\", device \"" << s.ComPortDevice << "\", ComPort "
       << int{s.ComPort} << ", FlexMode " << s.FlexMode << ", SaverDelay " << s.SaverDelay
       << ", ClockOn " << s.ClockOn << ", MemInfo " << s.MemInfo << ", LineDelay " << s.LineDelay
       << ", BaudRate " << s.BaudRate << "}";
}

// Lives in the namespace of RunSettings so that the test framework finds it by argument-dependent
// lookup. A field added to RunSettings must be added here too, or a difference in it passes
// unnoticed, and to PrintTo, or a failure does not show it.
bool operator==(const RunSettings& a, const RunSettings& b) {
  return a.DataDir == b.DataDir && a.ComPortDevice == b.ComPortDevice && a.ComPort == b.ComPort &&
         a.FlexMode == b.FlexMode && a.SaverDelay == b.SaverDelay && a.ClockOn == b.ClockOn &&
         a.MemInfo == b.MemInfo && a.LineDelay == b.LineDelay && a.BaudRate == b.BaudRate;
}

}  // namespace util

namespace app {
namespace {

using test_support::ScreenRow;

using util::ApplyCommandLine;
using util::CommandLineOutcome;
using util::NextOption;
using util::Option;
using util::ParseNumber;
using util::RunSettings;

// Labels a case in failure messages. The brackets keep the borders between arguments visible:
// {"/D=", "/N"} gives [/D=][/N], which differs from the single argument [/D=/N].
std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]";
  return text;
}

// Starts from default settings and applies one change, so a case names just the fields that should
// differ. Since the whole object is compared, the fields not named are checked to have kept their
// defaults.
template <typename Change>
RunSettings With(Change change) {
  RunSettings settings;
  change(settings);
  return settings;
}

// Expected settings where no argument may have any effect.
RunSettings Defaults() { return RunSettings{}; }

// Directories that exist for these cases, as typed.
bool TestDirectory(const std::string& path) {
  // Paths match exactly as typed, so "/work/flex/" is not in the set although "/work/flex" is. "/"
  // is in it on purpose of two cases: even as an existing directory, a lone "/" sets nothing and
  // "/D=/" is a wrong token.
  static const std::set<std::string> existing = {"/work/flex", "data", "./data/", "/"};
  return existing.count(path) != 0;
}

// Each case checks three results of one parse. In the table the usage flag is true just where a
// single argument holds a wrong token; with two or more arguments the wrong tokens are collected
// and the flag stays false.
TEST(ApplyCommandLineTest, OptionsSetTheirFieldsAndWrongTokensAreCollected) {
  struct Case {
    std::vector<std::string> arguments;
    RunSettings settings;
    // Expected in upper case and without the leading slash, so "/S=1y" is listed as "S=1Y".
    std::vector<std::string> wrong;
    bool usage;
  };
  // Longer than the 99 characters a value may keep, so the case using it shows the cut.
  const std::string long_name(120, 'A');
  // The number cases follow from truncation: 70000 - 65536 = 4464 and -1 becomes 65535 in 16 bits,
  // while port 300 - 256 = 44 in 8 bits. 2147483648 is one above the largest signed 32-bit number
  // and is refused instead of being cut.
  const Case cases[] = {
      {{}, Defaults(), {}, false},
      // Wrong as the only argument: the usage text.
      {{"/?"}, Defaults(), {"?"}, true},
      {{"/H"}, Defaults(), {"H"}, true},
      {{"/S"}, Defaults(), {"S"}, true},
      {{"/=5"}, Defaults(), {"=5"}, true},
      {{"/D="}, Defaults(), {"D="}, true},
      {{"/d"}, Defaults(), {"D"}, true},
      // The first wrong token of a single argument ends the parsing.
      {{"/X/S=5"}, Defaults(), {"X"}, true},
      {{"/S=5/X"}, With([](RunSettings& s) { s.SaverDelay = 5; }), {"X"}, true},
      // With more arguments, a message each and parsing goes on.
      {{"/S=20", "/X"}, With([](RunSettings& s) { s.SaverDelay = 20; }), {"X"}, false},
      {{"/x", "/S=1y", "/N"},
       With([](RunSettings& s) { s.ClockOn = false; }),
       {"X", "S=1Y"},
       false},
      {{"/D=", "/N"}, With([](RunSettings& s) { s.ClockOn = false; }), {"D="}, false},
      // Slashes are optional and repeated ones do nothing; keywords in any case.
      {{"s=20"}, With([](RunSettings& s) { s.SaverDelay = 20; }), {}, false},
      {{"/s=20/n"},
       With([](RunSettings& s) {
         s.SaverDelay = 20;
         s.ClockOn = false;
       }),
       {},
       false},
      {{"//SAVE=20///NOCLOCK//"},
       With([](RunSettings& s) {
         // SAVE and NOCLOCK set the same fields as S and N, and the empty tokens between the
         // slashes are not reported as wrong.
         s.SaverDelay = 20;
         s.ClockOn = false;
       }),
       {},
       false},
      {{"/"}, Defaults(), {}, false},
      {{"/N=5"}, With([](RunSettings& s) { s.ClockOn = false; }), {}, false},
      {{"/F", "/M"},
       With([](RunSettings& s) {
         // F switches a field off, since Flex mode is the default, while M switches one on.
         s.FlexMode = false;
         s.MemInfo = true;
       }),
       {},
       false},
      {{"/FLASH/MEMINFO/DELAY=250"},
       With([](RunSettings& s) {
         s.FlexMode = false;
         s.MemInfo = true;
         s.LineDelay = 250;
       }),
       {},
       false},
      // Numbers: hex, signs, the low 16 bits (8 for the port), the 32-bit range.
      {{"/S=$3C"}, With([](RunSettings& s) { s.SaverDelay = 60; }), {}, false},
      {{"/S=-1"}, With([](RunSettings& s) { s.SaverDelay = 65535; }), {}, false},
      {{"/S=70000"}, With([](RunSettings& s) { s.SaverDelay = 4464; }), {}, false},
      {{"/S=2147483648"}, Defaults(), {"S=2147483648"}, true},
      {{"/S=0"}, With([](RunSettings& s) { s.SaverDelay = 0; }), {}, false},
      {{"/P=7"}, With([](RunSettings& s) { s.ComPort = 7; }), {}, false},
      {{"/P=300"}, With([](RunSettings& s) { s.ComPort = 44; }), {}, false},
      {{"/PORT=2", "/S=10", "/S=30"},
       With([](RunSettings& s) {
         // A later option replaces an earlier one: 10 is set first, then 30 stays.
         s.ComPort = 2;
         s.SaverDelay = 30;
       }),
       {},
       false},
      // Data directories: the path gets its separator; D= keeps the case.
      {{"/D=C:\\FLEX"}, With([](RunSettings& s) { s.DataDir = "C:\\FLEX/"; }), {}, false},
      {{"c:\\flex"}, With([](RunSettings& s) { s.DataDir = "C:\\FLEX/"; }), {}, false},
      {{"/d=/work/Flex Files"},
       With([](RunSettings& s) { s.DataDir = "/work/Flex Files/"; }),
       {},
       false},
      {{"/DIR=/work/flex/"}, With([](RunSettings& s) { s.DataDir = "/work/flex/"; }), {}, false},
      {{"/D=/"}, Defaults(), {"D=/"}, true},
      {{"/work/flex"}, With([](RunSettings& s) { s.DataDir = "/work/flex/"; }), {}, false},
      {{"data", "/N"},
       With([](RunSettings& s) {
         // A bare word counts as the data directory because the directory check knows it;
         // otherwise it would be read as an option.
         s.DataDir = "data/";
         s.ClockOn = false;
       }),
       {},
       false},
      {{"./data/"}, With([](RunSettings& s) { s.DataDir = "./data/"; }), {}, false},
      {{"/work/missing"}, Defaults(), {"WORK"}, true},
      // Tokens of the joined line keep at most 99 characters of value.
      {{"/N/D=" + long_name},
       With([&](RunSettings& s) {
         s.ClockOn = false;
         // 99 characters are left of the 120, and the separator is added after the cut, so the
         // directory is 100 characters long.
         s.DataDir = std::string(99, 'A') + "/";
       }),
       {},
       false},
      // Device paths.
      {{"/P=/dev/ttyUSB0"},
       With([](RunSettings& s) { s.ComPortDevice = "/dev/ttyUSB0"; }),
       {},
       false},
      {{"/port=/dev/ttyUSB0", "/P=2"}, With([](RunSettings& s) { s.ComPort = 2; }), {}, false},
      {{"/P=2", "/p=/dev/pts/7"},
       With([](RunSettings& s) {
         // Number and device stay side by side when the device comes last. In the case before, the
         // number comes last and the device is expected to be back at its default.
         s.ComPort = 2;
         s.ComPortDevice = "/dev/pts/7";
       }),
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    RunSettings settings;
    // The directory check is passed in, so the paths in the table need not exist on the machine
    // that runs the test.
    CommandLineOutcome outcome = ApplyCommandLine(c.arguments, settings, TestDirectory);
    EXPECT_EQ(settings, c.settings);
    EXPECT_EQ(outcome.wrong_tokens, c.wrong);
    EXPECT_EQ(outcome.show_usage, c.usage);
  }
}

// The edge cases on the real file system: directories as typed, with and
// without D=, and what is not a directory.
TEST(ApplyCommandLineTest, DirectoriesAndDevicesOnTheRealFileSystem) {
  // Declared first and kept to the end of the test, since the cases need the directory to exist
  // while they are parsed.
  const test_support::ScratchDirectory scratch;
  const std::string dir = scratch.Dir();                   // ends with "/"
  const std::string bare = dir.substr(0, dir.size() - 1);  // as a technician types it
  // With forward slashes: a token with a backslash is a directory by the
  // DOS rule, and Windows' temporary directory has them.
  const std::string file =
      std::filesystem::path(scratch.Write("notes.txt", "not a directory")).generic_string();
  struct Case {
    std::vector<std::string> arguments;
    RunSettings settings;
    bool usage;
  };
  const Case cases[] = {
      {{bare}, With([&](RunSettings& s) { s.DataDir = dir; }), false},
      {{dir}, With([&](RunSettings& s) { s.DataDir = dir; }), false},
      {{"/D=" + bare}, With([&](RunSettings& s) { s.DataDir = dir; }), false},
      {{"/dir=" + dir, "/N"},
       With([&](RunSettings& s) {
         // The path already ends with a separator, and no second one may be added.
         s.DataDir = dir;
         s.ClockOn = false;
       }),
       false},
      // A file is no directory: its path splits into tokens, the first wrong.
      {{file}, Defaults(), true},
      {{"/P=/dev/null", bare},
       With([&](RunSettings& s) {
         s.ComPortDevice = "/dev/null";
         s.DataDir = dir;
       }),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    RunSettings settings;
    // No directory check is passed here, so the paths are looked up for real.
    const CommandLineOutcome outcome = ApplyCommandLine(c.arguments, settings);
    // The wrong tokens are not compared, because for the file case they come from the scratch
    // path, which differs between machines.
    EXPECT_EQ(settings, c.settings);
    EXPECT_EQ(outcome.show_usage, c.usage);
  }
}

// Leading spaces and one sign are accepted, but a trailing space, letters after the digits, a sign
// combined with "$" and the 0x form are refused. Leading zeros do not count towards the range:
// twenty digits ending in 12 still give 12.
TEST(ParseNumberTest, DecimalWithSignOrHexWithDollarInTheSignedRange) {
  struct Case {
    std::string text;
    bool valid;
    std::int32_t value;
  };
  // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int as a
  // literal.
  const Case cases[] = {
      {"12", true, 12},
      {"+12", true, 12},
      {"-3", true, -3},
      {"  7", true, 7},
      {"$3C", true, 60},
      {"$3c", true, 60},
      {"$7FFFFFFF", true, 2147483647},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"$80000000", false, 0},
      {"2147483648", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"1 ", false, 0},
      {"12A", false, 0},
      {"-$1", false, 0},
      {"$-1", false, 0},
      {"0x10", false, 0},
      {"00000000000000000012", true, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    // No case expects -99, so a parse that reports success without storing a number fails.
    std::int32_t value = -99;
    EXPECT_EQ(ParseNumber(c.text, value), c.valid);
    if (c.valid) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(NextOptionTest, TokensSplitAtSlashesAndKeywordsAtTheirFirstEquals) {
  // Covers doubled slashes, a token that starts with "=", a value that itself contains "=", and a
  // last value of 121 characters.
  std::string line = "//s=20//n/=5/a=b=c/d=x" + std::string(120, 'y');
  std::vector<std::string> seen;
  Option option;
  // Each call takes one token off the front of the line, so the loop ends when the line is used
  // up.
  while (NextOption(line, option)) {
    // Twelve characters of the token are enough to recognise it and keep the expected text short.
    seen.push_back(option.keyword + "|" + option.value + "|" + option.token.substr(0, 12));
  }
  // An "=" in first place separates nothing: "=5" stays whole as the keyword and its value is
  // empty. The long value is cut to 99 characters, one X and 98 Y.
  const std::vector<std::string> expected = {
      "S|20|S=20", "N||N", "=5||=5", "A|B=C|A=B=C",
      "D|X" + std::string(98, 'Y') + "|D=X" + std::string(9, 'Y')};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(line.empty());
}

// Letter case is kept, and the dot that begins "./build/vexoctrl" must not be taken for the start
// of an extension.
TEST(ProgramNameTest, NameWithoutDirectoryOrExtension) {
  EXPECT_EQ(ProgramName("/usr/local/bin/vexoctrl"), "vexoctrl");
  EXPECT_EQ(ProgramName("./build/vexoctrl"), "vexoctrl");
  EXPECT_EQ(ProgramName("VEXOCTRL.EXE"), "VEXOCTRL");
}

// The screen side: usage text and messages through the colour text output.
class UsageTest : public test_support::FreshProgramTest<platform::FakeHost> {
 protected:
  // The base class prepares the program before the screen is cleared. The row checks below count
  // from an empty first row.
  void SetUp() override {
    FreshProgramTest::SetUp();
    ui::ClearScreen();
  }

  // The low four bits of an attribute are the text colour, so background and blink drop out; 7 is
  // light grey and 15 is white.
  static int Colour(int column, int row) { return platform::Video().AttrAt(column, row) & 15; }

  // Shows the usage with this key, and returns what went to standard output.
  std::string ShowWithKey(std::uint8_t key) {
    // Queued before the call, since ShowUsage reads a key at its prompt.
    host().TypeKey({key, 0}, 1000);
    testing::internal::CaptureStdout();
    ShowUsage("vexoctrl");
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(UsageTest, UsageTextWithTheOptionLettersInWhite) {
  std::string plain = ShowWithKey(0x0D);
  const std::vector<std::string> rows = {
      "Korvanta VEXO Controller.",
      std::string(kVersionLine),
      "",
      "Usage: vexoctrl [/option]",
      "option D=path Directory for the Flex- & Flash files",
      "               (Default is the programs directory)",
      "       P=n    Port (comport) to which the VEXO-Box is connected",
      "       F      Flash-Mode as start-up Mode (Default is Flex-Mode)",
      "       S=nn   Screen saver delay time in seconds (Default is 10, 0=Disabled)",
      "       N      No clock displayed",
      "Where 'nn' is an integer, 'n' is 1-4 for Com1-Com4",
      "and 'path' is a valid directory path.",
      "",
      "",
      "",
  };
  std::string expected_plain;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(ScreenRow(static_cast<int>(i) + 1), rows[i]);
    // Standard output gets just the twelve lines of text, without the prompt and the empty rows
    // under it.
    if (i < 12) expected_plain += rows[i] + "\n";
  }
  // Any other key than H took the prompt away and left the cursor there.
  EXPECT_EQ(ui::CursorRow(), 15);
  EXPECT_EQ(ui::CursorColumn(), 1);
  EXPECT_EQ(plain, expected_plain);

  struct Colouring {
    int column, row, colour;
  };
  // Column 15 holds the first letter of a description, and that letter is the white one. In row 7
  // the option letter P in column 8 is grey, while the P of "Port" in column 15 is white.
  const Colouring colours[] = {
      {1, 1, 7},  {1, 4, 7},   {8, 4, 15},  {16, 4, 15},  {1, 5, 15},
      {8, 5, 7},  {15, 5, 15}, {16, 5, 7},  {8, 7, 7},    {15, 7, 15},
      {16, 7, 7}, {15, 8, 15}, {15, 9, 15}, {15, 10, 15}, {16, 10, 7},
  };
  for (const Colouring& c : colours) {
    SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
    EXPECT_EQ(Colour(c.column, c.row), c.colour);
  }
  // The prompt took the queued key, so none is left for the program.
  EXPECT_FALSE(platform::KeyPressed());
}

TEST_F(UsageTest, HAddsTheLongHelpOverThePrompt) {
  // The lower-case letter has to work like H.
  std::string plain = ShowWithKey('h');
  // Seventeen lines from row 14 on: the screen scrolled up by five rows.
  EXPECT_EQ(ScreenRow(9), "This program is used to control the VEXO-Box.");
  EXPECT_EQ(ScreenRow(10), "The program has two modes of operations:");
  EXPECT_EQ(ScreenRow(11), "1) Flex-mode.");
  EXPECT_EQ(Colour(1, 11), 15);
  EXPECT_EQ(Colour(1, 12), 7);
  EXPECT_EQ(ScreenRow(16), "2) Flash-mode.");
  EXPECT_EQ(Colour(1, 16), 15);
  EXPECT_EQ(ScreenRow(24),
            "   of keys, an Alt-key sequence, which woun't be displayed until you press the");
  EXPECT_EQ(ScreenRow(25), "   Alt-key.");
  EXPECT_EQ(ui::CursorRow(), 25);
  // "   Alt-key." has 11 characters, so the cursor waits in column 12 and the screen gets no line
  // end, although standard output does.
  EXPECT_EQ(ui::CursorColumn(), 12);
  EXPECT_NE(plain.find("and 'path' is a valid directory path.\n\nThis program is used"),
            std::string::npos);
  EXPECT_NE(plain.find("   Alt-key.\n"), std::string::npos);
  EXPECT_EQ(plain.find("Press H"), std::string::npos);
}

TEST_F(UsageTest, WrongTokensAreReportedWhenThereAreSeveralArguments) {
  testing::internal::CaptureStdout();
  // Two tokens are wrong, yet the result is true: the messages are shown and the valid option
  // before them still takes effect.
  EXPECT_TRUE(ParseCommandLine({"/S=20", "/x", "/Y=1"}, "vexoctrl"));
  std::string plain = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ScreenRow(1), "Incorrect parameter:X");
  EXPECT_EQ(ScreenRow(2), "Incorrect parameter:Y=1");
  EXPECT_EQ(plain, "Incorrect parameter:X\nIncorrect parameter:Y=1\n");
  EXPECT_EQ(util::Settings().SaverDelay, 20);

  // A single wrong argument leads to the usage text, which needs a key and makes the result false.
  host().TypeKey({0x0D, 0}, 1000);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ParseCommandLine({"/?"}, "vexoctrl"));
  // Ends the capture; the text itself is covered by the tests above.
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace app
