// However the program ends, the technician gets the terminal back as it was:
// the same settings, the main screen with what was on it, the cursor shown,
// the keyboard modes switched off again.

#include <gtest/gtest.h>

#include <csignal>

#include "harness/ui_demo.h"

namespace e2e {
namespace {

// 25 characters long, the length that the check of row 1 cuts out below.
constexpr const char* kPrompt = "prompt before the program";

// ui_demo started from a shell that has written a line on the main screen.
SessionOptions FromShell(Terminal terminal) {
  SessionOptions options = ui_demo::Options(terminal, {"--noclock"});
  // The program's own command is saved before it is replaced, then appended after the script: sh
  // takes its first word as $0 and the rest as $@. Because of exec the program replaces the shell,
  // so the exit status seen later is its own.
  std::vector<std::string> program = options.command;
  options.command = {"/bin/sh", "-c",
                     std::string("printf '") + kPrompt + "\\r\\n'; exec \"$0\" \"$@\""};
  options.command.insert(options.command.end(), program.begin(), program.end());
  return options;
}

// `end` sets off one way of ending in a running session; `status` is the exact text
// ExitStatus::Describe must give once the core flag is cleared.
struct WayOut {
  const char* name;
  std::function<void(TerminalSession&)> end;
  std::string status;
};

TEST(TerminalRestore, EveryWayOutGivesTheTerminalBack) {
  auto key = [](char32_t character) {
    return [character](TerminalSession& s) { s.Type(Char(character)); };
  };
  // The number is captured by value, since the returned function is called long after this lambda
  // has returned.
  auto signal = [](int number) { return [number](TerminalSession& s) { s.Kill(number); }; };
  // The four signals sent from outside must end in exit code 0, so the program has to catch them;
  // the segmentation fault and the abort must still show as deaths by signal 11 and 6, after the
  // terminal has been restored.
  const WayOut ways[] = {
      {"normal end", key(U'0'), "exit code 0"},
      {"ending with a message", key(U'9'), "exit code 0"},
      {"SIGINT", signal(SIGINT), "exit code 0"},
      {"SIGTERM", signal(SIGTERM), "exit code 0"},
      {"SIGHUP", signal(SIGHUP), "exit code 0"},
      {"SIGQUIT", signal(SIGQUIT), "exit code 0"},
      {"SIGSEGV", key(U'8'), "signal 11 (Segmentation fault)"},
      {"abort", key(U'7'), "signal 6 (Aborted)"},
  };
  for (Terminal terminal : {Terminal::kXterm, Terminal::kKitty}) {
    for (const WayOut& way : ways) {
      SCOPED_TRACE(std::string(TerminalName(terminal)) + ", " + way.name);
      TerminalSession session(FromShell(terminal));
      ASSERT_TRUE(ui_demo::Ready(session)) << session.Dump();
      // Without this the later check that the alternate screen is gone would also pass for a
      // program that never entered it.
      ASSERT_TRUE(session.AlternateScreen());
      way.end(session);
      ASSERT_TRUE(session.WaitForExit()) << session.Dump();
      ExitStatus status = *session.Exit();
      // A crash may leave a core file behind; how it ended is what counts.
      status.core_dumped = false;
      EXPECT_EQ(status.Describe(), way.status);
      EXPECT_EQ(session.TermiosDifference(), "");
      EXPECT_FALSE(session.AlternateScreen());
      EXPECT_TRUE(session.Cursor().visible);
      EXPECT_EQ(session.Modes().modify_other_keys, 0);
      // The kitty protocol keeps a separate stack of keyboard modes for the main and the alternate
      // screen, so both have to be empty.
      EXPECT_EQ(session.KittyStackDepth(true), 0U);
      EXPECT_EQ(session.KittyStackDepth(false), 0U);
      // Empty stacks alone would not show that the modes were ever switched on; the second request
      // has to be the push.
      if (terminal == Terminal::kKitty) {
        ASSERT_GE(session.KittyRequests().size(), 2U);
        EXPECT_EQ(session.KittyRequests()[1].Describe(), "push 27 (alternate screen)");
      }
      EXPECT_EQ(session.RowText(1).substr(0, 25), kPrompt) << session.Dump();
      // The prompt ended with CR LF, so a message printed after the return to the main screen
      // lands in row 2, right under it.
      if (std::string_view(way.name) == "ending with a message") {
        EXPECT_EQ(session.RowText(2).substr(0, 29), "ui_demo ended with a message.")
            << session.Dump();
      }
    }
  }
}

TEST(TerminalRestore, TooSmallATerminalShowsWhyAndTheScreenComesBack) {
  SessionOptions options = ui_demo::Options(Terminal::kXterm, {"--noclock"});
  options.columns = 70;
  options.rows = 20;
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(1, "The window is 70 x 20; vexoctrl needs at least 80 x 25."))
      << session.Dump();
  // Exactly the minimum, which has to be enough.
  session.Resize(80, 25);
  ASSERT_TRUE(ui_demo::Ready(session)) << session.Dump();
  // 0xC9 is the upper left corner of a double frame in code page 437: the box has been drawn, not
  // just the message removed.
  EXPECT_EQ(session.CellAt(3, 6).cp437, 0xC9);

  // Wide enough but one row short (24 against 25): a single dimension below the minimum brings the
  // message back.
  session.Resize(100, 24);
  ASSERT_TRUE(session.WaitForText(1, "The window is 100 x 24;")) << session.Dump();
  session.Resize(100, 30);
  ASSERT_TRUE(ui_demo::Ready(session)) << session.Dump();
  EXPECT_EQ(session.CellAt(3, 6).cp437, 0xC9);
  ASSERT_TRUE(session.Type(Char(U'0')));
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.TermiosDifference(), "");
}

// In a window larger than 80 x 25 everything beyond the screen is black,
// in every colour depth, from the start and after the window grows; never
// the terminal's own background.
TEST(TerminalRestore, ALargerWindowIsBlackAroundTheScreen) {
  struct Case {
    const char* colours;  // VEXO_COLOURS
    int columns, rows;    // at the start
    int grown_columns, grown_rows;
  };
  // The second case starts with just one column and one row beyond the screen. The third starts at
  // exactly 80 x 25, where there is nothing to check yet, so it tests only the growth.
  const Case cases[] = {
      {"24", 100, 30, 120, 40},
      {"256", 81, 26, 100, 30},
      {"16", 80, 25, 132, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("colours ") + c.colours);
    SessionOptions options = ui_demo::Options(Terminal::kXterm, {"--noclock"});
    options.environment["VEXO_COLOURS"] = c.colours;
    options.columns = c.columns;
    options.rows = c.rows;
    TerminalSession session(options);
    ASSERT_TRUE(ui_demo::Ready(session)) << session.Dump();
    // Stops at the first wrong cell, so that a failure gives one message and not thousands.
    auto black_beyond = [&](int columns, int rows) {
      for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
          if (column <= 80 && row <= 25) continue;
          const Cell cell = session.CellAt(column, row);
          // The flag is checked besides the colour, because a terminal whose own background is
          // black would otherwise pass.
          if (cell.default_background || !(cell.background == Rgb{})) {
            ADD_FAILURE() << "column " << column << ", row " << row << ": " << cell.background
                          << (cell.default_background ? " (the terminal's own)" : "");
            return false;
          }
        }
      }
      return true;
    };
    EXPECT_TRUE(black_beyond(c.columns, c.rows));
    session.Resize(c.grown_columns, c.grown_rows);
    // The new area is plain black and offers no text to wait for, so the redraw counts as done
    // when the output falls silent.
    ASSERT_TRUE(session.WaitForQuiet(milliseconds(200)));
    EXPECT_TRUE(black_beyond(c.grown_columns, c.grown_rows));
    // The corner is still at column 3, row 6: the screen stays at the upper left of a larger
    // window.
    EXPECT_EQ(session.CellAt(3, 6).cp437, 0xC9);
    ASSERT_TRUE(session.Type(Char(U'0')));
    ASSERT_TRUE(session.WaitForExit());
  }
}

}  // namespace
}  // namespace e2e
