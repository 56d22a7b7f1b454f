// The installed programs: make install's layout under a prefix, and the
// installed vexoctrl finding its sample data and help file there.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

TEST(Install, TheInstalledProgramFindsItsDataAndRunsAgainstTheSimulator) {
  test_support::ScratchDirectory scratch;
  const std::string prefix = scratch.Path("prefix");
  const std::string install = std::string("\"") + VEXO_CMAKE_COMMAND + "\" --install \"" +
                              VEXO_BINARY_DIR + "\" --prefix \"" + prefix + "\" >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  for (const char* file : {"bin/vexoctrl", "bin/vexobox-sim", "share/vexoctrl/VEXOCTRL.HLP",
                           "share/vexoctrl/CUSTOMER.FLX", "share/vexoctrl/RADIO210.HEX",
                           "share/man/man1/vexoctrl.1", "share/man/man1/vexobox-sim.1"}) {
    EXPECT_TRUE(std::filesystem::exists(prefix + "/" + file)) << file;
  }

  SimulatorProcess box(prefix + "/bin/vexobox-sim", {"--radio-on"});
  ASSERT_FALSE(box.SlavePath().empty());
  SessionOptions options;
  // No data directory given: the installed one is used.
  options.command = {prefix + "/bin/vexoctrl", "/P=" + box.SlavePath(), "/N"};
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(4, "File info : ")) << session.Dump();
  EXPECT_TRUE(session.WaitFor([&] { return session.Dump().find("CUSTOMER") != std::string::npos; }))
      << session.Dump();
  session.Type(Named(KeyName::kEscape));
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
}

}  // namespace
}  // namespace e2e
