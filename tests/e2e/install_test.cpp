// The installed programs: make install's layout under a prefix, and the
// installed vexoctrl on a data directory of the user's own, made on first
// use from the installed samples, with the help file from share/.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDirectory;

void Install(const std::string& prefix) {
  const std::string install = std::string("\"") + VEXO_CMAKE_COMMAND + "\" --install \"" +
                              VEXO_BINARY_DIR + "\" --prefix \"" + prefix + "\" >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
}

std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    paths.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  }
  return paths;
}

const std::set<std::string> kUserSamples = {"CUSTOMER.FLX", "DISPLAY.FLX",  "NETWORK.FLX",
                                            "LOCKTK.FIX",   "RADIO210.HEX", "RADIO210.INF",
                                            "RADIO211.HEX", "RADIO211.INF"};
const std::set<std::string> kTrainingFiles = {"BADRECS.FLX", "COMMENTS.FLX", "ONEBAD.FLX"};

TEST(Install, ThePrefixHoldsTheProgramsPagesHelpAndSamplesAndNothingElseOfTheCheckout) {
  ScratchDirectory scratch;
  const std::string prefix = scratch.Path("prefix");
  ASSERT_NO_FATAL_FAILURE(Install(prefix));
  for (const char* file :
       {"bin/vexoctrl", "bin/vexo", "bin/vexobox-sim", "share/man/man1/vexoctrl.1",
        "share/man/man1/vexo.1", "share/man/man1/vexobox-sim.1"}) {
    EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
  }
  std::set<std::string> expected = {"VEXOCTRL.HLP", "examples/", "sim/", "sim/sample_radio.flx",
                                    "sim/foreign_radio.flx"};
  expected.insert(kUserSamples.begin(), kUserSamples.end());
  for (const std::string& file : kTrainingFiles) expected.insert("examples/" + file);
  // No .gitkeep, no undo.flx, nothing a demo or a test left in data/.
  EXPECT_EQ(Tree(prefix + "/share/vexoctrl"), expected);
}

struct FirstUse {
  const char* name;
  // Besides HOME, which is the scratch's home/.
  std::map<std::string, std::optional<std::string>> environment;
  std::string user_directory;  // below the scratch directory
};

TEST(Install, TheInstalledProgramMakesTheUsersDataDirectoryAndFindsItsHelpInShare) {
  ScratchDirectory scratch;
  const std::string prefix = scratch.Path("prefix");
  ASSERT_NO_FATAL_FAILURE(Install(prefix));
  scratch.MakeDirectory("home");
  const FirstUse cases[] = {
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", scratch.Path("xdg")}}, "xdg/vexoctrl/"},
      {"HOME", {{"XDG_DATA_HOME", std::nullopt}}, "home/.local/share/vexoctrl/"},
      {"relative XDG_DATA_HOME", {{"XDG_DATA_HOME", "relative"}}, "home/.local/share/vexoctrl/"},
  };
  for (const FirstUse& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(scratch.Path("home/.local"));
    SimulatorProcess box(prefix + "/bin/vexobox-sim", {"--radio-on"});
    ASSERT_FALSE(box.SlavePath().empty());
    SessionOptions options;
    // No data directory given.
    options.command = {prefix + "/bin/vexoctrl", "/P=" + box.SlavePath(), "/N"};
    options.environment = c.environment;
    options.environment["HOME"] = scratch.Path("home");
    TerminalSession session(options);
    ASSERT_TRUE(session.WaitForText(4, "File info : ")) << session.Dump();
    ASSERT_TRUE(session.WaitFor([&] {
      return session.Dump().find("CUSTOMER") != std::string::npos;
    })) << session.Dump();
    // The training files are not in the list.
    EXPECT_EQ(session.Dump().find("BADRECS"), std::string::npos) << session.Dump();

    const std::string user = scratch.Path(c.user_directory);
    std::set<std::string> expected = kUserSamples;
    expected.insert("examples/");
    for (const std::string& file : kTrainingFiles) expected.insert("examples/" + file);
    EXPECT_EQ(Tree(user), expected);

    // F1: the help file, from share/.
    ASSERT_TRUE(session.Type(F(1)));
    ASSERT_TRUE(session.WaitFor([&] {
      return session.Dump().find("Flex-mode") != std::string::npos;
    })) << session.Dump();
    ASSERT_TRUE(session.Type(Named(KeyName::kEscape)));
    session.WaitForQuiet(std::chrono::milliseconds(200));
    ASSERT_TRUE(session.Type(Named(KeyName::kEscape)));
    ASSERT_TRUE(session.WaitForExit()) << session.Dump();
    EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
    EXPECT_EQ(session.Output().find("vexoctrl: the data directory"), std::string::npos);
  }
}

TEST(Install, WhereNoUsersDirectoryCanBeMadeTheInstalledSamplesServeAndTheReasonIsSaid) {
  ScratchDirectory scratch;
  const std::string prefix = scratch.Path("prefix");
  ASSERT_NO_FATAL_FAILURE(Install(prefix));
  const std::string home = scratch.Write("home-is-a-file", "");
  SimulatorProcess box(prefix + "/bin/vexobox-sim", {"--radio-on"});
  SessionOptions options;
  options.command = {prefix + "/bin/vexoctrl", "/P=" + box.SlavePath(), "/N"};
  options.environment = {{"HOME", home}, {"XDG_DATA_HOME", std::nullopt}};
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitFor([&] { return session.Dump().find("CUSTOMER") != std::string::npos; }))
      << session.Dump();
  session.Type(Named(KeyName::kEscape));
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
  // Said after the screen, on the user's own.
  const std::string& output = session.Output();
  const std::size_t said = output.find("vexoctrl: the data directory " + home +
                                       "/.local/share/vexoctrl/ cannot be made");
  ASSERT_NE(said, std::string::npos) << output;
  EXPECT_GT(said, output.rfind("\x1b[?1049l"));
  EXPECT_NE(output.find("the installed samples in " + prefix + "/share/vexoctrl/ were used", said),
            std::string::npos);
}

TEST(Install, WithADataDirectoryGivenNoneOfTheUsersIsMade) {
  ScratchDirectory scratch;
  const std::string prefix = scratch.Path("prefix");
  ASSERT_NO_FATAL_FAILURE(Install(prefix));
  scratch.MakeDirectory("mine");
  scratch.Write("mine/MINE.FLX", "$Mine\r\n");
  SimulatorProcess box(prefix + "/bin/vexobox-sim", {"--radio-on"});
  SessionOptions options;
  options.command = {prefix + "/bin/vexoctrl", "/P=" + box.SlavePath(),
                     "/D=" + scratch.Path("mine/"), "/N"};
  options.environment = {{"HOME", scratch.Path("home")}, {"XDG_DATA_HOME", scratch.Path("xdg")}};
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitFor([&] { return session.Dump().find("MINE") != std::string::npos; }))
      << session.Dump();
  session.Type(Named(KeyName::kEscape));
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_FALSE(fs::exists(scratch.Path("xdg")));
  EXPECT_FALSE(fs::exists(scratch.Path("home")));
}

}  // namespace
}  // namespace e2e
