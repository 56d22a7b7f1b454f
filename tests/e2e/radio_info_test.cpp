// F5 in the real vexoctrl against vexobox-sim: the radio's versions, its
// stored fault with the description, the SIM-lock line, and "c" clearing the
// fault in the simulated radio's element 81.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "radio/eeprom_element.h"
#include "support/flex_records.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

using test_support::ScratchDirectory;

// The Part's example versions, and two bytes more.
const std::string kVersions = "--versions=0102031011202130314041";
// The text window of the box: columns 16 to 65, rows 6 to 19.
constexpr int kTextLeft = 16, kTextWidth = 50;

class RadioInfoWindow : public ::testing::Test {
 protected:
  // The browser on one Flex-file; the radio holds the fault element and the
  // SIM-lock flag given, and saves its EEPROM at the end.
  void Open(const std::string& fault, const std::string& sim_lock) {
    dir_.Write("ALPHA.FLX", "$Alpha radio setup\r\n#1/1\r\nFF\r\n");
    dir_.Write("radio.img", "#0051:01/02\r\n" + fault + "\r\n#0061:01/01\r\n" + sim_lock + "\r\n");
    browser_ = std::make_unique<Browser>(
        dir_.Dir(), Terminal::kXterm,
        std::vector<std::string>{"--radio-on", kVersions, "--eeprom=" + dir_.Path("radio.img"),
                                 "--save-eeprom=" + dir_.Path("after.img")});
    ASSERT_TRUE(browser_->Shows(4, "File info : ALPHA", kBrowserShown)) << Session().Dump();
  }
  TerminalSession& Session() { return browser_->Session(); }
  std::string Line(int row) { return Session().Text(kTextLeft, row, kTextWidth); }
  std::string Trimmed(int row) {
    std::string text = Line(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // The window closed and the browser under it as it was.
  bool BrowserBack() {
    return Session().WaitFor([&] {
      return Session().RowText(5).find("Radio information") == std::string::npos &&
             Session().RowText(5).find("Alpha radio setup") != std::string::npos;
    });
  }
  // Ends the program and the box; the radio's EEPROM as it saved it.
  std::vector<std::string> EndAndSaved() {
    browser_->End();
    browser_->Box().Stop();
    return test_support::DescribedRecords(dir_.Path("after.img"));
  }

  ScratchDirectory dir_;
  std::unique_ptr<Browser> browser_;
};

TEST_F(RadioInfoWindow, VersionsFaultAndClearingWithC) {
  ASSERT_NO_FATAL_FAILURE(Open("08 C3", "00"));
  TerminalSession& session = Session();
  ASSERT_TRUE(session.Type(F(5)));
  ASSERT_TRUE(browser_->Shows(19, "or any other key to continue...")) << session.Dump();
  EXPECT_NE(session.RowText(5).find("Radio information"), std::string::npos);
  EXPECT_EQ(session.CellAt(14, 5).cp437, 0xC9);
  // Every line in the fourteen rows: the empty line above the prompt gives
  // way to "Radio information:".
  const std::vector<std::string> expected = {
      "Radio information:",
      "Call Processor : 01.02.03",
      "Modem DSP's    : 10.11",
      "Speech Coder   : 20.21",
      "Radio has stored the following error information:",
      "Fault code: 08/C3",
      "Fault description:",
      "MMI power down: No handset + MMI suicide timer",
      "expired.",
      "Radio is not SIM-Locked.",
      "",
      "Connected to VEXO-Box ver. 30.31",
      "Press C to clear the fault code",
      "or any other key to continue...",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Trimmed(6 + static_cast<int>(i)), expected[i]) << "row " << 6 + i;
  }
  // Labels black and values red on light grey.
  EXPECT_EQ(session.CellAt(kTextLeft, 7).ForegroundColour(), 0);
  EXPECT_EQ(session.CellAt(kTextLeft + 17, 7).ForegroundColour(), 4);
  EXPECT_EQ(session.CellAt(kTextLeft + 17, 7).BackgroundColour(), 7);
  EXPECT_EQ(session.CellAt(kTextLeft + 12, 11).ForegroundColour(), 4);
  EXPECT_EQ(session.CellAt(kTextLeft, 13).ForegroundColour(), 4);

  ASSERT_TRUE(session.Type(Char(U'c')));
  ASSERT_TRUE(browser_->Shows(6, "Fault code is cleared.")) << session.Dump();
  EXPECT_EQ(Trimmed(7), "Press any key to continue...");
  ASSERT_TRUE(session.Type(Char(U' ')));
  EXPECT_TRUE(BrowserBack()) << session.Dump();

  const std::vector<std::string> saved = EndAndSaved();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0],
            test_support::DescribeRecord(0x51, radio::ElementArea::kRadioMap1, 1, {0x00, 0x00}));
}

TEST_F(RadioInfoWindow, LongDescriptionBreaksOnceAndAnyOtherKeyLeaves) {
  ASSERT_NO_FATAL_FAILURE(Open("08 85", "01"));
  TerminalSession& session = Session();
  ASSERT_TRUE(session.Type(F(5)));
  ASSERT_TRUE(browser_->Shows(19, "or any other key to continue...")) << session.Dump();
  // 85 characters: broken after the last space at or before column 50.
  EXPECT_EQ(Trimmed(6), "Radio information:");
  EXPECT_EQ(Trimmed(13), "MMI power down: DSC bus peripheral removed or");
  EXPECT_EQ(Trimmed(14), "stuck high + MMI suicide timer expired.");
  EXPECT_EQ(Trimmed(15), "Radio is SIM-Locked.");
  EXPECT_EQ(session.CellAt(kTextLeft, 15).ForegroundColour(), 4);

  ASSERT_TRUE(session.Type(Char(U'x')));
  EXPECT_TRUE(BrowserBack()) << session.Dump();
  const std::vector<std::string> saved = EndAndSaved();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0],
            test_support::DescribeRecord(0x51, radio::ElementArea::kRadioMap1, 1, {0x08, 0x85}));
}

}  // namespace
}  // namespace e2e
