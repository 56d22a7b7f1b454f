// vexoctrl with its standard output redirected to a file: the screen goes to
// the controlling terminal, and what the program keeps for standard output
// reaches the file.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/programs.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

TEST(Redirect, WithStandardOutputInAFileTheScreenShowsOnTheTerminal) {
  test_support::ScratchDirectory scratch;
  const std::string log = scratch.Path("log");
  SimulatorProcess box(kSimulator, {"--radio-on"});
  ASSERT_FALSE(box.SlavePath().empty());
  SessionOptions options;
  options.command = {"/bin/sh",
                     "-c",
                     "exec \"$0\" \"$@\" > \"$LOG\"",
                     kVexoctrl,
                     "/P=" + box.SlavePath(),
                     "/D=" + std::string(VEXO_SOURCE_DIR) + "/data/",
                     "/N"};
  options.environment["LOG"] = log;
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitFor([&] { return session.Text(16, 2, 8) == "Korvanta"; }))
      << session.Dump();
  ASSERT_TRUE(session.WaitForText(4, "File info : ")) << session.Dump();
  session.Type(Named(KeyName::kEscape));
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
  EXPECT_EQ(session.TermiosDifference(), "");
  EXPECT_TRUE(std::filesystem::exists(log));
}

TEST(Redirect, WithoutAnyTerminalTheProgramSaysSoAndEndsWithZero) {
  test_support::ScratchDirectory scratch;
  // setsid leaves the program without a controlling terminal; its input and
  // output are files.
  const std::string command = "TERM=xterm setsid \"" + std::string(kVexoctrl) +
                              "\" /N </dev/null >\"" + scratch.Path("out") + "\" 2>\"" +
                              scratch.Path("err") + "\"";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(scratch.Read("err").rfind("vexoctrl: there is no terminal to show the screen on", 0),
            0u)
      << scratch.Read("err");
}

}  // namespace
}  // namespace e2e
