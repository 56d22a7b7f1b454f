// Flexing through the real vexoctrl against vexobox-sim holding the sample
// radio: Ctrl+Enter on a sample Flex-file leaves the radio's EEPROM holding
// exactly its records and undo.flx the old contents; flexing undo.flx from the
// browser puts every byte back and leaves undo.flx as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "support/flex_records.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using test_support::ScratchDirectory;

const std::string kSampleData = std::string(VEXO_SOURCE_DIR) + "/data/";
const std::string kSampleRadio = kSampleData + "sim/sample_radio.flx";

constexpr milliseconds kFlexed{15000};

using Image = test_support::FlexImage;
Image ReadImage(const std::string& path) { return test_support::ReadFlexImage(path); }

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One run of vexoctrl on the data directory (also its working directory):
// the file `downs` entries below the first is flexed with Ctrl+Enter. The
// box starts from `eeprom` and saves its EEPROM into `saved` at the end.
void FlexWithCtrlEnter(const ScratchDirectory& dir, int downs, const std::string& shown_name,
                       const std::string& eeprom, const std::string& saved, int records) {
  Browser browser(dir.Dir(), Terminal::kXterm,
                  {"--radio-on", "--eeprom=" + eeprom, "--save-eeprom=" + saved}, dir.Dir());
  TerminalSession& session = browser.Session();
  ASSERT_TRUE(session.WaitForText(4, "File info : ", kBrowserShown)) << session.Dump();
  for (int i = 0; i < downs; ++i) ASSERT_TRUE(session.Type(Named(KeyName::kDown)));
  ASSERT_TRUE(session.WaitForText(4, "File info : " + shown_name)) << session.Dump();

  // Ctrl+J is the Ctrl+Enter that every terminal sends.
  ASSERT_TRUE(session.Type(Char(U'j', kCtrl)));
  ASSERT_TRUE(session.WaitFor(
      [&] {
        return session.Dump().find("Operation compleeted succesfully !") != std::string::npos;
      },
      kFlexed))
      << session.Dump();
  EXPECT_NE(session.Dump().find(" (" + std::to_string(records) + " Records written to radio)"),
            std::string::npos)
      << session.Dump();
  ASSERT_TRUE(session.Type(Char(U' ')));
  ASSERT_TRUE(session.WaitFor([&] {
    return session.Dump().find("Writing flex-file to EEPROM") == std::string::npos;
  })) << session.Dump();
  ASSERT_TRUE(session.Type(Named(KeyName::kEscape)));
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  browser.Box().Stop();
}

TEST(FlexRadioEndToEnd, CtrlEnterFlexesTheSampleRadioAndItsUndoFilePutsItBack) {
  ScratchDirectory dir;
  const std::string flex_file = kSampleData + "CUSTOMER.FLX";
  dir.Write("CUSTOMER.FLX", FileText(flex_file));
  const Image before = ReadImage(kSampleRadio);
  const Image flexed = ReadImage(flex_file);
  ASSERT_EQ(flexed.size(), 9u);

  // The EEPROM images have a name the browser does not list.
  ASSERT_NO_FATAL_FAILURE(
      FlexWithCtrlEnter(dir, 0, "CUSTOMER", kSampleRadio, dir.Path("after.img"), 9));
  Image expected = before;
  for (const auto& [address, data] : flexed) {
    ASSERT_TRUE(expected.contains(address)) << "not in the sample radio";
    expected[address] = data;
  }
  EXPECT_EQ(ReadImage(dir.Path("after.img")), expected);

  // undo.flx: the old contents of exactly the flexed records, in their order.
  ASSERT_TRUE(dir.Has("undo.flx"));
  const std::string undo = dir.Read("undo.flx");
  EXPECT_TRUE(undo.starts_with("$ Undo file for " + dir.Dir() + "CUSTOMER.FLX...\r\n")) << undo;
  Image old_contents;
  for (const auto& [address, data] : flexed) old_contents[address] = before.at(address);
  EXPECT_EQ(ReadImage(dir.Path("undo.flx")), old_contents);

  // Back again from the browser, with Ctrl+Enter as before.
  ASSERT_NO_FATAL_FAILURE(
      FlexWithCtrlEnter(dir, 1, "UNDO", dir.Path("after.img"), dir.Path("back.img"), 9));
  EXPECT_EQ(ReadImage(dir.Path("back.img")), before);
  EXPECT_EQ(dir.Read("undo.flx"), undo);
}

}  // namespace
}  // namespace e2e
