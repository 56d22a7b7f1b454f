// The harness itself, against small shell scripts: what they print must read
// back from libvterm, what is typed must reach them, and what they leave
// behind in the pty must be seen.

#include <gtest/gtest.h>

#include <csignal>

#include "harness/output_check.h"
#include "harness/terminal_session.h"

namespace e2e {
namespace {

// The TerminalSession tests run short /bin/sh scripts, each in a fresh session, wait for text, a
// state or the exit, and then compare the emulated screen, the raw bytes, the terminal's replies
// or the pty settings with literal values. Where a test types or resizes, it first waits for text
// that the script prints once it is set up, so the input can't arrive too early. The tables start
// one session per case and name the case through SCOPED_TRACE. The last test passes byte strings
// straight to StrayControls and CsiSequences, with no pty involved.
SessionOptions Shell(std::string script, Terminal terminal = Terminal::kXterm) {
  SessionOptions options;
  options.command = {"/bin/sh", "-c", std::move(script)};
  options.terminal = terminal;
  return options;
}

// The bytes the script got, printed by od as hex on a line of their own after "got:".
constexpr const char* kEchoInput =
    "stty raw -echo; printf 'ready\\r\\n'; bytes=$(dd bs=1 count=%d 2>/dev/null | od -An -tx1 | tr -d '\\n');"
    " printf 'got:%%s\\r\\n' \"$bytes\"";

// Fills in how many bytes dd reads, one at a time, before the script goes on; a count above what
// is typed leaves it blocked until the caller's wait times out. The doubled %% comes out as the
// single % that the shell's own printf needs. Raw mode is set before "ready" appears, so a caller
// that waits for that text has its keys delivered unbuffered, untranslated and without echo.
std::string EchoInputScript(int count) {
  char script[256];
  std::snprintf(script, sizeof script, kEchoInput, count);
  return script;
}

TEST(TerminalSession, ReadsBackTextColoursAndCodePage437) {
  TerminalSession session(
      Shell("printf '\\033[31mred\\033[0m \\033[38;2;10;20;30;48;2;200;100;50mrgb\\033[0m\\r\\n'"
            "; printf '\\342\\225\\224\\342\\225\\220\\342\\225\\227 \\033[1;44;93mX\\033[0m'"));
  ASSERT_TRUE(session.Started()) << session.StartError();
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");

  // ANSI and text colours swap the red and blue bits: SGR 31 is palette index 1, which reads back
  // as text colour 4.
  Cell red = session.CellAt(1, 1);
  EXPECT_EQ(red.code_point, U'r');
  EXPECT_EQ(red.foreground_index, 1);
  EXPECT_EQ(red.ForegroundColour(), 4) << "ANSI red is text colour 4";
  EXPECT_TRUE(red.default_background);

  // "red" and the space fill columns 1 to 4, so the direct-colour text starts at column 5.
  Cell direct = session.CellAt(5, 1);
  EXPECT_EQ(direct.foreground, (Rgb{10, 20, 30}));
  EXPECT_EQ(direct.background, (Rgb{200, 100, 50}));
  EXPECT_EQ(direct.foreground_index, -1);
  EXPECT_EQ(direct.ForegroundColour(), -1);

  EXPECT_EQ(session.RowText(1).substr(0, 8), "red rgb ");
  // The octal escapes are the UTF-8 for a double-line corner, bar and corner: three cells on
  // screen, and one code page 437 byte each.
  EXPECT_EQ(session.Cp437Text(1, 2, 3), "\xC9\xCD\xBB");
  // SGR 93 is ANSI bright yellow (index 11), text colour 14; SGR 44 is ANSI blue (index 4), text
  // colour 1.
  Cell bright = session.CellAt(5, 2);
  EXPECT_EQ(bright.ForegroundColour(), 14);
  EXPECT_EQ(bright.BackgroundColour(), 1);
  EXPECT_TRUE(bright.bold);
}

// Each `read line` holds the script still, so the cursor and screen can be checked between its
// steps; without them it would have left the alternate screen before the checks ran.
TEST(TerminalSession, FollowsAlternateScreenAndCursor) {
  TerminalSession session(Shell(
      "printf 'main screen'; printf '\\033[?1049h\\033[?25l\\033[4 q\\033[5;10Halt'; read line;"
      " printf '\\033[6 q'; read line; printf '\\033[?25h\\033[2 q\\033[?1049l'"));
  ASSERT_TRUE(session.WaitForText(5, "alt")) << session.Dump();
  EXPECT_TRUE(session.AlternateScreen());
  CursorState cursor = session.Cursor();
  EXPECT_FALSE(cursor.visible);
  EXPECT_EQ(cursor.shape, CursorShape::kUnderline);
  // The text starts at column 10 of row 5 and its three letters fill 10 to 12, leaving the cursor
  // at 13.
  EXPECT_EQ(cursor.column, 13);
  EXPECT_EQ(cursor.row, 5);
  EXPECT_EQ(session.RowText(1).find("main screen"), std::string::npos);

  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  // Seeing the bar shape proves that the first Enter was consumed before the second is typed.
  ASSERT_TRUE(session.WaitFor([&] { return session.Cursor().shape == CursorShape::kBar; }));
  ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_FALSE(session.AlternateScreen());
  EXPECT_TRUE(session.Cursor().visible);
  EXPECT_EQ(session.Cursor().shape, CursorShape::kBlock);
  EXPECT_EQ(session.RowText(1).substr(0, 11), "main screen") << session.Dump();
}

TEST(TerminalSession, AnswersDeviceAttributesAndTheKittyQueryInOrder) {
  struct Case {
    Terminal terminal;
    std::string replies;
    std::string received;
  };
  const Case cases[] = {
      {Terminal::kXterm, "\x1b[?1;2c", "1b 5b 3f 31 3b 32 63"},
      {Terminal::kKitty, "\x1b[?0u\x1b[?1;2c", "1b 5b 3f 30 75 1b 5b 3f 31 3b 32 63"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TerminalName(c.terminal));
    // The script reads exactly as many bytes as the expected answer has: 7 for xterm, 5 + 7 = 12
    // for kitty. A missing answer leaves dd blocked and fails the wait for exit. Both counts stay
    // below the 16 bytes od puts on a line.
    int count = static_cast<int>(c.replies.size());
    TerminalSession asked(Shell(
        "stty raw -echo; printf '\\033[?u\\033[c'; bytes=$(dd bs=1 count=" + std::to_string(count) +
            " 2>/dev/null | od -An -tx1 | tr -d '\\n'); printf 'got:%s\\r\\n' \"$bytes\"",
        c.terminal));
    ASSERT_TRUE(asked.WaitForExit()) << asked.Dump();
    EXPECT_EQ(asked.Replies(), c.replies);
    EXPECT_NE(asked.RowText(1).find("got: " + c.received), std::string::npos) << asked.Dump();
  }
}

// The dd counts match the replies, 6 bytes for flags 11 and 5 for flags 0, so each answer is
// consumed before the script switches screens. The final set changes the entry already on the
// alternate stack instead of adding one, which is why a single pop leaves that stack empty.
TEST(TerminalSession, KeepsKittyFlagStacksPerScreen) {
  TerminalSession session(Shell(
      "stty raw -echo; printf '\\033[?1049h\\033[>11u\\033[?u'; dd bs=1 count=6 >/dev/null 2>&1;"
      " printf '\\033[?1049l\\033[?u'; dd bs=1 count=5 >/dev/null 2>&1;"
      " printf '\\033[?1049h\\033[=1;2u\\033[<u\\033[?1049l'",
      Terminal::kKitty));
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  // Flags pushed on the alternate screen are not in force on the main one.
  EXPECT_EQ(session.Replies(), "\x1b[?11u\x1b[?0u");
  std::vector<std::string> requests;
  for (const KittyRequest& request : session.KittyRequests())
    requests.push_back(request.Describe());
  EXPECT_EQ(requests,
            (std::vector<std::string>{"push 11 (alternate screen)", "query (alternate screen)",
                                      "query (main screen)", "set 1 (alternate screen)",
                                      "pop 1 (alternate screen)"}));
  EXPECT_EQ(session.KittyStackDepth(true), 0U);
  EXPECT_EQ(session.KittyStackDepth(false), 0U);
}

TEST(TerminalSession, TypedKeysReachTheProgramInTheModesItSet) {
  struct Case {
    std::string setup;  // printed before the keys are typed
    Terminal terminal;
    Key key;
    std::string received;
  };
  // The same key must encode differently once the setup has changed a mode: Up turns from CSI A
  // into SS3 A with application cursor keys, and Escape from a bare 1Bh into CSI 27 u with kitty
  // flag 1. In the Ctrl+Enter case, 5 is 1 plus the Ctrl bit 4, and 13 is Enter's code.
  const Case cases[] = {
      {"", Terminal::kXterm, F(1), "1b 4f 50"},
      {"", Terminal::kXterm, Named(KeyName::kUp), "1b 5b 41"},
      {"\\033[?1h", Terminal::kXterm, Named(KeyName::kUp), "1b 4f 41"},
      {"\\033[>4;2m", Terminal::kXterm, Named(KeyName::kEnter, kCtrl),
       "1b 5b 32 37 3b 35 3b 31 33 7e"},
      {"\\033[>1u", Terminal::kKitty, Named(KeyName::kEscape), "1b 5b 32 37 75"},
      {"", Terminal::kKitty, Named(KeyName::kEscape), "1b"},
  };
  for (const Case& c : cases) {
    auto expected_bytes = EncodeKey(c.terminal, c.key, {});
    SCOPED_TRACE(std::string(TerminalName(c.terminal)) + " " + Describe(c.key) + " after '" +
                 c.setup + "'");
    // Each byte takes two hex digits and a separating space, except that the last has no space:
    // "1b 4f 50" is 8 characters, and (8 + 1) / 3 gives 3 bytes.
    int count = static_cast<int>((c.received.size() + 1) / 3);
    TerminalSession session(
        Shell("printf '" + c.setup + "'; " + EchoInputScript(count), c.terminal));
    // The setup sequence precedes "ready" in the output, so by now the emulator has taken in the
    // modes that Type() encodes for.
    ASSERT_TRUE(session.WaitForText(1, "ready")) << session.Dump();
    ASSERT_TRUE(session.Type(c.key));
    ASSERT_TRUE(session.WaitForExit()) << session.Dump();
    EXPECT_NE(session.RowText(2).find("got: " + c.received), std::string::npos) << session.Dump();
  }
}

TEST(TerminalSession, ResizesTheWindowWithSigwinch) {
  // The sleep runs in the background because a shell puts off a trap until its foreground command
  // ends, whereas `wait` is interrupted by the signal at once.
  TerminalSession session(
      Shell("trap 'stty size; exit 0' WINCH; printf 'ready\\r\\n'; sleep 10 & wait"));
  // The trap is in place before "ready" is printed; a SIGWINCH sent earlier would be ignored by
  // default and the script would not report the size.
  ASSERT_TRUE(session.WaitForText(1, "ready"));
  session.Resize(100, 30);
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Columns(), 100);
  EXPECT_EQ(session.Rows(), 30);
  // stty prints rows before columns, the reverse of Resize()'s arguments.
  EXPECT_NE(session.RowText(2).find("30 100"), std::string::npos) << session.Dump();
}

TEST(TerminalSession, TellsWhetherThePtySettingsWereGivenBack) {
  struct Case {
    std::string script;
    bool restored;
  };
  // The settings are compared after the shell has gone, so the second case passes only because the
  // script itself puts back what `stty -g` saved.
  const Case cases[] = {
      {"printf x", true},
      {"saved=$(stty -g); stty raw -echo; printf x; stty \"$saved\"", true},
      {"stty raw -echo; printf x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TerminalSession session(Shell(c.script));
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.TermiosDifference().empty(), c.restored) << session.TermiosDifference();
  }
}

TEST(TerminalSession, ReportsHowTheProgramEnded) {
  struct Case {
    std::string script;
    std::string status;
  };
  const Case cases[] = {
      {"exit 3", "exit code 3"},
      {"kill -TERM $$", "signal 15 (Terminated)"},
      {"printf '\\007'; kill -KILL $$", "signal 9 (Killed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TerminalSession session(Shell(c.script));
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.Exit()->Describe(), c.status);
  }
  // A failed exec is reported through StartError() rather than as an exit status.
  SessionOptions missing_program;
  missing_program.command = {"/nonexistent/program"};
  TerminalSession missing(missing_program);
  EXPECT_NE(missing.StartError().find("No such file"), std::string::npos) << missing.StartError();
}

TEST(TerminalSession, KeepsEveryRawByteAndCountsBells) {
  TerminalSession session(Shell("printf 'a\\007b\\033[1mc'"));
  ASSERT_TRUE(session.WaitForExit());
  EXPECT_EQ(session.Output(), "a\ab\x1b[1mc");
  // The letter, the bell and the second letter are offsets 0 to 2, so mark 3 begins exactly at the
  // escape sequence.
  EXPECT_EQ(session.OutputSince(3), "\x1b[1mc");
  EXPECT_EQ(session.Bells(), 1);
}

TEST(TerminalSession, EndsAProgramThatIsStillRunning) {
  pid_t pid;
  {
    // `exec` replaces the shell with sleep under the same pid, so killing that pid ends the sleep
    // itself and leaves no orphan.
    TerminalSession session(Shell("printf 'ready'; exec sleep 60"));
    ASSERT_TRUE(session.WaitForText(1, "ready"));
    pid = session.Pid();
    EXPECT_TRUE(session.Running());
    EXPECT_FALSE(session.WaitForExit(milliseconds(50)));
  }
  // Signal 0 only probes for the process. A killed but unreaped child would still be found, so
  // this checks the reaping as well as the kill.
  EXPECT_NE(::kill(pid, 0), 0) << "reaped, so the pid is gone";
}

TEST(OutputCheck, FindsEveryByteThatIsNeitherTextNorACompleteCsi) {
  struct Case {
    std::string output;
    std::vector<std::string> findings;
  };
  // Offsets count bytes from 0 and point at the start of the offending sequence. A control byte
  // that cuts a CSI short is also reported on its own, as with the BEL at offset 3. Some literals
  // are split because a hex escape would swallow a following hex digit, and the one with a NUL
  // needs an explicit length to keep it.
  const Case cases[] = {
      {"plain \xE2\x95\x94 text \x1b[1;5H\x1b[38;2;1;2;3m\x1b[?25l\x1b[>27u\x1b[1 q", {}},
      // 9Bh inside a UTF-8 character is no C1 code.
      {"\xE2\x95\x9B", {}},
      {"a\x07"
       "b",
       {"offset 1: BEL"}},
      {"\x9B"
       "2J",
       {"offset 0: C1 code 9Bh"}},
      {"\x1b"
       "7x\x1b",
       {"offset 0: ESC that starts no CSI", "offset 3: ESC that starts no CSI"}},
      {"\x1b[12", {"offset 0: unfinished CSI"}},
      {"\x1b[1\x07", {"offset 0: unfinished CSI", "offset 3: BEL"}},
      {std::string("x\r\n\0", 4),
       {"offset 1: control code 0Dh", "offset 2: control code 0Ah", "offset 3: control code 00h"}},
      {"\xC3(", {"offset 0: broken UTF-8 at C3h"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.output));
    EXPECT_EQ(StrayControls(c.output), c.findings);
  }
  // Each sequence comes back in order without its ESC [ but with its final byte, and the space
  // before "q" is kept as part of it.
  EXPECT_EQ(CsiSequences("a\x1b[1;1Hb\x1b[?25l\x1b[0 q"),
            (std::vector<std::string>{"1;1H", "?25l", "0 q"}));
}

}  // namespace
}  // namespace e2e
