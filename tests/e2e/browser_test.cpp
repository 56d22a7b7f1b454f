// The file browser of the real vexoctrl, against vexobox-sim: the grid of the
// data directory's files with their info lines, the keys that move the
// highlight, the mode switch with its rescan, the info line editor, and data
// directories that are odd in every way a technician's might be.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/browser.h"
#include "harness/programs.h"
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
    ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA", kBrowserShown))
        << browser_->Session().Dump();
  }

  ScratchDirectory dir_;
  std::unique_ptr<Browser> browser_;
};

TEST_F(SampleBrowser, ShowsTheFlexFilesWithTheirInfoLines) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Browser& browser = *browser_;
  TerminalSession& session = browser.Session();

  // Four files in a grid of 3 columns of 2, in the order of their shown
  // (upper-case) names; TINY.FLX is too short to be one.
  EXPECT_EQ(session.Text(4, 8, 5), "ALPHA");
  EXPECT_EQ(session.Text(4, 9, 4), "BETA");
  EXPECT_EQ(session.Text(13, 8, 5), "DELTA");
  EXPECT_EQ(session.Text(13, 9, 5), "GAMMA");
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
      {Named(KeyName::kEnd), "GAMMA", 13, 9, 0},
      {Named(KeyName::kDown), "GAMMA", 13, 9, 0},
      {Named(KeyName::kHome), "ALPHA", 4, 8, 0},
      {Named(KeyName::kUp), "ALPHA", 4, 8, 0},
      {Named(KeyName::kRight), "DELTA", 13, 8, 0},
      {Named(KeyName::kLeft), "ALPHA", 4, 8, 0},
      {Char(U'd'), "DELTA", 13, 8, 0},
      {Char(U'e'), "DELTA", 13, 8, 0},
      // A letter that fits no name is dropped with a beep.
      {Char(U'x'), "DELTA", 13, 8, 1},
      {Named(KeyName::kBackspace), "DELTA", 13, 8, 0},
      // After a movement key the next letter starts a new search.
      {Named(KeyName::kHome), "ALPHA", 4, 8, 0},
      {Char(U'g'), "GAMMA", 13, 9, 0},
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
  EXPECT_NE(session.RowText(24).find("F8 \u2192Flex Mode"), std::string::npos)
      << session.RowText(24);

  browser.Press(Named(KeyName::kDown));
  ASSERT_TRUE(browser.Shows(4, "File info : OTHER")) << session.Dump();
  EXPECT_EQ(session.Text(5, 5, 61),
            "There is no information for this file. (No '.INF'-file found)");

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
  EXPECT_NE(session.RowText(24).find("Alt+F5 Start Radio Flash  Alt+F10 Lock TK"),
            std::string::npos);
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

  // On delta.flx (shown as DELTA): the file keeps its own name, and Esc
  // leaves it alone.
  browser.Press(Char(U'd'));
  browser.Press(F(4, kAlt));
  ASSERT_TRUE(browser.Shows(5, "Written on this system")) << session.Dump();
  browser.Press(Named(KeyName::kBackspace));
  browser.Press(Named(KeyName::kEscape));
  ASSERT_TRUE(browser.Shows(4, "File info : DELTA")) << session.Dump();
  EXPECT_EQ(dir_.Read("delta.flx"), "$Written on this system\r\n");
  browser.Press(F(4, kAlt));
  ASSERT_TRUE(browser.Shows(5, "Written on this system")) << session.Dump();
  browser.Press(Named(KeyName::kBackspace));
  browser.Press(Named(KeyName::kEnter));
  ASSERT_TRUE(browser.Shows(4, "File info : DELTA")) << session.Dump();
  EXPECT_EQ(dir_.Read("delta.flx"), "$Written on this syste\r\n");
  EXPECT_FALSE(dir_.Has("DELTA.FLX"));
  EXPECT_FALSE(dir_.Has("delta.$$$"));

  // Alt+F5 (the Alt key first, so the Alt bar shows) starts radio flashing:
  // the box is asked to start.
  browser.Press(F(5, kAlt));
  session.WaitFor([&] {
    return Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x03, 0xEB, 0x13, 0x03}) > 0;
  });
  EXPECT_EQ(Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x03, 0xEB, 0x13, 0x03}), 1)
      << Hex(browser.Box().Logged("pc>box"));
  browser.End();
}

TEST_F(SampleBrowser, F10TestsTheLinkQuietlyWhenTheBoxAnswers) {
  ASSERT_NO_FATAL_FAILURE(Open());
  Browser& browser = *browser_;
  TerminalSession& session = browser.Session();
  const int status_requests =
      Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x01, 0xEC, 0xEF, 0x03});
  browser.Press(F(10));
  session.WaitFor([&] {
    return Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x01, 0xEC, 0xEF, 0x03}) >
           status_requests;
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
    ScratchDirectory box;
    dir.Write("AAA.FLX", "$First\r\n#7/1\r\n11\r\n");
    dir.Write("Radio.Map1.flx", "$Map 1 defaults\r\n#5/2\r\nAB CD\r\n#6/1\r\nEF\r\n");
    // Elements the radio holds, so that their undo records can be read.
    const std::string radio = box.Write("radio.flx", "$Radio\r\n#5/2\r\n01 02\r\n#6/1\r\n03\r\n");
    Browser browser(dir.Dir(), Terminal::kXterm, {"--radio-on", "--eeprom=" + radio}, work.Dir());
    TerminalSession& session = browser.Session();
    ASSERT_TRUE(browser.Shows(4, "File info : AAA", kBrowserShown)) << session.Dump();
    browser.Press(Named(KeyName::kDown));
    ASSERT_TRUE(browser.Shows(4, "File info : RADIOM~1")) << session.Dump();
    EXPECT_EQ(session.Text(5, 5, 14), "Map 1 defaults");
    ASSERT_TRUE(session.Type(c.key));
    const bool done = session.WaitFor(
        [&] {
          return session.Dump().find("Operation compleeted succesfully !") != std::string::npos;
        },
        milliseconds(10000));
    ASSERT_TRUE(done) << session.Dump();
    EXPECT_NE(session.Dump().find(" (2 Records written to radio)"), std::string::npos)
        << session.Dump();
    EXPECT_EQ(work.Has("undo.flx"), c.undo_file);
    browser.Press(Char(U' '));
    // Back on the same file.
    ASSERT_TRUE(browser.Shows(4, "File info : RADIOM~1")) << session.Dump();
    EXPECT_TRUE(browser.Highlighted(13, 8));
    browser.End();
  }
}

// Kitty writes a held modifier's own event first and the key a few
// milliseconds later; the key is still the key it is, whatever the wait saw
// of the modifier meanwhile (a scan code read from the next key's character
// would make Shift+C switch to Flash-mode, C being F9's scan code).
TEST(Browser, KeysAfterAHeldModifierInKittyAreTheKeysTheyAre) {
  ScratchDirectory dir;
  ScratchDirectory work;
  // Elements the sample radio holds, so that their old contents go into
  // undo.flx.
  dir.Write("ALPHA.FLX", "$First\r\n#2A/5\r\n01 02 03 04 05\r\n");
  dir.Write("CHARLIE.FLX", "$Third\r\n#2A/5\r\n11 12 13 14 15\r\n");
  dir.Write("DELTA.FLX", "$Fourth\r\n#2A/5\r\n21 22 23 24 25\r\n");
  const std::string sample_radio = std::string(VEXO_SOURCE_DIR) + "/data/sim/sample_radio.flx";
  Browser browser(dir.Dir(), Terminal::kKitty, {"--radio-on", "--eeprom=" + sample_radio},
                  work.Dir());
  TerminalSession& session = browser.Session();
  ASSERT_TRUE(browser.Shows(4, "File info : ALPHA", kBrowserShown)) << session.Dump();
  ASSERT_NE(session.KittyFlags(), 0);

  struct Case {
    Key key;
    const char* selected;  // after the key, or nullptr: it flexes with undo.flx
  };
  const Case cases[] = {
      {Named(KeyName::kEnter, kCtrl), nullptr}, {Char(U'j', kCtrl), nullptr},
      {Char(U'C', kShift), " Selected: C"},     {Char(U'D', kShift), " Selected: D"},
      {Char(U'A', kShift), " Selected: A"},
  };
  const milliseconds kGaps[] = {milliseconds(5), milliseconds(30), milliseconds(120)};
  for (const milliseconds gap : kGaps) {
    for (const Case& c : cases) {
      SCOPED_TRACE(Describe(c.key) + " after " + std::to_string(gap.count()) + " ms");
      std::filesystem::remove(work.Dir() + "undo.flx");
      const int status_requests =
          Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x01, 0xEC, 0xEF, 0x03});
      const std::size_t mark = session.Output().size();
      ASSERT_TRUE(session.TypeEventByEvent(c.key, gap));
      if (c.selected == nullptr) {
        ASSERT_TRUE(session.WaitFor(
            [&] {
              return session.Dump().find("Operation compleeted succesfully !") != std::string::npos;
            },
            milliseconds(10000)))
            << session.Dump();
        EXPECT_NE(session.Dump().find("Undo-file will be created..."), std::string::npos)
            << session.Dump();
        EXPECT_TRUE(work.Has("undo.flx"));
        browser.Press(Char(U' '));
        ASSERT_TRUE(browser.Shows(4, "File info : ALPHA")) << session.Dump();
        continue;
      }
      ASSERT_TRUE(browser.Shows(9, c.selected)) << session.Dump();
      session.WaitForQuiet(milliseconds(100));
      const std::string name = std::string(c.selected).substr(11);
      EXPECT_TRUE(browser.Shows(4, "File info : " + name)) << session.Dump();
      // Neither a mode switch (F9) nor a link test (F10).
      EXPECT_EQ(std::string(session.OutputSince(mark)).find("One moment"), std::string::npos);
      EXPECT_EQ(Occurrences(browser.Box().Logged("pc>box"), {0x02, 0x01, 0xEC, 0xEF, 0x03}),
                status_requests);
      EXPECT_EQ(session.Text(12, 7, 9), "Flex file");
      // The next letter starts a new search.
      browser.Press(Named(KeyName::kHome));
    }
  }
  browser.End();
}

// Waits for the flexing summary, checks how many records went to the radio,
// and closes the box again.
void ExpectFlexed(Browser& browser, int records) {
  TerminalSession& session = browser.Session();
  const bool done = session.WaitFor(
      [&] {
        return session.Dump().find("Operation compleeted succesfully !") != std::string::npos;
      },
      milliseconds(10000));
  ASSERT_TRUE(done) << session.Dump();
  EXPECT_NE(session.Dump().find(" (" + std::to_string(records) + " Records written to radio)"),
            std::string::npos)
      << session.Dump();
  browser.Press(Char(U' '));
}

// One Flex-file of `records` records, each writing element 7 + i.
std::string FlexFileOf(const std::string& info, int records) {
  std::string text = "$" + info + "\r\n";
  for (int i = 0; i < records; ++i) text += "#" + std::to_string(7 + i) + "/1\r\n11\r\n";
  return text;
}

// Long names and names equal but for case all show as unique 8.3 names in
// upper case, in their order; every one is reached with the arrows and by
// typing, and Enter flexes the file that is highlighted.
TEST(Browser, EveryFileShowsAUniqueShortNameThatArrowsTypingAndEnterReach) {
  ScratchDirectory dir;
  dir.Write("CUSTOMER_NEW.FLX", FlexFileOf("The new customer setup", 1));
  dir.Write("CUSTOMER_OLD.FLX", FlexFileOf("The old customer setup", 2));
  dir.Write("NETWORK.FLX", FlexFileOf("Network in upper case", 3));
  dir.Write("net.flx", FlexFileOf("net in lower case", 4));
  Browser browser(dir.Dir(), Terminal::kXterm, {"--radio-on", "--create-on-write"});
  TerminalSession& session = browser.Session();
  ASSERT_TRUE(browser.Shows(4, "File info : CUSTOM~1", kBrowserShown)) << session.Dump();
  EXPECT_EQ(session.Text(4, 8, 8), "CUSTOM~1");
  EXPECT_EQ(session.Text(4, 9, 8), "CUSTOM~2");
  EXPECT_EQ(session.Text(13, 8, 3), "NET");
  EXPECT_EQ(session.Text(13, 9, 7), "NETWORK");

  struct Step {
    Key key;
    const char* shown;  // in the info box's title and on the " Selected: " line
    const char* info;
    int column;
    int row;
    int flexed = 0;                  // Enter follows, and writes this many records
    const char* selected = nullptr;  // when the line shows other than `shown`
  };
  const Step steps[] = {
      {Named(KeyName::kDown), "CUSTOM~2", "The old customer setup", 4, 9, 2},
      {Named(KeyName::kUp), "CUSTOM~1", "The new customer setup", 4, 8, 1},
      {Named(KeyName::kRight), "NET", "net in lower case", 13, 8, 4},
      {Named(KeyName::kDown), "NETWORK", "Network in upper case", 13, 9, 3},
      {Named(KeyName::kEnd), "NETWORK", "Network in upper case", 13, 9},
      {Named(KeyName::kLeft), "CUSTOM~2", "The old customer setup", 4, 9},
      {Char(U'n'), "NET", "net in lower case", 13, 8, 0, "N"},
      {Char(U'e'), "NET", "net in lower case", 13, 8, 0, "NE"},
      {Char(U't'), "NET", "net in lower case", 13, 8, 0, "NET"},
      {Char(U'w'), "NETWORK", "Network in upper case", 13, 9, 3, "NETW"},
      {Named(KeyName::kHome), "CUSTOM~1", "The new customer setup", 4, 8},
      {Char(U'c'), "CUSTOM~1", "The new customer setup", 4, 8, 0, "C"},
      {Char(U'u'), "CUSTOM~1", "The new customer setup", 4, 8, 0, "CU"},
      {Char(U's'), "CUSTOM~1", "The new customer setup", 4, 8, 0, "CUS"},
      {Char(U't'), "CUSTOM~1", "The new customer setup", 4, 8, 0, "CUST"},
      {Char(U'o'), "CUSTOM~1", "The new customer setup", 4, 8, 0, "CUSTO"},
      {Char(U'm'), "CUSTOM~1", "The new customer setup", 4, 8, 0, "CUSTOM"},
      {Char(U'~'), "CUSTOM~1", "The new customer setup", 4, 8, 0, "CUSTOM~"},
      {Char(U'2'), "CUSTOM~2", "The old customer setup", 4, 9, 2, "CUSTOM~2"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(Describe(step.key));
    browser.Press(step.key);
    for (int pass = 0; pass < (step.flexed > 0 ? 2 : 1); ++pass) {
      SCOPED_TRACE(pass == 0 ? "highlighted" : "after flexing");
      EXPECT_TRUE(browser.Shows(4, std::string("File info : ") + step.shown)) << session.Dump();
      EXPECT_TRUE(browser.Highlighted(step.column, step.row)) << session.Dump();
      EXPECT_EQ(session.Text(5, 5, static_cast<int>(std::string_view(step.info).size())),
                step.info);
      // Flexing puts the highlighted name on the line.
      const char* typed = pass == 0 ? step.selected : nullptr;
      const std::string selected = std::string(" Selected: ") + (typed ? typed : step.shown);
      EXPECT_EQ(session.Text(7, 10, static_cast<int>(selected.size()) + 1), selected + " ")
          << session.Dump();
      if (pass == 0 && step.flexed > 0) {
        browser.Press(Named(KeyName::kEnter));
        ASSERT_NO_FATAL_FAILURE(ExpectFlexed(browser, step.flexed));
      }
    }
  }
  EXPECT_EQ(session.Bells(), 0);
  // Every file keeps its own name.
  for (const char* name : {"CUSTOMER_NEW.FLX", "CUSTOMER_OLD.FLX", "NETWORK.FLX", "net.flx"}) {
    EXPECT_TRUE(dir.Has(name)) << name;
  }
  browser.End();
}

// A data directory shared read-only: its files are another user's (or the
// directory may not be written). They are listed, and an info line that
// cannot be written is said so and changes nothing.
TEST(Browser, AReadOnlySharedDirectoryIsListedAndItsInfoLinesStayAsTheyAre) {
  ScratchDirectory dir;
  const std::string text = "$Shared setup\r\n#7/1\r\n11\r\n";
  dir.Write("SHARED.FLX", text);
  dir.Write("OTHER.FLX", "$Another shared one\r\n#8/1\r\n22\r\n");
  SimulatorProcess box(kSimulator, {"--radio-on", "--create-on-write"});
  SessionOptions options = BrowserOptions(box.SlavePath(), dir.Dir());
  namespace fs = std::filesystem;
  const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write |
                             fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dir.Path("SHARED.FLX"), readable);
  fs::permissions(dir.Path("OTHER.FLX"), readable);
  if (::geteuid() == 0) {
    // Root writes everywhere: the program runs as another user, for whom
    // the files are someone else's.
    fs::permissions(dir.Dir(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    fs::permissions(box.SlavePath(), fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::group_read | fs::perms::group_write |
                                         fs::perms::others_read | fs::perms::others_write);
    options.command.insert(options.command.begin(),
                           {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  } else {
    fs::permissions(dir.Dir(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  TerminalSession session(options);
  if (!session.StartError().empty() && options.command.front() == "setpriv") {
    GTEST_SKIP() << session.StartError();
  }
  ASSERT_TRUE(session.WaitForText(4, "File info : OTHER", kBrowserShown)) << session.Dump();
  EXPECT_EQ(session.Text(4, 8, 5), "OTHER");
  EXPECT_EQ(session.Text(13, 8, 6), "SHARED");
  EXPECT_EQ(session.Text(5, 5, 19), "Another shared one ");

  ASSERT_TRUE(session.Type(Named(KeyName::kDown)));
  ASSERT_TRUE(session.WaitForText(4, "File info : SHARED")) << session.Dump();
  ASSERT_TRUE(session.Type(F(4, kAlt)));
  ASSERT_TRUE(session.WaitForText(4, "Info")) << session.Dump();
  ASSERT_TRUE(session.WaitForText(5, "Shared setup")) << session.Dump();
  ASSERT_TRUE(session.TypeText(" for everyone"));
  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(session.WaitForText(11, "Press any key to continue...")) << session.Dump();
  EXPECT_NE(session.RowText(9).find("The info line of SHARED.FLX could not be changed:"),
            std::string::npos)
      << session.Dump();
  EXPECT_NE(session.RowText(10).find("Permission denied"), std::string::npos) << session.Dump();
  ASSERT_TRUE(session.Type(Char(U' ')));
  ASSERT_TRUE(session.WaitForText(4, "File info : SHARED")) << session.Dump();
  EXPECT_EQ(session.Text(5, 5, 13), "Shared setup ");
  EXPECT_EQ(dir.Read("SHARED.FLX"), text);
  EXPECT_FALSE(dir.Has("SHARED.$$$"));

  // Flexing reads the file, and so still works.
  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(session.WaitFor(
      [&] { return session.Dump().find(" (1 Records written to radio)") != std::string::npos; },
      milliseconds(10000)))
      << session.Dump();
  ASSERT_TRUE(session.Type(Char(U' ')));
  ASSERT_TRUE(session.WaitForText(4, "File info : SHARED")) << session.Dump();
  ASSERT_TRUE(session.Type(Named(KeyName::kEscape)));
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
  fs::permissions(dir.Dir(), fs::perms::owner_all);
}

// A Flex-file that is a symbolic link into another directory is listed by the
// link's name, flexed, and its info line goes into the file the link names.
TEST(Browser, ASymlinkedFlexFileIsFlexedAndItsInfoLineGoesIntoItsTarget) {
  ScratchDirectory dir;
  ScratchDirectory store;
  ScratchDirectory work;
  const std::string target = store.Write("shared setup of the workshop.flx",
                                         "$Kept elsewhere\r\n#7/1\r\n11\r\n#8/1\r\n22\r\n");
  std::filesystem::create_symlink(target, dir.Path("Linked.flx"));
  Browser browser(dir.Dir(), Terminal::kXterm, {"--radio-on", "--create-on-write"}, work.Dir());
  TerminalSession& session = browser.Session();
  ASSERT_TRUE(browser.Shows(4, "File info : LINKED", kBrowserShown)) << session.Dump();
  EXPECT_EQ(session.Text(5, 5, 14), "Kept elsewhere");

  browser.Press(F(4, kAlt));
  ASSERT_TRUE(browser.Shows(5, "Kept elsewhere")) << session.Dump();
  session.TypeText(", shared");
  browser.Press(Named(KeyName::kEnter));
  ASSERT_TRUE(browser.Shows(4, "File info : LINKED")) << session.Dump();
  EXPECT_EQ(session.Text(5, 5, 22), "Kept elsewhere, shared");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("Linked.flx")));
  EXPECT_EQ(std::filesystem::read_symlink(dir.Path("Linked.flx")), target);
  EXPECT_EQ(store.Read("shared setup of the workshop.flx"),
            "$Kept elsewhere, shared\r\n#7/1\r\n11\r\n#8/1\r\n22\r\n");

  browser.Press(Named(KeyName::kEnter));
  ASSERT_NO_FATAL_FAILURE(ExpectFlexed(browser, 2));
  ASSERT_TRUE(browser.Shows(4, "File info : LINKED")) << session.Dump();
  browser.End();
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
           dir.Write("R" + std::string(4 - number.size(), '0') + number + ".FLX",
                     "$radio " + number + "\r\n");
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
      ASSERT_TRUE(browser.Shows(7, "Press any key to continue...", kBrowserShown))
          << session.Dump();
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
