// Remote radio control in the real vexoctrl against vexobox-sim: Alt+F7 on
// the browser mirrors the simulated radio's display, the keys typed reach the
// radio as its keys, the flip shows in its colours, and a box that falls
// silent gets its clean-up requests while one that fails at the start gets
// none.

#include <gtest/gtest.h>

#include <algorithm>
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

// The request frames as the box's log holds them.
Bytes Frame(const Bytes& content) {
  Bytes frame{0x02, static_cast<std::uint8_t>(content.size())};
  std::uint8_t checksum = 0x02 ^ frame[1];
  for (std::uint8_t byte : content) {
    frame.push_back(byte);
    checksum ^= byte;
  }
  frame.push_back(checksum);
  frame.push_back(0x03);
  return frame;
}

const Bytes kRemoteStart = Frame({0xEB, 0x18});
const Bytes kRemoteSetUp = Frame({0xEB, 0x17, 0x01});
const Bytes kDisplayEnd = Frame({0xEB, 0x15, 0x00});

constexpr int kDisplayLeft = 32, kDisplayLine1 = 7, kDisplayLine2 = 8;
const std::string kLost = "VEXO doesn't respond, check connections";

class RemoteControl : public ::testing::Test {
 protected:
  void Open(std::vector<std::string> box_options) {
    dir_.Write("ALPHA.FLX", "$Alpha radio setup\r\n#1/1\r\nFF\r\n");
    box_options.insert(box_options.begin(), "--radio-on");
    browser_ = std::make_unique<Browser>(dir_.Dir(), Terminal::kXterm, std::move(box_options));
    ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA", kBrowserShown)) << Session().Dump();
  }

  TerminalSession& Session() { return browser_->Session(); }
  std::string DisplayLine(int line) {
    return Session().Text(kDisplayLeft, line == 1 ? kDisplayLine1 : kDisplayLine2, 12);
  }
  bool DisplayShows(int line, std::string_view text) {
    const std::string padded = std::string(text) + std::string(12 - text.size(), ' ');
    return Session().WaitFor([&] { return DisplayLine(line) == padded; });
  }

  test_support::ScratchDirectory dir_;
  std::unique_ptr<Browser> browser_;
};

TEST_F(RemoteControl, AltF7MirrorsTheDisplayAndSendsTheKeysTyped) {
  ASSERT_NO_FATAL_FAILURE(Open({}));
  TerminalSession& session = Session();
  ASSERT_TRUE(session.Type(F(7, kAlt)));
  ASSERT_TRUE(DisplayShows(1, "SARVEL")) << session.Dump();
  EXPECT_NE(session.RowText(5).find("Remote Radio Control"), std::string::npos);
  const Cell display = session.CellAt(kDisplayLeft, kDisplayLine1);
  EXPECT_EQ(display.ForegroundColour(), 1);
  EXPECT_EQ(display.BackgroundColour(), 7);

  session.Type(Char(U'5'));
  ASSERT_TRUE(DisplayShows(2, "5")) << session.Dump();
  session.Type(Named(KeyName::kEnter));
  ASSERT_TRUE(DisplayShows(2, "5#")) << session.Dump();
  session.Type(Char(U's'));
  ASSERT_TRUE(DisplayShows(1, "Calling")) << session.Dump();
  const Bytes sent = browser_->Box().Logged("pc>box");
  EXPECT_EQ(Occurrences(sent, Frame({0x3A, 0x35})), 1) << Hex(sent);
  EXPECT_EQ(Occurrences(sent, Frame({0x3A, 0x23})), 1);
  EXPECT_EQ(Occurrences(sent, Frame({0x3A, 0x14})), 1);
  // Opened flip, SIM card in: both in black on yellow.
  EXPECT_EQ(session.Text(33, 12, 6), "Open  ");
  EXPECT_EQ(session.Text(33, 13, 3), "Yes");
  EXPECT_EQ(session.CellAt(33, 13).BackgroundColour(), 14);

  session.Type(Named(KeyName::kEscape));
  ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA")) << session.Dump();
  EXPECT_EQ(Occurrences(browser_->Box().Logged("pc>box"), kDisplayEnd), 0);
  browser_->End();
}

TEST_F(RemoteControl, AClosedFlipShowsInBlackOnYellow) {
  ASSERT_NO_FATAL_FAILURE(Open({"--flip-closed"}));
  TerminalSession& session = Session();
  ASSERT_TRUE(session.Type(F(7, kAlt)));
  ASSERT_TRUE(session.WaitForText(12, "Closed")) << session.Dump();
  for (int column = 33; column < 39; ++column) {
    EXPECT_EQ(session.CellAt(column, 12).ForegroundColour(), 0);
    EXPECT_EQ(session.CellAt(column, 12).BackgroundColour(), 14);
  }
  EXPECT_EQ(session.Text(33, 12, 6), "Closed");
  session.Type(Named(KeyName::kEscape));
  ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA")) << session.Dump();
  browser_->End();
}

TEST_F(RemoteControl, ABoxThatFallsSilentGetsTheCleanUpAndOneThatFailsAtTheStartDoesNot) {
  struct Case {
    const char* name;
    std::string option;
    int display_ends;  // EB 15 00 in the log
    int set_ups;       // EB 17 01 in the log
  };
  const Case cases[] = {
      // Sent twice each, unanswered; the set-up once before as well.
      {"silent after three display answers", "--silent-after-display=3", 2, 3},
      {"EB 18 refused", "--refuse=EB18", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Open({c.option}));
    TerminalSession& session = Session();
    ASSERT_TRUE(session.Type(F(7, kAlt)));
    ASSERT_TRUE(session.WaitForText(6, kLost, milliseconds(8000))) << session.Dump();
    EXPECT_EQ(session.CellAt(19, 6).ForegroundColour(), 4);
    ASSERT_TRUE(session.WaitForText(9, "Press any key to continue")) << session.Dump();
    // The clean-up goes before the key wait; a request too many would show
    // in the quiet after it.
    session.WaitFor(
        [&] { return Occurrences(browser_->Box().Logged("pc>box"), kRemoteSetUp) >= c.set_ups; },
        milliseconds(5000));
    session.WaitForExit(milliseconds(500));
    const Bytes sent = browser_->Box().Logged("pc>box");
    EXPECT_EQ(Occurrences(sent, kDisplayEnd), c.display_ends) << Hex(sent);
    EXPECT_EQ(Occurrences(sent, kRemoteSetUp), c.set_ups);
    EXPECT_GE(Occurrences(sent, kRemoteStart), 1);
    if (c.display_ends > 0) {
      // The clean-up follows the last display query.
      const Bytes query = Frame({0xEB, 0x15, 0x01});
      const auto last_query = std::find_end(sent.begin(), sent.end(), query.begin(), query.end());
      const auto first_end =
          std::search(sent.begin(), sent.end(), kDisplayEnd.begin(), kDisplayEnd.end());
      EXPECT_LT(last_query, first_end);
    }
    session.Type(Char(U'x'));
    ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA")) << session.Dump();
    browser_->End();
    browser_.reset();
  }
}

TEST_F(RemoteControl, AltF6OnTheBrowserTriggersTestModeWithTheFlagSetOnlyForIt) {
  const std::string sample_radio = std::string(VEXO_SOURCE_DIR) + "/data/sim/sample_radio.flx";
  ASSERT_NO_FATAL_FAILURE(Open({"--eeprom=" + sample_radio}));
  TerminalSession& session = Session();
  ASSERT_TRUE(session.Type(F(6, kAlt)));
  // Element 13 holds 02 00: the flag (10h) goes into its first byte, the
  // trigger follows, the first byte goes back.
  const Bytes with_flag = Frame({0xD8, 13, 0x00, 0x01, 0x12, 0x00});
  const Bytes trigger = Frame({0xEE});
  const Bytes restored = Frame({0xD8, 13, 0x00, 0x01, 0x02, 0x00});
  ASSERT_TRUE(
      session.WaitFor([&] { return Occurrences(browser_->Box().Logged("pc>box"), restored) == 1; },
                      milliseconds(5000)))
      << Hex(browser_->Box().Logged("pc>box"));
  const Bytes sent = browser_->Box().Logged("pc>box");
  const auto at = [&](const Bytes& frame) {
    return std::search(sent.begin(), sent.end(), frame.begin(), frame.end());
  };
  EXPECT_LT(at(with_flag), at(trigger));
  EXPECT_LT(at(trigger), at(restored));
  EXPECT_EQ(Occurrences(sent, trigger), 1);
  // Nothing shows: the browser is as it was.
  ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA")) << session.Dump();
  browser_->End();
}

}  // namespace
}  // namespace e2e
