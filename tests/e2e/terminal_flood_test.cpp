// A flood of text from the box into the terminal (F3), read back through
// libvterm: however the screen gets there (the terminal's left and right
// margins where it reports mode 69, whole rows where it does not), the
// window shows the last lines of the flood inside its frame, the frame and
// everything around the window stay as they were, and the margins are gone
// once the terminal closes.

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "harness/programs.h"
#include "harness/terminal_session.h"
#include "support/escaped_bytes.h"
#include "support/pty_pair.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

// The terminal box's inside: columns 3..78, rows 8..20.
constexpr int kLeft = 3, kRight = 78, kTop = 8, kBottom = 20;

struct ShownCell {
  char32_t code_point = U' ';
  int foreground = -1;
  int background = -1;
  friend bool operator==(const ShownCell&, const ShownCell&) = default;
};

ShownCell Shown(const TerminalSession& session, int column, int row) {
  const Cell cell = session.CellAt(column, row);
  return {cell.code_point == 0 ? U' ' : cell.code_point, cell.ForegroundColour(),
          cell.BackgroundColour()};
}

bool InWindow(int column, int row) {
  return column >= kLeft && column <= kRight && row >= kTop && row <= kBottom;
}

std::vector<std::string> FloodLines(int count) {
  std::vector<std::string> lines;
  for (int line = 0; line < count; ++line) {
    char text[80];
    std::snprintf(text, sizeof text, "%05d The quick brown fox jumps over the lazy dog %d", line,
                  line * 7919 % 100000);
    lines.emplace_back(text);
  }
  return lines;
}

// Writes everything to the far end of the line in pieces of 64 bytes, a
// piece every few milliseconds as a USB adapter hands them over: the window
// scrolls a few lines a frame.
void SendToProgram(int master, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t piece = std::min<std::size_t>(64, bytes.size() - at);
    const ssize_t written = ::write(master, bytes.data() + at, piece);
    if (written > 0) at += static_cast<std::size_t>(written);
    pollfd none{-1, 0, 0};
    ::poll(&none, 1, 6);
  }
}

struct FloodCase {
  const char* name;
  bool reports_modes;
};

class TerminalFlood : public ::testing::TestWithParam<FloodCase> {};

TEST_P(TerminalFlood, TheWindowShowsTheLastLinesInsideItsUntouchedFrame) {
  test_support::ScratchDirectory dir;
  dir.Write("ALPHA.FLX", "$Alpha radio setup\r\n#1/1\r\nFF\r\n");
  test_support::PtyPair line(test_support::kSerialLine);
  ASSERT_TRUE(line.Ok()) << line.Error();
  SessionOptions options;
  options.command = {kVexoctrl, "/P=" + line.SlavePath(), "/D=" + dir.Dir(), "/N"};
  options.reports_modes = GetParam().reports_modes;
  TerminalSession session(options);
  // No box answers on this line: past the bring-up to the browser.
  ASSERT_TRUE(
      session.WaitForText(3, "Hit Enter to try again, B to bybass test", milliseconds(10000)))
      << session.Dump();
  session.Type(Char(U'b'));
  ASSERT_TRUE(session.WaitForText(4, "File info : ALPHA", milliseconds(5000))) << session.Dump();
  session.WaitForQuiet(milliseconds(200));
  std::vector<ShownCell> browser;
  for (int row = 1; row <= session.Rows(); ++row) {
    for (int column = 1; column <= session.Columns(); ++column) {
      browser.push_back(Shown(session, column, row));
    }
  }

  session.Type(F(3));
  ASSERT_TRUE(session.WaitForText(25, "No Macro Stored.")) << session.Dump();
  session.WaitForQuiet(milliseconds(200));
  std::vector<ShownCell> before;
  for (int row = 1; row <= session.Rows(); ++row) {
    for (int column = 1; column <= session.Columns(); ++column) {
      before.push_back(Shown(session, column, row));
    }
  }
  const std::size_t mark = session.Output().size();

  const std::vector<std::string> lines = FloodLines(120);
  std::string flood;
  for (const std::string& text : lines) flood += text + "\r\n";
  flood += "END OF FLOOD";
  SendToProgram(line.master(), flood);
  ASSERT_TRUE(session.WaitFor([&] { return session.Text(kLeft, kBottom, 12) == "END OF FLOOD"; },
                              milliseconds(20000)))
      << session.Dump();
  session.WaitForQuiet(milliseconds(200));

  // The last lines of the flood, the end line at the bottom, in red on grey.
  for (int row = kTop; row < kBottom; ++row) {
    const std::string& text = lines[lines.size() - static_cast<std::size_t>(kBottom - row)];
    EXPECT_EQ(session.Text(kLeft, row, kRight - kLeft + 1),
              text + std::string(static_cast<std::size_t>(kRight - kLeft + 1) - text.size(), ' '))
        << "row " << row << "\n"
        << session.Dump();
  }
  for (int row = kTop; row <= kBottom; ++row) {
    for (int column = kLeft; column <= kRight; ++column) {
      ASSERT_EQ(Shown(session, column, row).background, 7) << column << "," << row;
      if (session.CellAt(column, row).code_point != U' ') {
        ASSERT_EQ(Shown(session, column, row).foreground, 4) << column << "," << row;
      }
    }
  }
  // The frame, the rest of the screen and its colours as they were.
  for (int row = 1; row <= session.Rows(); ++row) {
    for (int column = 1; column <= session.Columns(); ++column) {
      if (InWindow(column, row)) continue;
      ASSERT_EQ(Shown(session, column, row),
                before[static_cast<std::size_t>((row - 1) * session.Columns() + column - 1)])
          << "column " << column << " row " << row << "\n"
          << session.Dump();
    }
  }
  const std::string_view sent = session.OutputSince(mark);
  // The terminal scrolled the window: far fewer bytes than the screen
  // rewritten for each line.
  EXPECT_LT(sent.size(), 2 * flood.size());
  EXPECT_EQ(sent.find("\x1b[?69h") != std::string_view::npos, GetParam().reports_modes)
      << test_support::EscapedBytes(std::string(sent.substr(0, 600)));

  // Closed: the browser as it was, and no margins left behind.
  const std::size_t closing = session.Output().size();
  session.Type(Named(KeyName::kEscape));
  ASSERT_TRUE(session.WaitFor([&] {
    return session.RowText(7).find("Terminal") == std::string::npos;
  })) << session.Dump();
  session.WaitForQuiet(milliseconds(200));
  for (int row = 1; row <= session.Rows(); ++row) {
    for (int column = 1; column <= session.Columns(); ++column) {
      ASSERT_EQ(Shown(session, column, row),
                browser[static_cast<std::size_t>((row - 1) * session.Columns() + column - 1)])
          << "column " << column << " row " << row << "\n"
          << session.Dump();
    }
  }
  const std::string all = session.Output();
  const std::size_t last_set = all.rfind("\x1b[?69h");
  if (last_set != std::string::npos) {
    EXPECT_NE(all.find("\x1b[?69l", last_set), std::string::npos);
  }
  const std::size_t last_region = all.rfind("\x1b[8;");
  EXPECT_TRUE(last_region == std::string::npos ||
              all.find("\x1b[r", last_region) != std::string::npos);
  EXPECT_GT(all.size(), closing);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalFlood,
                         ::testing::Values(FloodCase{"LeftAndRightMargins", true},
                                           FloodCase{"WholeRows", false}),
                         [](const ::testing::TestParamInfo<FloodCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace e2e
