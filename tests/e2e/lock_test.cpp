// Alt+F10 on the browser of the real vexoctrl, with the sample data directory
// and its lock file, against vexobox-sim playing each of its sample radios:
// the Sarvel radio is locked with the lock file's records, the other radio is
// refused and nothing is written into it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness/browser.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "support/scratch_directory.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

const std::string kData = std::string(VEXO_SOURCE_DIR) + "/data/";

// The requests as the box's log holds them: the read of the identification
// element and the two writes of the lock file's records.
const Bytes kIdentificationRead = {0x02, 0x04, 0xD9, 0x6C, 0x00, 0x01, 0xB2, 0x03};
const Bytes kSimLockWrite = {0x02, 0x05, 0xD8, 0x61, 0x00, 0x01, 0x01, 0xBE, 0x03};
const Bytes kNetworkWrite = {0x02, 0x07, 0xD8, 0xC8, 0x00, 0x01, 0x24, 0xF0, 0x10, 0xD0, 0x03};

TEST(LockRadio, AltF10LocksTheSarvelRadioAndRefusesTheOther) {
  struct Case {
    const char* radio;
    const char* shown;
    int writes;
    int prompt_row;
  };
  const Case cases[] = {
      {"sample_radio.flx", "Flexing Lock-data to radio...Done!", 1, 10},
      {"foreign_radio.flx", "This radio can't be locked, it's not a Sarvel radio.", 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radio);
    Browser browser(kData, Terminal::kXterm,
                    {"--radio-on", "--eeprom=" + kData + "sim/" + c.radio});
    TerminalSession& session = browser.Session();
    ASSERT_TRUE(browser.Shows(4, "File info : ", kBrowserShown)) << session.Dump();
    ASSERT_TRUE(session.Type(F(10, kAlt)));
    ASSERT_TRUE(
        session.WaitForText(c.prompt_row, "Press any key to continue...", milliseconds(5000)))
        << session.Dump();
    EXPECT_NE(session.RowText(5).find("Lock Sarvel Radio"), std::string::npos);
    EXPECT_EQ(session.Text(7, 8, 60).find(c.shown), 0u) << session.Dump();
    const Bytes sent = browser.Box().Logged("pc>box");
    // The identification element is read either way.
    EXPECT_EQ(Occurrences(sent, kIdentificationRead), 1) << Hex(sent);
    EXPECT_EQ(Occurrences(sent, kSimLockWrite), c.writes);
    EXPECT_EQ(Occurrences(sent, kNetworkWrite), c.writes);
    session.Type(Char(U'x'));
    ASSERT_TRUE(browser.Shows(4, "File info : ")) << session.Dump();
    browser.End();
  }
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The lock keeps an undo file as the last Enter or Ctrl+Enter chose, and an
// undo file flexed back with Ctrl+Enter leaves that choice off.
TEST(LockRadio, AltF10KeepsToTheUndoChoiceOfTheLastFlexing) {
  test_support::ScratchDirectory dir;
  dir.Write("LOCKTK.FIX", FileText(kData + "LOCKTK.FIX"));
  dir.Write("DISPLAY.FLX", FileText(kData + "DISPLAY.FLX"));
  dir.Write("UNDO.FLX", FileText(kData + "DISPLAY.FLX"));
  Browser browser(dir.Dir(), Terminal::kXterm,
                  {"--radio-on", "--eeprom=" + kData + "sim/sample_radio.flx"}, dir.Dir());
  TerminalSession& session = browser.Session();
  ASSERT_TRUE(browser.Shows(4, "File info : ", kBrowserShown)) << session.Dump();
  const auto shown = [&session](std::string_view text) {
    return session.WaitFor([&] { return session.Dump().find(text) != std::string::npos; },
                           milliseconds(15000));
  };
  const auto gone = [&session](std::string_view text) {
    return session.WaitFor([&] { return session.Dump().find(text) == std::string::npos; });
  };
  struct Step {
    const char* name;
    bool down;  // to UNDO first
    const char* lock_line;
  };
  const Step steps[] = {
      {"after Ctrl+Enter", false, "Flexing Lock-data to radio...Undo-file will be created..."},
      {"after Ctrl+Enter on an undo file", true, "Flexing Lock-data to radio...Done!"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.down) {
      ASSERT_TRUE(session.Type(Named(KeyName::kDown)));
      ASSERT_TRUE(session.WaitForText(4, "File info : UNDO")) << session.Dump();
    }
    // Ctrl+J is the Ctrl+Enter that every terminal sends.
    ASSERT_TRUE(session.Type(Char(U'j', kCtrl)));
    ASSERT_TRUE(shown("Operation compleeted succesfully !")) << session.Dump();
    ASSERT_TRUE(session.Type(Char(U' ')));
    ASSERT_TRUE(gone("Writing flex-file to EEPROM")) << session.Dump();
    ASSERT_TRUE(session.Type(F(10, kAlt)));
    ASSERT_TRUE(shown("Press any key to continue...")) << session.Dump();
    EXPECT_NE(session.Dump().find(step.lock_line), std::string::npos) << session.Dump();
    ASSERT_TRUE(session.Type(Char(U'x')));
    ASSERT_TRUE(gone("Lock Sarvel Radio")) << session.Dump();
  }
  browser.End();
}

}  // namespace
}  // namespace e2e
