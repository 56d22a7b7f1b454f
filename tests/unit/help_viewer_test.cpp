// The help viewer with the help source the application installs: the topic
// of each place in the program, the header and line-count rules, the box
// sizes, the highlight braces, the missing file, and the screen as it was
// afterwards.

#include "ui/help_viewer.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/file_list.h"
#include "app/startup.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/fake_host.h"
#include "support/fresh_program.h"
#include "support/scratch_directory.h"
#include "support/screen_text.h"
#include "support/scripted_keys.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace ui {
namespace {

using test_support::CharKey;
using test_support::ScriptedKeys;

constexpr std::uint8_t kText = 0x20;       // black on green
constexpr std::uint8_t kHighlight = 0x2F;  // white on green
constexpr std::uint8_t kFrame = 0x2E;      // yellow on green

// Topic n is one line "Topic n".
std::string OneLineTopics() {
  std::string text = "$ help for the tests\r\n";
  for (int topic = 1; topic <= 7; ++topic) {
    text += "#" + std::to_string(topic) + ":1\r\nTopic " + std::to_string(topic) + "\r\n";
  }
  return text;
}

std::string Lines(int count, const std::string& prefix = "line ") {
  std::string text;
  for (int i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\r\n";
  return text;
}

class HelpViewerTest : public test_support::FreshProgramTest<platform::FakeHost> {
 protected:
  void SetUp() override {
    FreshProgramTest::SetUp();
    util::Settings().DataDir = dir_.Dir();
    app::InstallHelpSource();
    keys_.emplace(host());
    keys_->Install();
  }
  void TearDown() override {
    keys_.reset();
    SetHelpSource({});
    FreshProgramTest::TearDown();
  }

  void WriteHelp(const std::string& text) { dir_.Write("VEXOCTRL.HLP", text); }

  // The screen while the help waits for its key.
  ScriptedKeys::Screen Show(std::string_view topic, platform::BiosKey key = CharKey(' ')) {
    keys_->Script({key});
    ShowHelp(topic);
    EXPECT_EQ(keys_->unexpected(), 0);
    EXPECT_EQ(keys_->screens().size(), 1u);
    if (keys_->screens().empty()) return {};
    return keys_->screens().back();
  }

  static std::vector<std::string> Inside(const ScriptedKeys::Screen& screen, int bottom) {
    return screen.Lines(2, 5, 79, bottom - 1);
  }

  test_support::ScratchDirectory dir_;
  std::optional<ScriptedKeys> keys_;
};

TEST_F(HelpViewerTest, TopicByPlaceModeAndFileList) {
  WriteHelp(OneLineTopics());
  struct Case {
    const char* topic;
    bool flex_mode;
    int files;
    const char* shown;
  };
  const Case cases[] = {
      {"ShowFiles", true, 3, "Topic 1"},
      {"ShowFiles", true, 0, "Topic 2"},
      {"ShowFiles", false, 1, "Topic 3"},
      {"ShowFiles", false, 0, "Topic 4"},
      {"Edit EEPROM", true, 0, "Topic 5"},
      {"EEPROM To File:Enter InfoLine", true, 0, "Topic 6"},
      {"EEPROM To File:Enter FileName", true, 0, "Topic 7"},
      // The caller's text counts in upper case.
      {"eeprom to file:enter filename", false, 0, "Topic 7"},
      {"Terminal", true, 0, "No help available for this item..."},
      {"", true, 0, "No help available for this item..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.topic) + (c.flex_mode ? " flex " : " flash ") +
                 std::to_string(c.files));
    util::Settings().FlexMode = c.flex_mode;
    app::FileList().Count = static_cast<std::uint16_t>(c.files);
    const ScriptedKeys::Screen screen = Show(c.topic);
    EXPECT_EQ(screen.Row(5), std::string("\xB3") + c.shown +
                                 std::string(78 - std::string(c.shown).size(), ' ') + "\xB3");
    EXPECT_EQ(screen.Row(7), "\xB3 Press any key to continue..." + std::string(49, ' ') + "\xB3");
  }
  app::FileList().Count = 0;
}

TEST_F(HelpViewerTest, BoxOfTheTopicsLinesWithHighlightBracesCarriedAcrossLines) {
  WriteHelp("#5:3\r\nPress {F4} to write\r\n{the whole\r\nline} and on}{\r\n#6:1\r\nnot shown\r\n");
  test_support::FillScreen('.', 0x1F);
  SetWindow(10, 10, 30, 12);
  SetTextAttribute(0x5A);
  GotoXY(3, 2);
  const platform::VideoState before = platform::Video();

  const ScriptedKeys::Screen screen = Show("Edit EEPROM", {0, platform::scan::kF1});
  // A single frame from column 1, row 4 to column 80, row 3 + 7, and its
  // shadow on row 11.
  EXPECT_EQ(screen.video.CharAt(1, 4), 0xDA);
  EXPECT_EQ(screen.video.CharAt(80, 10), 0xD9);
  EXPECT_EQ(screen.video.AttrAt(1, 4), kFrame);
  EXPECT_EQ(screen.Chars(4, 38, 41), "Help");
  EXPECT_EQ(screen.video.AttrAt(38, 4), kHighlight);
  EXPECT_EQ(screen.video.AttrAt(5, 11), 0x07);  // white on blue darkened
  EXPECT_EQ(Inside(screen, 10),
            (std::vector<std::string>{"Press F4 to write", "the whole", "line and on", "",
                                      " Press any key to continue..."}));
  // Each cell's colour: braces switch it, and the state goes on to the next
  // line until a "}" ends it.
  const std::string marks[] = {"00000011000000000", "111111111", "11110000000"};
  for (int line = 0; line < 3; ++line) {
    for (std::size_t i = 0; i < marks[line].size(); ++i) {
      EXPECT_EQ(screen.video.AttrAt(2 + static_cast<int>(i), 5 + line),
                marks[line][i] == '1' ? kHighlight : kText)
          << "line " << line << " column " << i;
    }
  }
  EXPECT_EQ(screen.video.AttrAt(3, 9), kHighlight);  // the prompt is white

  // Everything as before, and the extended key taken whole.
  EXPECT_EQ(platform::Video().memory, before.memory);
  EXPECT_EQ(CurrentWindow().left, 10);
  EXPECT_EQ(CurrentWindow().bottom, 12);
  EXPECT_EQ(TextAttribute(), 0x5A);
  EXPECT_EQ(CursorColumn(), 3);
  EXPECT_EQ(CursorRow(), 2);
  EXPECT_FALSE(platform::Keyboard().HasKey());
}

TEST_F(HelpViewerTest, SeventeenLinesFitTheBoxAndMoreScrollInsideIt) {
  WriteHelp("#5:17\r\n" + Lines(17) + "#6:19\r\n" + Lines(19));
  ScriptedKeys::Screen screen = Show("Edit EEPROM");
  EXPECT_EQ(screen.video.CharAt(1, 24), 0xC0);
  EXPECT_EQ(screen.Chars(5, 2, 79), "line 1");
  EXPECT_EQ(screen.Chars(21, 2, 79), "line 17");
  EXPECT_EQ(screen.Chars(22, 2, 79), "");
  EXPECT_EQ(screen.Chars(23, 2, 79), " Press any key to continue...");

  // 19 lines, an empty one and the prompt in 19 rows: two scroll away.
  screen = Show("EEPROM To File:Enter InfoLine");
  EXPECT_EQ(screen.video.CharAt(1, 24), 0xC0);
  EXPECT_EQ(screen.Chars(5, 2, 79), "line 3");
  EXPECT_EQ(screen.Chars(21, 2, 79), "line 19");
  EXPECT_EQ(screen.Chars(23, 2, 79), " Press any key to continue...");
}

TEST_F(HelpViewerTest, HeaderRules) {
  struct Case {
    const char* help;   // the file
    const char* shown;  // row 5 inside the box
  };
  const Case cases[] = {
      {"#5:2\r\none\r\ntwo\r\n", "one"},
      {"#5:02 lines of the editor\r\none\r\ntwo\r\n", "one"},
      // A single digit followed by a blank is no count.
      {"#5:2 lines of the editor\r\none\r\ntwo\r\n", "No help available for this item..."},
      // Headers of other topics do not match, nor does one with text
      // before the colon.
      {"#55:1\r\nwrong\r\n#5 :1\r\nwrong\r\n#05:1\r\nwrong\r\n#5:1\r\nright\r\n", "right"},
      // Fewer lines left than the header says: those there are.
      {"#5:9\r\nonly\r\n", "only"},
      {"#5:21\r\n"
       "x\r\n",
       "No help available for this item..."},
      {"#5:0\r\nx\r\n", "No help available for this item..."},
      {"#5:5 \r\nx\r\n", "No help available for this item..."},
      {"#5:\r\nx\r\n", "No help available for this item..."},
      {"#5:x1\r\nx\r\n", "No help available for this item..."},
      {"#5\r\nx\r\n", "No help available for this item..."},
      {"$ only comments\r\n", "No help available for this item..."},
      {"", "No help available for this item..."},
      // The first header of the topic decides.
      {"#5:0\r\nx\r\n#5:1\r\ny\r\n", "No help available for this item..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.help);
    WriteHelp(c.help);
    const ScriptedKeys::Screen screen = Show("Edit EEPROM");
    EXPECT_EQ(screen.Chars(5, 2, 79), c.shown);
  }

  // A header on the file's last line shows nothing, and only the small box
  // says so: below it the screen is as it was, with no frame of a box
  // drawn for the topic.
  for (const char* help : {"#5:3", "#5:3\r\n", "#5:20\r\n", "#1:1\r\none\r\n#5:12"}) {
    SCOPED_TRACE(help);
    WriteHelp(help);
    test_support::FillScreen('+', 0x07);
    const ScriptedKeys::Screen screen = Show("Edit EEPROM");
    EXPECT_EQ(screen.Chars(5, 2, 79), "No help available for this item...");
    EXPECT_EQ(screen.video.CharAt(1, 8), 0xC0);
    for (int row = 10; row <= 24; ++row) {
      EXPECT_EQ(screen.Chars(row, 1, 80), std::string(80, '+')) << "row " << row;
    }
  }
}

TEST_F(HelpViewerTest, LineCountIsTheNumberInTheTwoCharactersAfterTheColon) {
  struct Case {
    const char* line;
    std::optional<int> count;
  };
  const Case cases[] = {
      {"#3:12", 12},
      {"#3:12 and text", 12},
      {"#3:5", 5},
      {"#3: 5", 5},
      {"#3:+7", 7},
      {"#3:$A", 10},
      {"#3:20", 20},
      {"#3:5 ", std::nullopt},
      {"#3:21", std::nullopt},
      {"#3:0", std::nullopt},
      {"#3:-1", std::nullopt},
      {"#3:", std::nullopt},
      {"#3", std::nullopt},
      {"#03:5", std::nullopt},
      {"#13:5", std::nullopt},
      {" #3:5", std::nullopt},
      {"#3:5:9", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HelpLineCount(c.line, 3, util::ParseNumber), c.count) << c.line;
  }
}

TEST_F(HelpViewerTest, MissingHelpFileIsSaid) {
  const ScriptedKeys::Screen screen = Show("ShowFiles");
  EXPECT_EQ(screen.video.CharAt(1, 4), 0xDA);
  EXPECT_EQ(screen.video.CharAt(1, 8), 0xC0);
  EXPECT_EQ(Inside(screen, 8), (std::vector<std::string>{"No help file found...", "",
                                                         " Press any key to continue..."}));
}

int OpenDescriptors() {
  int count = 0;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (::readdir(fds) != nullptr) ++count;
    ::closedir(fds);
  }
  return count;
}

TEST_F(HelpViewerTest, ManyCallsInARowEachCloseTheFile) {
  WriteHelp(OneLineTopics());
  const int before = OpenDescriptors();
  for (int call = 0; call < 300; ++call) {
    keys_->Script({CharKey(' ')});
    ShowHelp("Edit EEPROM");
    ASSERT_EQ(keys_->screens().size(), 1u);
    ASSERT_EQ(keys_->screens()[0].Chars(5, 2, 79), "Topic 5") << call;
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ScreenDepth(), 0);
}

}  // namespace
}  // namespace ui
