// F1 in the real vexoctrl with the sample help file: the browser's topic by
// mode and file list, the editor's and the save dialogs' topics, the
// highlight, and what a broken or missing help file gives.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

using test_support::ScratchDirectory;

const std::string kSampleData = std::string(VEXO_SOURCE_DIR) + "/data/";

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The first text line of each topic of the sample help file.
const char* const kTopicStart[] = {
    "",
    "Flex-mode: the list shows the Flex-files (.FLX) of the data directory.",
    "Flex-mode: there are no Flex-files (.FLX) in the data directory.",
    "Flash-mode: the list shows the Flash-files (.HEX) of the data directory.",
    "Flash-mode: there are no Flash-files (.HEX) in the data directory.",
    "EEPROM editor: the bytes of one element record, 16 to a line.",
    "Info line: a short description of the new Flex-file, up to 70 characters.",
    "File name: the name of the Flex-file to write, up to 8 characters,",
};

class HelpKey : public ::testing::Test {
 protected:
  // The browser on a directory holding these files and, unless told
  // otherwise, the sample help file.
  void Open(const std::vector<std::string>& files,
            const std::string& help = FileText(kSampleData + "VEXOCTRL.HLP")) {
    for (const std::string& name : files) dir_.Write(name, "$" + name + "\r\n#1/1\r\nFF\r\n");
    if (!help.empty()) dir_.Write("VEXOCTRL.HLP", help);
    // The sample radio, for the editor.
    browser_ = std::make_unique<Browser>(
        dir_.Dir(), Terminal::kXterm,
        std::vector<std::string>{"--radio-on", "--eeprom=" + kSampleData + "sim/sample_radio.flx"});
    ASSERT_TRUE(Session().WaitForText(24, " F1 Help", kBrowserShown)) << Session().Dump();
    Session().WaitForQuiet(std::chrono::milliseconds(100));
  }
  TerminalSession& Session() { return browser_->Session(); }
  // F1 (or the key given) shows this text on row 5 inside the help box.
  void ExpectHelp(std::string_view text, const Key& key = F(1)) {
    ASSERT_TRUE(Session().Type(key));
    // The whole box has come when its closing prompt has.
    ASSERT_TRUE(Session().WaitFor([&] {
      return Session().RowText(5).find(text) != std::string::npos &&
             Session().Dump().find(" Press any key to continue...") != std::string::npos;
    })) << Session().Dump();
    EXPECT_EQ(Session().Text(38, 4, 4), "Help");
    EXPECT_EQ(Session().CellAt(1, 4).cp437, 0xDA);
    EXPECT_EQ(Session().CellAt(5, 5).BackgroundColour(), 2);
  }
  // A key closes the help box.
  void CloseHelp() {
    ASSERT_TRUE(Session().Type(Char(U' ')));
    ASSERT_TRUE(Session().WaitFor([&] { return Session().Text(38, 4, 4) != "Help"; }))
        << Session().Dump();
  }

  ScratchDirectory dir_;
  std::unique_ptr<Browser> browser_;
};

TEST_F(HelpKey, BrowserTopicsByModeAndFileList) {
  ASSERT_NO_FATAL_FAILURE(Open({"ALPHA.FLX"}));
  ASSERT_NO_FATAL_FAILURE(ExpectHelp(kTopicStart[1]));
  // "{Flex-mode}" is highlighted: white, the rest black, on green.
  EXPECT_EQ(Session().CellAt(2, 5).ForegroundColour(), 15);
  EXPECT_EQ(Session().CellAt(12, 5).ForegroundColour(), 0);
  ASSERT_NO_FATAL_FAILURE(CloseHelp());
  ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA")) << Session().Dump();

  // Flash-mode without Flash-files.
  ASSERT_TRUE(Session().Type(F(9)));
  ASSERT_TRUE(browser_->Shows(5, "There are no Flash-files in the directory.")) << Session().Dump();
  ASSERT_NO_FATAL_FAILURE(ExpectHelp(kTopicStart[4]));
  ASSERT_NO_FATAL_FAILURE(CloseHelp());
  // Many times in a row.
  for (int i = 0; i < 5; ++i) {
    ASSERT_NO_FATAL_FAILURE(ExpectHelp(kTopicStart[4]));
    ASSERT_NO_FATAL_FAILURE(CloseHelp());
  }
  browser_->End();
}

TEST_F(HelpKey, BrowserTopicsOfTheOtherTwoCases) {
  ASSERT_NO_FATAL_FAILURE(Open({"IMAGE.HEX"}));
  ASSERT_NO_FATAL_FAILURE(ExpectHelp(kTopicStart[2]));
  ASSERT_NO_FATAL_FAILURE(CloseHelp());
  ASSERT_TRUE(Session().Type(F(9)));
  ASSERT_TRUE(browser_->Shows(4, "File info : IMAGE")) << Session().Dump();
  ASSERT_NO_FATAL_FAILURE(ExpectHelp(kTopicStart[3]));
  ASSERT_NO_FATAL_FAILURE(CloseHelp());
  browser_->End();
}

TEST_F(HelpKey, EditorAndSaveDialogTopics) {
  ASSERT_NO_FATAL_FAILURE(Open({"ALPHA.FLX"}));
  TerminalSession& session = Session();
  ASSERT_TRUE(session.Type(F(4)));
  ASSERT_TRUE(browser_->Shows(7, "Element from Radio or SIM ? (R/S) R")) << session.Dump();
  for (char32_t key : {U'r', U'1', U's', U'4', U'2'}) ASSERT_TRUE(session.Type(Char(key)));
  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(browser_->Shows(4, "Element ID 42 Record no.1")) << session.Dump();
  ASSERT_NO_FATAL_FAILURE(ExpectHelp(kTopicStart[5]));
  ASSERT_NO_FATAL_FAILURE(CloseHelp());

  // Alt+F4: the file name, then the info line.
  ASSERT_TRUE(session.Type(F(4, kAlt)));
  ASSERT_TRUE(browser_->Shows(7, " File name :")) << session.Dump();
  ASSERT_NO_FATAL_FAILURE(ExpectHelp(kTopicStart[7]));
  ASSERT_NO_FATAL_FAILURE(CloseHelp());
  ASSERT_TRUE(session.TypeText("helped"));
  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(browser_->Shows(8, " Enter description for the new file (Info-line):"))
      << session.Dump();
  ASSERT_NO_FATAL_FAILURE(ExpectHelp(kTopicStart[6]));
  ASSERT_NO_FATAL_FAILURE(CloseHelp());
  ASSERT_TRUE(session.TypeText("After help"));
  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(browser_->Shows(10, " Done! (5 Bytes written to file HELPED)")) << session.Dump();
  ASSERT_TRUE(session.Type(Char(U' ')));
  ASSERT_TRUE(session.Type(Named(KeyName::kEscape)));
  // The new file is listed after the rescan.
  ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA", kBrowserShown)) << session.Dump();
  ASSERT_TRUE(session.WaitFor([&] {
    return session.RowText(8).find("HELPED") != std::string::npos ||
           session.RowText(9).find("HELPED") != std::string::npos;
  })) << session.Dump();
  EXPECT_TRUE(dir_.Read("HELPED.FLX").starts_with("$After help\r\n"));
  browser_->End();
}

TEST_F(HelpKey, CountOf21OrNoHelpFileIsSaid) {
  ASSERT_NO_FATAL_FAILURE(Open({"ALPHA.FLX"}, "#1:21\r\n" + std::string(21 * 3, 'x') + "\r\n"));
  ASSERT_NO_FATAL_FAILURE(ExpectHelp("No help available for this item..."));
  EXPECT_EQ(Session().CellAt(1, 8).cp437, 0xC0);
  ASSERT_NO_FATAL_FAILURE(CloseHelp());
  browser_->End();
}

TEST_F(HelpKey, MissingHelpFileIsSaid) {
  ASSERT_NO_FATAL_FAILURE(Open({"ALPHA.FLX"}, ""));
  ASSERT_NO_FATAL_FAILURE(ExpectHelp("No help file found..."));
  EXPECT_EQ(Session().Text(2, 7, 29), " Press any key to continue...");
  EXPECT_EQ(Session().CellAt(3, 7).ForegroundColour(), 15);
  ASSERT_NO_FATAL_FAILURE(CloseHelp());
  browser_->End();
}

}  // namespace
}  // namespace e2e
