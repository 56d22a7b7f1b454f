// Radio flashing in the real vexoctrl against vexobox-sim: the box's notices
// open their message boxes over the file browser and a key brings it back as
// it was; Alt+F5 starts the box's flashing and F6 shows what its RAM holds.

#include <gtest/gtest.h>

#include <chrono>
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
using test_support::ScratchDirectory;

// The box's unasked request comes this long after it starts: time enough for
// the program to bring the link up and show its browser.
constexpr int kNoticeAfterSeconds = 3;

// The request frames, as the box's log holds them.
const Bytes kFlashStart = {0x02, 0x03, 0xEB, 0x13, 0x03, 0xFA, 0x03};
const Bytes kFlashState = {0x02, 0x03, 0xEB, 0x13, 0x09, 0xF0, 0x03};
const Bytes kMonitorOn = {0x02, 0x03, 0xEB, 0x13, 0x04, 0xFD, 0x03};
constexpr std::uint8_t kAck = 0x06;

std::vector<std::string> Rows(const TerminalSession& session) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(session.RowText(row));
  return rows;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// vexoctrl with its browser on a Flex-file, the box played by vexobox-sim
// with these options.
class FlashBrowser : public ::testing::Test {
 protected:
  void Open(std::vector<std::string> box_options) {
    dir_.Write("ALPHA.FLX", "$Alpha radio setup\r\n#1/1\r\nFF\r\n");
    box_options.insert(box_options.begin(), "--radio-on");
    browser_ = std::make_unique<Browser>(dir_.Dir(), Terminal::kXterm, std::move(box_options));
    ASSERT_FALSE(browser_->Box().SlavePath().empty());
    ASSERT_TRUE(Shows(4, "File info : ALPHA", kBrowserShown)) << Session().Dump();
    Session().WaitForQuiet(milliseconds(200));
  }

  TerminalSession& Session() { return browser_->Session(); }
  bool Shows(int row, std::string_view text, milliseconds timeout = kDefaultTimeout) {
    return browser_->Shows(row, text, timeout);
  }

  // Waits until the screen is exactly `rows` again.
  bool BackTo(const std::vector<std::string>& rows) {
    return Session().WaitFor([&] { return Rows(Session()) == rows; });
  }

  void End() { browser_->End(); }

  ScratchDirectory dir_;
  std::unique_ptr<Browser> browser_;
};

TEST_F(FlashBrowser, RequestFromARadioOpensTheInformationBoxOverTheBrowser) {
  ASSERT_NO_FATAL_FAILURE(Open({"--notify-after=" + std::to_string(kNoticeAfterSeconds)}));
  TerminalSession& session = Session();
  const std::vector<std::string> browser = Rows(session);
  const int bells = session.Bells();

  ASSERT_TRUE(Shows(6, "INFORMATION:", milliseconds(kNoticeAfterSeconds * 1000 + 3000)))
      << session.Dump();
  session.WaitForQuiet(milliseconds(100));
  EXPECT_EQ(session.Text(9, 7, 59), " Radio requests Flashing. To Flash the radio you must first");
  EXPECT_EQ(session.Text(9, 8, 56), " download a Flash-file (radio software) to the VEXO-Box.");
  EXPECT_EQ(session.Text(9, 10, 29), " Press any key to continue...");
  EXPECT_EQ(session.Text(37, 4, 7), "Message");
  EXPECT_EQ(session.CellAt(20, 6).ForegroundColour(), 4);
  EXPECT_EQ(session.CellAt(20, 6).BackgroundColour(), 7);
  EXPECT_EQ(session.CellAt(70, 6).BackgroundColour(), 7);
  EXPECT_EQ(session.CellAt(10, 7).ForegroundColour(), 8);
  EXPECT_EQ(session.CellAt(10, 7).BackgroundColour(), 15);
  // Outside the box the browser still shows.
  EXPECT_EQ(session.RowText(24), browser[23]);
  EXPECT_EQ(session.Bells() - bells, 1);

  // The key only closes the box: the browser is back as it was.
  ASSERT_TRUE(session.Type(Char(U'x')));
  EXPECT_TRUE(BackTo(browser)) << Joined(Rows(session)) << "\nwas:\n" << Joined(browser);
  session.WaitForQuiet(milliseconds(200));
  EXPECT_EQ(Rows(session), browser);
  End();
}

TEST_F(FlashBrowser, AltF5StartsTheBoxsFlashingWhichTheAttentionBoxFollows) {
  ASSERT_NO_FATAL_FAILURE(Open({"--flash-code", "--flash-time=1500"}));
  TerminalSession& session = Session();
  const std::vector<std::string> browser = Rows(session);

  ASSERT_TRUE(session.Type(F(5, kAlt)));
  ASSERT_TRUE(Shows(6, "ATTENTION !")) << session.Dump();
  EXPECT_EQ(session.Text(9, 7, 62),
            " Radio is now beeing Flashed with new software from VEXO-Box !");
  EXPECT_EQ(session.CellAt(20, 6).ForegroundColour(), 14);
  EXPECT_EQ(session.CellAt(20, 6).BackgroundColour(), 4);
  ASSERT_TRUE(Shows(11, " Done ! Press any key to continue...")) << session.Dump();
  EXPECT_EQ(session.Text(9, 10, 23), std::string(20, '.') + " OK");

  // Before the flashing was reported nothing of the command was drawn, and
  // the line carried its three frames and the flash command.
  Bytes command = {0x02, 0x01, 0xEC, 0xEF, 0x03, kAck};
  for (const Bytes& part : {kFlashStart, kFlashState, Bytes{kAck}, kMonitorOn, Bytes{'P', '\r'}}) {
    command.insert(command.end(), part.begin(), part.end());
  }
  const Bytes sent = browser_->Box().Logged("pc>box");
  ASSERT_GE(sent.size(), command.size());
  EXPECT_EQ(Hex(Bytes(sent.end() - static_cast<long>(command.size()), sent.end())), Hex(command));
  EXPECT_EQ(Occurrences(sent, kFlashStart), 1) << Hex(sent);

  ASSERT_TRUE(session.Type(Char(U'x')));
  EXPECT_TRUE(BackTo(browser)) << Joined(Rows(session)) << "\nwas:\n" << Joined(browser);
  End();
}

TEST_F(FlashBrowser, F6ShowsTheCodeInTheBoxsRam) {
  ASSERT_NO_FATAL_FAILURE(Open({"--flash-code=Radio software 5.01"}));
  TerminalSession& session = Session();
  const std::vector<std::string> browser = Rows(session);

  ASSERT_TRUE(session.Type(F(6)));
  ASSERT_TRUE(Shows(11, "Press any key to continue...")) << session.Dump();
  EXPECT_NE(session.RowText(5).find("Flash information"), std::string::npos);
  EXPECT_EQ(session.Text(7, 7, 23), "Downloaded Code in RAM:");
  EXPECT_EQ(session.Text(7, 8, 19), "Radio software 5.01");
  EXPECT_EQ(session.CellAt(7, 11).ForegroundColour(), 4);

  ASSERT_TRUE(session.Type(Char(U'x')));
  EXPECT_TRUE(BackTo(browser)) << Joined(Rows(session)) << "\nwas:\n" << Joined(browser);
  End();
}

}  // namespace
}  // namespace e2e
