// make demo's script (tools/demo) run as make runs it: vexoctrl on a copy of
// the sample data against the simulated box, with the checkout's data/ left
// exactly as it was and undo.flx where the browser lists it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "harness/terminal_session.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ScratchDirectory;

const std::string kCheckoutData = std::string(VEXO_SOURCE_DIR) + "/data";
constexpr milliseconds kShown{8000};
constexpr milliseconds kFlexed{15000};

// Every file under a directory, by its path inside it, with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[fs::relative(entry.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

bool Shows(TerminalSession& session, const std::string& text, milliseconds timeout) {
  return session.WaitFor([&] { return session.Dump().find(text) != std::string::npos; }, timeout);
}

// Ctrl+Enter (as Ctrl+J) on the highlighted Flex-file, to its summary and back.
void FlexWithUndo(TerminalSession& session) {
  ASSERT_TRUE(session.Type(Char(U'j', kCtrl)));
  ASSERT_TRUE(Shows(session, "Operation compleeted succesfully !", kFlexed)) << session.Dump();
  ASSERT_TRUE(session.Type(Char(U' ')));
  ASSERT_TRUE(session.WaitFor([&] {
    return session.Dump().find("Writing flex-file to EEPROM") == std::string::npos;
  })) << session.Dump();
}

TEST(Demo, RunsOnACopyWhoseUndoFileIsListedAndLeavesTheCheckoutAsItWas) {
  const std::map<std::string, std::string> checkout_before = Snapshot(kCheckoutData);
  const std::string checkout_undo = std::string(VEXO_SOURCE_DIR) + "/undo.flx";
  const bool checkout_had_undo = fs::exists(checkout_undo);
  ScratchDirectory scratch;
  const std::string demo = scratch.Path("demo");
  // A file the last demo made stays; a sample it changed is copied afresh.
  fs::create_directories(demo);
  std::ofstream(demo + "/DISPLAY.FLX") << "changed by the last demo\r\n";
  std::ofstream(demo + "/NEWCOMER.FLX") << "$Saved by the last demo\r\n";

  SessionOptions options;
  options.command = {"bash", std::string(VEXO_SOURCE_DIR) + "/tools/demo", VEXO_BINARY_DIR,
                     "--radio-on", "--eeprom=data/sim/sample_radio.flx"};
  options.environment["DEMO_DIR"] = demo;
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(4, "File info : ", kShown)) << session.Dump();
  EXPECT_TRUE(Shows(session, "NEWCOMER", kShown)) << session.Dump();
  EXPECT_EQ(Snapshot(demo).at("DISPLAY.FLX"), checkout_before.at("DISPLAY.FLX"));
  EXPECT_FALSE(fs::exists(demo + "/.gitkeep"));

  ASSERT_TRUE(session.TypeText("DISPLAY"));
  ASSERT_TRUE(session.WaitForText(4, "File info : DISPLAY")) << session.Dump();
  ASSERT_NO_FATAL_FAILURE(FlexWithUndo(session));
  // The undo file is in the copy, which is the working directory: a rescan
  // (the other mode and back) lists it, and it flexes the radio back.
  EXPECT_TRUE(fs::exists(demo + "/undo.flx"));
  ASSERT_TRUE(session.Type(F(9)));
  ASSERT_TRUE(Shows(session, "RADIO210", kShown)) << session.Dump();
  ASSERT_TRUE(session.Type(F(8)));
  ASSERT_TRUE(Shows(session, "UNDO", kShown)) << session.Dump();
  ASSERT_TRUE(session.TypeText("UNDO"));
  ASSERT_TRUE(session.WaitForText(4, "File info : UNDO")) << session.Dump();
  ASSERT_NO_FATAL_FAILURE(FlexWithUndo(session));

  ASSERT_TRUE(session.Type(Named(KeyName::kEscape)));
  ASSERT_TRUE(session.WaitForExit(kShown)) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
  EXPECT_EQ(session.TermiosDifference(), "");
  EXPECT_EQ(Snapshot(kCheckoutData), checkout_before);
  EXPECT_EQ(fs::exists(checkout_undo), checkout_had_undo);
}

}  // namespace
}  // namespace e2e
