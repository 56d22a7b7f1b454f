// The file browser of the real vexoctrl, against vexobox-sim: the grid of the
// data directory's files with their info lines, the keys that move the
// highlight, the mode switch with its rescan, the info line editor, and data
// directories that are odd in every way a technician's might be.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using test_support::ScratchDirectory;

// A directory of Flex- and Flash-files as a technician keeps them.
void WriteSampleFiles(const ScratchDirectory& dir) {
  dir.Write("ALPHA.FLX", "$Alpha radio setup\r\n#1/1\r\nFF\r\n");
  dir.Write("BETA.FLX", "#2A/1\r\n00\r\n");
  dir.Write("GAMMA.FLX", "$Gamma network\r\n#12A/1\r\n01\r\n");
  dir.Write("delta.flx", "$Written on this system\r\n");
  dir.Write("TINY.FLX", "$");
  dir.Write("IMAGE.HEX", "S00600004844521B\r\n");
  dir.Write("IMAGE.INF", "Radio software 4.2\r\nnot shown\r\n");
  dir.Write("OTHER.HEX", "S00600004844521B\r\n");
}

// vexoctrl on a directory of the sample files, its browser showing.
class SampleBrowser : public ::testing::Test {
 protected:
  void Open(Terminal terminal = Terminal::kXterm) {
    WriteSampleFiles(dir_);
    browser_ = std::make_unique<Browser>(dir_.Dir(), terminal);
    ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA", kBrowserShown)) << browser_->Session().Dump();
  }

  ScratchDirectory dir_;
  std::unique_ptr<Browser> browser_;
};

TEST_F(SampleBrowser, ShowsTheFlexFilesWithTheirInfoLines) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Browser& browser = *browser_;
  TerminalSession& session = browser.Session();

  // Four files in a grid of 3 columns of 2, in name order; TINY.FLX is too
  // short to be one.
  EXPECT_EQ(session.Text(4, 8, 5), "ALPHA");
  EXPECT_EQ(session.Text(4, 9, 4), "BETA");
  EXPECT_EQ(session.Text(13, 8, 5), "GAMMA");
  EXPECT_EQ(session.Text(13, 9, 5), "delta");
  EXPECT_EQ(session.RowText(8).find("TINY"), std::string::npos);
  EXPECT_EQ(session.Text(12, 7, 9), "Flex file");
  EXPECT_EQ(session.CellAt(2, 7).cp437, 0xC9);
  EXPECT_EQ(session.CellAt(31, 10).cp437, 0xBC);
  EXPECT_EQ(session.CellAt(2, 7).ForegroundColour(), 14);
  EXPECT_EQ(session.CellAt(5, 9).BackgroundColour(), 7);
  EXPECT_EQ(session.CellAt(5, 9).ForegroundColour(), 0);
  EXPECT_TRUE(browser.Highlighted(4, 8));
  EXPECT_TRUE(browser.Highlighted(12, 8));
  EXPECT_EQ(session.Text(5, 5, 17), "Alpha radio setup");
  EXPECT_EQ(session.CellAt(5, 5).ForegroundColour(), 15);
  EXPECT_EQ(session.CellAt(5, 5).BackgroundColour(), 1);
  EXPECT_EQ(session.Text(7, 10, 16), " Selected: ALPHA");
  EXPECT_EQ(session.CellAt(7, 10).BackgroundColour(), 9);
  EXPECT_EQ(session.RowText(25).substr(0, 64),
            "Choose the Flex-file you want to store in radio and press Enter.");
  EXPECT_EQ(session.RowText(24).substr(0, 8), " F1 Help");
  EXPECT_FALSE(session.Cursor().visible);

  // A Flex-file without a "$" line shows its first line from the second
  // character on.
  browser.Press(Named(KeyName::kDown));
  EXPECT_TRUE(browser.Shows(4, "File info : BETA"));
  EXPECT_EQ(session.Text(5, 5, 6), "2A/1  ");
  browser.End();
}

TEST_F(SampleBrowser, ArrowsHomeEndAndTypeAheadMoveTheHighlight) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Browser& browser = *browser_;
  TerminalSession& session = browser.Session();

  struct Step {
    Key key;
    const char* shown;  // the name in the info box's title afterwards
    int column;
    int row;
    int bells;  // bells rung by this key
  };
  const Step steps[] = {
      {Named(KeyName::kEnd), "delta", 13, 9, 0},
      {Named(KeyName::kDown), "delta", 13, 9, 0},
      {Named(KeyName::kHome), "ALPHA", 4, 8, 0},
      {Named(KeyName::kUp), "ALPHA", 4, 8, 0},
      {Named(KeyName::kRight), "GAMMA", 13, 8, 0},
      {Named(KeyName::kLeft), "ALPHA", 4, 8, 0},
      {Char(U'd'), "delta", 13, 9, 0},
      {Char(U'e'), "delta", 13, 9, 0},
      // A letter that fits no name is dropped with a beep.
      {Char(U'x'), "delta", 13, 9, 1},
      {Named(KeyName::kBackspace), "delta", 13, 9, 0},
      // After a movement key the next letter starts a new search.
      {Named(KeyName::kHome), "ALPHA", 4, 8, 0},
      {Char(U'g'), "GAMMA", 13, 8, 0},
      // The only letter: no beep, the highlight stays.
      {Named(KeyName::kHome), "ALPHA", 4, 8, 0},
      {Char(U'q'), "ALPHA", 4, 8, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(Describe(step.key));
    const int bells = session.Bells();
    const std::size_t mark = session.Output().size();
    browser.Press(step.key);
    EXPECT_TRUE(browser.Shows(4, std::string("File info : ") + step.shown)) << session.Dump();
    EXPECT_TRUE(browser.Highlighted(step.column, step.row)) << session.Dump();
    EXPECT_EQ(session.Bells() - bells, step.bells);
    EXPECT_EQ(static_cast<int>(std::count(session.OutputSince(mark).begin(),
                                          session.OutputSince(mark).end(), '\a')),
              step.bells);
  }
  EXPECT_EQ(session.Text(7, 10, 12), " Selected: Q");
  browser.End();
}

TEST_F(SampleBrowser, F9AndF8SwitchModesWithARescan) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Browser& browser = *browser_;
  TerminalSession& session = browser.Session();

  std::size_t mark = session.Output().size();
  browser.Press(F(9));
  ASSERT_TRUE(browser.Shows(4, "File info : IMAGE")) << session.Dump();
  // The scan's progress reached the terminal before the browser came back.
  std::string rescan(session.OutputSince(mark));
  const std::size_t moment = rescan.find("One moment");
  ASSERT_NE(moment, std::string::npos);
  EXPECT_NE(rescan.find("Done!", moment), std::string::npos);
  EXPECT_EQ(session.Text(11, 7, 10), "Flash file");
  EXPECT_EQ(session.Text(5, 5, 18), "Radio software 4.2");
  EXPECT_EQ(session.RowText(25).substr(0, 59),
            "Choose the Flash-file you want to download and press Enter.");
  EXPECT_NE(session.RowText(24).find("F8 \u2192Flex Mode"), std::string::npos) << session.RowText(24);

  browser.Press(Named(KeyName::kDown));
  ASSERT_TRUE(browser.Shows(4, "File info : OTHER")) << session.Dump();
  EXPECT_EQ(session.Text(5, 5, 61), "There is no information for this file. (No '.INF'-file found)");

  // F9 in Flash-mode does nothing; F8 goes back.
  mark = session.Output().size();
  browser.Press(F(9));
  EXPECT_EQ(std::string(session.OutputSince(mark)).find("One moment"), std::string::npos);
  browser.Press(F(8));
  ASSERT_TRUE(browser.Shows(4, "File info : ALPHA")) << session.Dump();
  EXPECT_EQ(session.Text(12, 7, 9), "Flex file");
  browser.End();
}

TEST_F(SampleBrowser, AltBarAndInfoLineEditingWithTheKittyProtocol) {
  ASSERT_NO_FATAL_FAILURE(Open(Terminal::kKitty));
  Browser& browser = *browser_;
  TerminalSession& session = browser.Session();
  ASSERT_NE(session.KittyFlags(), 0);

  // Holding Alt shows the Alt bar; letting go brings the main bar back.
  session.TypeModifier(ModifierKey::kLeftAlt, KeyAction::kPress);
  ASSERT_TRUE(browser.Shows(24, "Alt+F4 Edit file info")) << session.Dump();
  EXPECT_NE(session.RowText(24).find("Alt+F5 Start Radio Flash  Alt+F10 Lock TK"), std::string::npos);
  session.TypeModifier(ModifierKey::kLeftAlt, KeyAction::kRelease);
  ASSERT_TRUE(browser.Shows(24, " F1 Help")) << session.Dump();

  // Alt+F4 on BETA, which has no info line yet: one goes in front.
  browser.Press(Named(KeyName::kDown));
  browser.Press(F(4, kAlt));
  ASSERT_TRUE(browser.Shows(4, "Info")) << session.Dump();
  EXPECT_EQ(session.CellAt(5, 5).BackgroundColour(), 0);
  EXPECT_TRUE(session.Cursor().visible);
  session.TypeText("Beta for the field test");
  browser.Press(Named(KeyName::kEnter));
  ASSERT_TRUE(browser.Shows(4, "File info : BETA")) << session.Dump();
  EXPECT_EQ(session.Text(5, 5, 23), "Beta for the field test");
  EXPECT_EQ(dir_.Read("BETA.FLX"), "$Beta for the field test\r\n#2A/1\r\n00\r\n");

  // On delta.flx: the file keeps its own name, and Esc leaves it alone.
  browser.Press(Named(KeyName::kEnd));
  browser.Press(F(4, kAlt));
  ASSERT_TRUE(browser.Shows(5, "Written on this system")) << session.Dump();
  browser.Press(Named(KeyName::kBackspace));
  browser.Press(Named(KeyName::kEscape));
  ASSERT_TRUE(browser.Shows(4, "File info : delta")) << session.Dump();
  EXPECT_EQ(dir_.Read("delta.flx"), "$Written on this system\r\n");
  browser.Press(F(4, kAlt));
  ASSERT_TRUE(browser.Shows(5, "Written on this system")) << session.Dump();
  browser.Press(Named(KeyName::kBackspace));
  browser.Press(Named(KeyName::kEnter));
  ASSERT_TRUE(browser.Shows(4, "File info : delta")) << session.Dump();
  EXPECT_EQ(dir_.Read("delta.flx"), "$Written on this syste\r\n");
  EXPECT_FALSE(dir_.Has("DELTA.FLX"));
  EXPECT_FALSE(dir_.Has("delta.$$$"));

  // Alt+F5 (the Alt key first, so the Alt bar shows) starts radio flashing:
  // the box is asked to start.
  browser.Press(F(5, kAlt));
  session.WaitFor([&] { return Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x03, 0xEB, 0x13, 0x03}) > 0; });
  EXPECT_EQ(Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x03, 0xEB, 0x13, 0x03}), 1)
      << Hex(browser.Box().Logged("pc>box"));
  browser.End();
}

TEST_F(SampleBrowser, F10TestsTheLinkQuietlyWhenTheBoxAnswers) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Browser& browser = *browser_;
  TerminalSession& session = browser.Session();
  const int status_requests = Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x01, 0xEC, 0xEF, 0x03});
  browser.Press(F(10));
  session.WaitFor([&] {
    return Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x01, 0xEC, 0xEF, 0x03}) > status_requests;
  });
  EXPECT_EQ(Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x01, 0xEC, 0xEF, 0x03}),
            status_requests + 1);
  EXPECT_EQ(session.Bells(), 0);
  browser.End();
}

TEST(Browser, EnterFlexesTheFileItsNameOpensEvenWhenItDoesNotFit83) {
  struct Case {
    Key key;
    bool undo_file;
  };
  for (const Case& c : {Case{Named(KeyName::kEnter), false}, Case{Char(U'j', kCtrl), true}}) {
    SCOPED_TRACE(Describe(c.key));
    ScratchDirectory dir;
    ScratchDirectory work;
    dir.Write("AAA.FLX", "$First\r\n#7/1\r\n11\r\n");
    dir.Write("Radio.Map1.flx", "$Map 1 defaults\r\n#5/2\r\nAB CD\r\n#6/1\r\nEF\r\n");
    Browser browser(dir.Dir(), Terminal::kXterm, {"--radio-on", "--create-on-write"}, work.Dir());
    TerminalSession& session = browser.Session();
    ASSERT_TRUE(browser.Shows(4, "File info : AAA", kBrowserShown)) << session.Dump();
    browser.Press(Named(KeyName::kDown));
    ASSERT_TRUE(browser.Shows(4, "File info : Radio.Ma")) << session.Dump();
    EXPECT_EQ(session.Text(5, 5, 14), "Map 1 defaults");
    ASSERT_TRUE(session.Type(c.key));
    const bool done = session.WaitFor([&] {
      return session.Dump().find("Operation compleeted succesfully !") != std::string::npos;
    }, milliseconds(10000));
    ASSERT_TRUE(done) << session.Dump();
    EXPECT_NE(session.Dump().find(" (2 Records written to radio)"), std::string::npos) << session.Dump();
    EXPECT_EQ(work.Has("undo.flx"), c.undo_file);
    browser.Press(Char(U' '));
    // Back on the same file.
    ASSERT_TRUE(browser.Shows(4, "File info : Radio.Ma")) << session.Dump();
    EXPECT_TRUE(browser.Highlighted(13, 8));
    browser.End();
  }
}

TEST(Browser, OddDataDirectoriesAreHandledQuickly) {
  struct Case {
    const char* name;
    std::function<std::string(const ScratchDirectory&)> fill;  // gives the data directory
    std::vector<std::pair<int, std::string>> shown;            // row and text
    bool press_key_after_scan = false;
  };
  const std::string long_line(100'000, 'w');
  const Case cases[] = {
      {"a data directory that does not exist",
       [](const ScratchDirectory& dir) { return dir.Dir() + "missing/"; },
       {{5, "There are no Flex-files in the directory."}, {4, "Note!"}}},
      {"binary, 10 MB and 100,000-character lines",
       [&](const ScratchDirectory& dir) {
         std::string binary;
         for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(i * 37 % 256));
         dir.Write("BINARY.FLX", binary);
         dir.Write("HUGE.FLX", "$Ten megabytes\r\n" + std::string(10 * 1024 * 1024, '#'));
         dir.Write("WIDE.FLX", "$" + long_line + "\r\n" + long_line + "\r\n");
         return dir.Dir();
       },
       {{4, "File info : BINARY"}, {8, "BINARY"}, {8, "HUGE"}, {8, "WIDE"}}},
      {"5,000 files",
       [](const ScratchDirectory& dir) {
         for (int i = 0; i < 5000; ++i) {
           std::string number = std::to_string(i);
           dir.Write("R" + std::string(4 - number.size(), '0') + number + ".FLX", "$radio " + number + "\r\n");
         }
         return dir.Dir();
       },
       {{4, "File info : R0000"}, {5, "radio 0"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const std::string data_dir = c.fill(dir);
    const auto start = std::chrono::steady_clock::now();
    Browser browser(data_dir);
    TerminalSession& session = browser.Session();
    if (c.press_key_after_scan) {
      ASSERT_TRUE(browser.Shows(7, "Press any key to continue...", kBrowserShown)) << session.Dump();
      EXPECT_NE(session.RowText(5).find("There are 5000 files in directory " + data_dir + "."),
                std::string::npos)
          << session.Dump();
      EXPECT_NE(session.RowText(6).find("The program can only handle the first 112 files."),
                std::string::npos);
      browser.Press(Char(U' '));
    }
    for (const auto& [row, text] : c.shown) {
      EXPECT_TRUE(browser.Shows(row, text, kBrowserShown)) << session.Dump();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBrowserShown);
    if (c.press_key_after_scan) {
      // The first 112 in name order, 14 rows of 8 columns.
      EXPECT_EQ(session.Text(67, 21, 5), "R0111");
    }
    browser.Press(Named(KeyName::kEnd));
    browser.Press(Named(KeyName::kHome));
    EXPECT_TRUE(session.Running());
    browser.End();
  }
}

}  // namespace
}  // namespace e2e
