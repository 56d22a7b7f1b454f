// The Flash-file download in the real vexoctrl against vexobox-sim: Enter in
// Flash-mode loads the highlighted file into the box at 38400 baud with the
// progress bar on the bottom line, the box's checksum matches, the
// instructions follow, both ends are back at 9600, F6 describes the new
// image and Alt+F5 has the box flash a radio with it.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "support/flash_file.h"
#include "support/pty_pair.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using test_support::FlashFile;
using test_support::ScratchDirectory;

constexpr int kBarRow = 25;
constexpr int kBarFirst = 4;
constexpr int kBarCells = 71;
constexpr int kLightGreen = 10;
constexpr int kLightRed = 12;
constexpr int kBlue = 1;
constexpr int kRed = 4;
constexpr int kBlack = 0;
constexpr int kLightGrey = 7;

// Cells of the bar drawn light green from the left (0..71); -1 when the
// cells are not a light green run and then light red on blue.
int GreenCells(const TerminalSession& session) {
  int green = 0;
  while (green < kBarCells &&
         session.CellAt(kBarFirst + green, kBarRow).ForegroundColour() == kLightGreen) {
    ++green;
  }
  for (int cell = 0; cell < kBarCells; ++cell) {
    const Cell at = session.CellAt(kBarFirst + cell, kBarRow);
    if (at.BackgroundColour() != kBlue) return -1;
    if (cell >= green && at.ForegroundColour() != kLightRed) return -1;
  }
  return green;
}

// The row of the window (columns 3..78 of rows 8..20) that holds text, or 0.
int RowWith(const TerminalSession& session, std::string_view text) {
  for (int row = 8; row <= 20; ++row) {
    if (session.Text(3, row, 76).find(text) != std::string::npos) return row;
  }
  return 0;
}

// What a pty takes from its slave's side while nobody reads the master:
// the most the program can put ahead of the simulated line.
std::size_t PtyCapacity() {
  test_support::PtyPair pty(test_support::kSerialLine);
  if (!pty.Ok()) return 0;
  fcntl(pty.slave(), F_SETFL, fcntl(pty.slave(), F_GETFL) | O_NONBLOCK);
  const std::string block(1024, 'S');
  std::size_t taken = 0;
  for (;;) {
    const ssize_t count = ::write(pty.slave(), block.data(), block.size());
    if (count <= 0) break;
    taken += static_cast<std::size_t>(count);
  }
  return taken;
}

// The speed of the pty's slave as the program left it.
speed_t SlaveSpeed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return B0;
  termios settings{};
  const speed_t speed = ::tcgetattr(fd, &settings) == 0 ? ::cfgetospeed(&settings) : B0;
  ::close(fd);
  return speed;
}

// vexoctrl in Flash-mode on the simulator's line, the data in dir.
SessionOptions FlashModeOptions(const SimulatorProcess& box, const ScratchDirectory& dir) {
  SessionOptions options = BrowserOptions(box.SlavePath(), dir.Dir());
  options.command.push_back("/F");
  return options;
}

void AwaitBrowser(TerminalSession& session) {
  ASSERT_TRUE(session.WaitForText(4, "File info : RADIO300", kBrowserShown)) << session.Dump();
  session.WaitForQuiet(milliseconds(200));
}

void QuitFromBrowser(TerminalSession& session) {
  for (int attempt = 0; attempt < 5 && session.Running(); ++attempt) {
    session.Type(Named(KeyName::kEscape));
    session.WaitForExit(milliseconds(1000));
  }
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
}

TEST(FlashDownloadEndToEnd, EnterDownloadsTheFlashFileAndAltF5FlashesTheRadioWithIt) {
  ScratchDirectory dir;
  // Larger by 4 KB (a second at 38400 baud) than what the pty, the line and
  // the port hold, so that the bar is seen on its way.
  const std::size_t ahead = PtyCapacity() + 4096 + 2000;
  FlashFile file;
  file.Header("Radio software 3.00").ImageOfSize(ahead + 4 * 1024).End();
  dir.Write("RADIO300.HEX", file.Text());
  dir.Write("RADIO300.INF", "Radio software 3.00 for the end-to-end test\r\n");

  SimulatorProcess box(kSimulator, {"--radio-on", "--flash-time=1500"});
  ASSERT_FALSE(box.SlavePath().empty());
  TerminalSession session(FlashModeOptions(box, dir));
  ASSERT_NO_FATAL_FAILURE(AwaitBrowser(session));

  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(session.WaitForText(7, "Downloading Flash-file : RADIO300.HEX")) << session.Dump();
  // While the records go the bar turns light green from the left.
  int last_green = 0;
  bool partly = false;
  bool estimate = false;
  const bool done = session.WaitFor(
      [&] {
        estimate = estimate || RowWith(session, "Loading S Records at 38400 Baud") != 0;
        if (session.Text(75, kBarRow, 4) == "100%") {
          const int green = GreenCells(session);
          EXPECT_GE(green, last_green);
          if (green > 0 && green < kBarCells) partly = true;
          last_green = std::max(last_green, green);
        }
        return RowWith(session, "Press any key to continue...") != 0;
      },
      milliseconds(20000));
  ASSERT_TRUE(done) << session.Dump();
  EXPECT_TRUE(partly);
  session.WaitForQuiet(milliseconds(100));

  EXPECT_TRUE(estimate);
  EXPECT_NE(RowWith(session, "Checksum " + file.ChecksumText()), 0) << session.Dump();
  EXPECT_NE(RowWith(session, "> - Done !"), 0);
  const int code_row =
      RowWith(session, "4190352# on the radio. The flashing will take 43 seconds,");
  ASSERT_NE(code_row, 0) << session.Dump();
  EXPECT_EQ(session.Text(3, code_row - 1, 64),
            "To Flash the radio, simply put the radio in Test-Mode and enter:");
  for (int column = 3; column < 3 + 57; ++column) {
    const Cell cell = session.CellAt(column, code_row);
    EXPECT_EQ(cell.ForegroundColour(), column < 11 ? kRed : kBlack) << column;
    EXPECT_EQ(cell.BackgroundColour(), kLightGrey) << column;
  }
  // The bar is gone: the bottom line is the empty hint line again.
  EXPECT_EQ(session.RowText(kBarRow).find_first_not_of(' '), std::string::npos);

  // Both ends at 9600 again: the PC's side of the line, and a box that
  // answers F6 there with the image it now holds.
  EXPECT_EQ(SlaveSpeed(box.SlavePath()), static_cast<speed_t>(B9600));
  ASSERT_TRUE(session.Type(Char(U'x')));
  ASSERT_TRUE(session.WaitForText(4, "File info : RADIO300")) << session.Dump();
  session.WaitForQuiet(milliseconds(200));
  ASSERT_TRUE(session.Type(F(6)));
  ASSERT_TRUE(session.WaitForText(11, "Press any key to continue...")) << session.Dump();
  EXPECT_EQ(session.Text(7, 7, 23), "Downloaded Code in RAM:");
  EXPECT_EQ(session.Text(7, 8, 19), "Radio software 3.00");
  const std::string size_line =
      "Size " + std::to_string(file.DataBytes()) + " bytes, checksum " + file.ChecksumText();
  EXPECT_EQ(session.Text(7, 9, static_cast<int>(size_line.size())), size_line);
  ASSERT_TRUE(session.Type(Char(U'x')));
  session.WaitForQuiet(milliseconds(200));

  ASSERT_TRUE(session.Type(F(5, kAlt)));
  ASSERT_TRUE(session.WaitForText(6, "ATTENTION !")) << session.Dump();
  ASSERT_TRUE(session.WaitForText(11, " Done ! Press any key to continue...", milliseconds(5000)))
      << session.Dump();
  ASSERT_TRUE(session.Type(Char(U'x')));
  ASSERT_TRUE(session.WaitForText(4, "File info : RADIO300")) << session.Dump();

  ASSERT_NO_FATAL_FAILURE(QuitFromBrowser(session));
}

// Keys typed while the records go are dropped with the load: the
// instructions stay until a key typed once they show.
TEST(FlashDownloadEndToEnd, KeysTypedDuringTheLoadLeaveTheInstructionsShowing) {
  ScratchDirectory dir;
  FlashFile file;
  file.Header("Radio software 3.00").ImageOfSize(12 * 1024).End();
  dir.Write("RADIO300.HEX", file.Text());
  SimulatorProcess box(kSimulator, {"--radio-on"});
  ASSERT_FALSE(box.SlavePath().empty());
  TerminalSession session(FlashModeOptions(box, dir));
  ASSERT_NO_FATAL_FAILURE(AwaitBrowser(session));

  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(
      session.WaitFor([&] { return session.Text(75, kBarRow, 4) == "100%"; }, milliseconds(10000)))
      << session.Dump();
  ASSERT_TRUE(session.Type(Char(U'a')));
  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(session.Type(Char(U' ')));
  ASSERT_TRUE(session.WaitFor([&] { return RowWith(session, "Press any key to continue...") != 0; },
                              milliseconds(20000)))
      << session.Dump();
  session.WaitForQuiet(milliseconds(500));
  EXPECT_NE(RowWith(session, "> - Done !"), 0) << session.Dump();
  EXPECT_NE(RowWith(session, "4190352# on the radio."), 0) << session.Dump();
  EXPECT_NE(RowWith(session, "Press any key to continue..."), 0) << session.Dump();

  ASSERT_TRUE(session.Type(Char(U'x')));
  ASSERT_TRUE(session.WaitForText(4, "File info : RADIO300")) << session.Dump();
  ASSERT_NO_FATAL_FAILURE(QuitFromBrowser(session));
}

}  // namespace
}  // namespace e2e
