// vexoctrl at the command line, run as a script runs it (no terminal
// anywhere) and in a terminal: --help, --version, the usage without a
// terminal, the refused terminal types, and exit status 0 on every way out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness/programs.h"
#include "harness/terminal_session.h"
#include "support/child_process.h"

namespace e2e {
namespace {

using test_support::ChildOptions;
using test_support::Finished;

constexpr std::string_view kUsageStart = "Korvanta VEXO Controller.\nVersion 1.00 for terminals\n\n"
                                         "Usage: vexoctrl [/option]\n";

Finished RunWithoutTerminal(std::vector<std::string> arguments,
                            std::optional<std::string> term = "xterm") {
  ChildOptions options;
  options.command = {kVexoctrl};
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.environment["TERM"] = term;
  return test_support::RunToEnd(options);
}

bool HasControlBytes(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
  }
  return false;
}

struct UsageCase {
  std::vector<std::string> arguments;
  std::optional<std::string> term;
};

TEST(CommandLine, HelpAndAWrongOnlyOptionPrintTheWholeUsageWithoutATerminal) {
  const UsageCase cases[] = {
      {{"--help"}, "xterm"},
      {{"/H"}, "xterm"},
      {{"/?"}, "xterm-256color"},
      {{"/S"}, "xterm"},
      // --help needs no colours either.
      {{"--help"}, "dumb"},
      {{"--help"}, std::nullopt},
  };
  for (const UsageCase& usage : cases) {
    const Finished run = RunWithoutTerminal(usage.arguments, usage.term);
    SCOPED_TRACE(usage.arguments[0] + " TERM=" + usage.term.value_or("(unset)"));
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(run.out.rfind(kUsageStart, 0), 0u) << run.Describe();
    for (std::string_view line :
         {"       S=nn   Screen saver delay time in seconds (Default is 10, 0=Disabled)\n",
          "and 'path' is a valid directory path.\n", "2) Flash-mode.\n", "   Alt-key.\n",
          "man vexoctrl", "vexo"}) {
      EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.Describe();
    }
    // Plain text: no key to wait for, so no prompt, and no screen.
    EXPECT_EQ(run.out.find("Press H"), std::string::npos) << run.Describe();
    EXPECT_FALSE(HasControlBytes(run.out)) << run.Describe();
    EXPECT_EQ(run.err, "") << run.Describe();
  }
}

TEST(CommandLine, VersionPrintsTheVersion) {
  for (const std::optional<std::string>& term :
       {std::optional<std::string>("xterm"), std::optional<std::string>("dumb")}) {
    const Finished run = RunWithoutTerminal({"--version"}, term);
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(run.out, "vexoctrl Version 1.00\n") << run.Describe();
    EXPECT_EQ(run.err, "") << run.Describe();
  }
}

TEST(CommandLine, ATerminalTypeWithoutColoursIsNamedWithTheOnesThatWork) {
  struct TermCase {
    std::optional<std::string> term;
    std::string said;
  };
  const TermCase cases[] = {
      {"dumb", "vexoctrl: TERM=dumb shows no colours."},
      {"vt100", "vexoctrl: TERM=vt100 shows no colours."},
      {"vt220-8bit", "vexoctrl: TERM=vt220-8bit shows no colours."},
      {"", "vexoctrl: TERM is not set."},
      {std::nullopt, "vexoctrl: TERM is not set."},
      // A control byte from the environment never reaches the terminal.
      {"vt100-\x1b[2J", "vexoctrl: TERM=vt100-?[2J shows no colours."},
  };
  for (const TermCase& refused : cases) {
    SCOPED_TRACE(refused.term.value_or("(unset)"));
    const Finished run = RunWithoutTerminal({"/N"}, refused.term);
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(run.out, "Sorry! This program require VGA.\n") << run.Describe();
    EXPECT_EQ(run.err.rfind(refused.said, 0), 0u) << run.Describe();
    for (std::string_view works : {"TERM=xterm-256color", "linux", "tmux-256color"}) {
      EXPECT_NE(run.err.find(works), std::string::npos) << run.Describe();
    }
  }
}

TEST(CommandLine, WithoutATerminalTheProgramSaysSoAndEndsWithZero) {
  const Finished run = RunWithoutTerminal({"/N", "/S=20"});
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  EXPECT_EQ(run.out, "") << run.Describe();
  EXPECT_EQ(run.err.rfind("vexoctrl: there is no terminal to show the screen on", 0), 0u)
      << run.Describe();
  EXPECT_NE(run.err.find("vexo "), std::string::npos) << run.Describe();
}

TEST(CommandLine, HelpInATerminalPrintsAndLeavesTheScreenAlone) {
  for (const char* request : {"--help", "--version"}) {
    SessionOptions options;
    options.command = {kVexoctrl, request};
    TerminalSession session(options);
    ASSERT_TRUE(session.WaitForExit()) << session.Dump();
    EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
    EXPECT_EQ(session.TermiosDifference(), "");
    EXPECT_EQ(session.Output().find("\x1b[?1049h"), std::string::npos) << request;
    EXPECT_NE(
        session.Dump().find(request == std::string("--help") ? "   Alt-key." : "Version 1.00"),
        std::string::npos)
        << session.Dump();
  }
}

}  // namespace
}  // namespace e2e
