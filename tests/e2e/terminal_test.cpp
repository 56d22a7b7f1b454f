// The terminal (F3) and the speed selector (F2) of the real vexoctrl against
// vexobox-sim: what is typed reaches the box's monitor and its answers show in
// red, the macro prompt shows its national letters, F2 in the terminal
// switches both ends, and the selector on the browser sends its request and
// sets the PC side even when no box answers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

// The terminal box's inside.
constexpr int kLeft = 3, kTop = 8;

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Open has to come first, as everything else goes through browser_; BrowserShown then makes sure
// that the keys meet the browser. Both are called inside ASSERT_NO_FATAL_FAILURE, because a failed
// ASSERT in a helper leaves only the helper and the test would run on.
class TerminalScreen : public ::testing::Test {
 protected:
  void Open(std::vector<std::string> box_options = {"--radio-on"},
            Terminal terminal = Terminal::kXterm) {
    dir_.Write("ALPHA.FLX", "$Alpha radio setup\r\n#1/1\r\nFF\r\n");
    browser_ = std::make_unique<Browser>(dir_.Dir(), terminal, std::move(box_options));
  }
  void BrowserShown() {
    ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA", kBrowserShown)) << Session().Dump();
  }

  // The reference ends with browser_, so the tests that loop fetch it again after each Open.
  TerminalSession& Session() { return browser_->Session(); }
  // Row `line` of the terminal box's inside, from its first column.
  std::string Line(int line, int length = 76) {
    return Session().Text(kLeft, kTop + line - 1, length);
  }
  // Compares only the beginning of the line, so the blanks after the text need not be given, but a
  // longer line matches too.
  bool LineShows(int line, std::string_view text, milliseconds timeout = kDefaultTimeout) {
    return Session().WaitFor([&] { return Line(line).starts_with(text); }, timeout);
  }
  // One key press per char, for ASCII only: where char is signed, a byte above 0x7F would widen to
  // an invalid code point.
  void TypeText(std::string_view text) {
    for (char character : text) Session().Type(Char(static_cast<char32_t>(character)));
  }

  // Declared before browser_ and so destroyed after it: the directory outlives the session that
  // was given its path.
  test_support::ScratchDirectory dir_;
  std::unique_ptr<Browser> browser_;
};

TEST_F(TerminalScreen, TypedCharactersReachTheMonitorAndItsAnswersAreRed) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(BrowserShown());
  TerminalSession& session = Session();
  ASSERT_TRUE(session.Type(F(3)));
  ASSERT_TRUE(session.WaitFor([&] {
    return session.RowText(7).find("Terminal") != std::string::npos;
  })) << session.Dump();
  EXPECT_EQ(session.RowText(25).substr(0, 16), "No Macro Stored.");

  // The word that wakes the box's monitor, then a monitor command.
  TypeText("FLASH");
  session.Type(Named(KeyName::kEnter));
  // The prompt shows that the monitor is awake; CS typed earlier could arrive before it was ready
  // for a command.
  ASSERT_TRUE(LineShows(2, ">")) << session.Dump();
  TypeText("CS");
  session.Type(Named(KeyName::kEnter));
  ASSERT_TRUE(LineShows(3, "No code in RAM.")) << session.Dump();
  ASSERT_TRUE(LineShows(4, ">")) << session.Dump();
  EXPECT_EQ(Line(1, 5), "FLASH");
  EXPECT_EQ(Line(2, 3), ">CS");
  EXPECT_EQ(session.CellAt(kLeft, kTop).ForegroundColour(), 0);
  // The colour follows the sender and not the line. In row 9, which reads ">CS", the box's prompt
  // in column 3 is red (4) and the typed C in column 4 is black (0).
  EXPECT_EQ(session.CellAt(kLeft, kTop + 1).ForegroundColour(), 4);
  EXPECT_EQ(session.CellAt(kLeft + 1, kTop + 1).ForegroundColour(), 0);
  EXPECT_EQ(session.CellAt(kLeft, kTop + 2).ForegroundColour(), 4);
  EXPECT_EQ(session.CellAt(kLeft, kTop + 2).BackgroundColour(), 7);
  // Enter went as CR alone.
  const Bytes sent = browser_->Box().Logged("pc>box");
  // A single unbroken match also shows that no other byte went out between the two lines.
  EXPECT_EQ(Occurrences(sent, Text("FLASH\rCS\r")), 1) << Hex(sent);
  EXPECT_EQ(Occurrences(sent, Text("\n")), 0);

  session.Type(Named(KeyName::kEscape));
  ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA")) << session.Dump();
  browser_->End();
}

TEST_F(TerminalScreen, TheMacroPromptShowsItsNationalLettersInEveryTerminal) {
  for (Terminal terminal : {Terminal::kXterm, Terminal::kKitty, Terminal::kRxvt, Terminal::kTmux}) {
    SCOPED_TRACE(std::string(TerminalName(terminal)));
    ASSERT_NO_FATAL_FAILURE(Open({"--radio-on"}, terminal));
    ASSERT_NO_FATAL_FAILURE(BrowserShown());
    TerminalSession& session = Session();
    ASSERT_TRUE(session.Type(F(3)));
    ASSERT_TRUE(session.WaitForText(25, "No Macro Stored.")) << session.Dump();
    ASSERT_TRUE(session.Type(F(10, kAlt)));
    ASSERT_TRUE(LineShows(1, "Skriv in en str\u00e4ng som kan \u00e5terkallas med F10:"))
        << session.Dump();
    // "Skriv in en str" is 15 characters long, so the a with diaeresis stands in column 18. Its
    // code page 437 byte, 0x84, is checked as well as the decoded text.
    EXPECT_EQ(session.Cp437Text(kLeft + 15, kTop, 1), "\x84");
    TypeText("AT");
    session.Type(Named(KeyName::kEnter));
    ASSERT_TRUE(session.WaitForText(25, "Macro:AT")) << session.Dump();
    session.Type(F(10));
    ASSERT_TRUE(LineShows(3, "AT")) << session.Dump();
    session.Type(Named(KeyName::kEscape));
    ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA")) << session.Dump();
    browser_->End();
    // Exactly once: the AT typed at the prompt stays on the PC, and only F10 sends it to the box.
    EXPECT_EQ(Occurrences(browser_->Box().Logged("pc>box"), Text("AT")), 1);
    // Open builds the new browser before its assignment destroys the old one, so without the reset
    // two would run side by side for a while.
    browser_.reset();
  }
}

TEST_F(TerminalScreen, F2InTheTerminalSwitchesBothEnds) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(BrowserShown());
  TerminalSession& session = Session();
  ASSERT_TRUE(session.Type(F(3)));
  ASSERT_TRUE(session.WaitForText(25, "No Macro Stored.")) << session.Dump();
  session.Type(F(2));
  ASSERT_TRUE(LineShows(1, "Currend Baudrate: 9600 (9600)")) << session.Dump();
  ASSERT_TRUE(LineShows(2, "New Baudrate ? ")) << session.Dump();
  TypeText("19200");
  session.Type(Named(KeyName::kEnter));
  ASSERT_TRUE(LineShows(3, "Ok!")) << session.Dump();
  session.Type(F(2));
  ASSERT_TRUE(LineShows(4, "Currend Baudrate: 19200 (19200)")) << session.Dump();
  // A rate that is refused must leave both ends at 19200.
  TypeText("12345");
  session.Type(Named(KeyName::kEnter));
  ASSERT_TRUE(LineShows(6, "Failed!")) << session.Dump();
  // The box still answers at 19200: both ends are there.
  session.Type(F(4, kAlt));
  // TRUE because Open starts the box with --radio-on by default.
  ASSERT_TRUE(LineShows(7, "Radio Is On: TRUE")) << session.Dump();
  session.Type(Named(KeyName::kEscape));
  ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA")) << session.Dump();
  browser_->End();
}

TEST_F(TerminalScreen, TheSelectorOnTheBrowserSendsItsRequestAndSetsThePcSide) {
  // `error` marks the box that stays silent: the bring-up then has to be passed with B, and the
  // speed change ends in an error that waits for a key.
  struct Case {
    const char* name;
    std::vector<std::string> box;
    bool error;
  };
  const Case cases[] = {
      {"a box", {"--radio-on"}, false},
      {"no box answering", {"--radio-on", "--silent"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Open(c.box));
    TerminalSession& session = Session();
    if (c.error) {
      ASSERT_TRUE(
          session.WaitForText(3, "Hit Enter to try again, B to bybass test", milliseconds(10000)))
          << session.Dump();
      session.Type(Char(U'b'));
    }
    ASSERT_NO_FATAL_FAILURE(BrowserShown());
    session.Type(F(2));
    ASSERT_TRUE(session.WaitForText(5, "Current Baud: 9600")) << session.Dump();
    // Space steps through the rates and wraps around: from 9600 to 19200, 38400, 9600 and 19200
    // again. Text reads exactly 15 columns, 10 for "New Baud: " and 5 for the rate, so 9600 needs
    // its trailing blank, which also proves that the last digit of 38400 was wiped.
    for (const char* shown : {"19200", "38400", "9600 ", "19200"}) {
      session.Type(Char(U' '));
      ASSERT_TRUE(session.WaitFor([&] {
        return session.Text(10, 6, 15) == std::string("New Baud: ") + shown;
      })) << shown
          << "\n"
          << session.Dump();
    }
    session.Type(Named(KeyName::kEnter));
    if (c.error) {
      ASSERT_TRUE(session.WaitForText(6, "New Baud: 19200    Error: 2")) << session.Dump();
      ASSERT_TRUE(session.WaitForText(8, "Press any key to continue")) << session.Dump();
      session.Type(Char(U'x'));
    }
    ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA")) << session.Dump();
    const Bytes request{0x02, 0x02, 0xEF, 0x01, 0xEE, 0x03};
    // Waits for the log and accepts more than one copy, so a request that is repeated passes too.
    // It must be there in both cases, even when the box gives no answer.
    EXPECT_TRUE(session.WaitFor([&] {
      return Occurrences(browser_->Box().Logged("pc>box"), request) >= 1;
    })) << Hex(browser_->Box().Logged("pc>box"));
    // The terminal's speed change names both rates: the PC side took 19200.
    session.Type(F(3));
    ASSERT_TRUE(session.WaitForText(25, "No Macro Stored.")) << session.Dump();
    session.Type(F(2));
    ASSERT_TRUE(LineShows(1, "Currend Baudrate: 19200 (19200)")) << session.Dump();
    // Enter without a rate ends the question with Failed! whether or not a box answers, so Escape
    // then finds the terminal with no question open.
    session.Type(Named(KeyName::kEnter));
    ASSERT_TRUE(LineShows(3, "Failed!")) << session.Dump();
    session.Type(Named(KeyName::kEscape));
    ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA")) << session.Dump();
    browser_->End();
    browser_.reset();
  }
}

}  // namespace
}  // namespace e2e
