// Locking a radio against the simulated box on virtual time, with the sample
// lock file and the simulator's sample radios: only a radio whose
// identification element is exactly the operator's 9 bytes is flexed, and
// then its elements hold the lock file's records; every other radio, and
// every failure, ends in its message with nothing written.

#include "flex/lock_radio.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "flex/flex_radio.h"
#include "screens/lock_screen.h"
#include "support/scratch_directory.h"
#include "watched_host.h"

namespace flex {
namespace {

namespace fs = std::filesystem;
using linktest::Bytes;
using linktest::Screen;
using linktest::WatchedHost;

// Taken from this source file's own path, so the data is found relative to the sources and not to
// the current directory, which SetUp changes.
const fs::path kDataDirectory = fs::path(__FILE__).parent_path() / "../../data";
// In a read request this address is the bytes 108, 0x00, 0x01 after the command 0xD9: element, Map
// 1 as 0x00, then record 1.
const sim::ElementAddress kIdentification{108, sim::Area::kMap1, 1};
const sim::ElementAddress kSimLock{0x61, sim::Area::kMap1, 1};
const sim::ElementAddress kNetwork{0xC8, sim::Area::kMap1, 1};

// The box's inside with its margin: columns 7 to 74, rows 6 to 11.
constexpr int kTextLeft = 7, kTextRight = 74, kTextTop = 6;
const std::string kPrompt = "Press any key to continue...";

Bytes Identification() {
  return Bytes(kOperatorIdentification.begin(), kOperatorIdentification.end());
}

// Binary mode keeps the CR LF pairs that the undo file is compared with. A file that can't be
// opened gives an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// In a current directory of its own, for undo.flx.
class LockTest : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    util::Settings().ClockOn = false;
    util::Settings().DataDir = fs::canonical(kDataDirectory).string() + "/";
    make_undo_ = false;
    old_directory_ = fs::current_path();
    fs::current_path(directory_.Dir());
    platform::SetHost(&watched_);
  }

  void TearDown() override {
    fs::current_path(old_directory_);
    BoxFixture::TearDown();
  }

  // The simulator's sample radio, or another sample radio file.
  void StartRadio(const std::string& radio_file = "sample_radio.flx",
                  const std::function<void(sim::Scenario&)>& change = {}) {
    ClosePort();
    sim::Scenario scenario;
    scenario.radio_on = true;
    if (change) change(scenario);
    StartBox(scenario);
    ASSERT_TRUE(sim_->LoadEeprom((kDataDirectory / "sim" / radio_file).string()))
        << sim_->ErrorText();
    ClearLog();
  }

  // The lock until its key wait, answered; the screen shown then.
  const Screen& Lock() {
    watched_.ForgetScreens();
    watched_.When(linktest::Showing(kPrompt), [this] { TypeKey({'x', 0x2D}); });
    LockOptions options;
    options.lock_path = util::Settings().DataDir + std::string(kLockFileName);
    options.flex.make_undo = make_undo_;
    screens::LockRadioScreen(Session(), options);
    EXPECT_TRUE(watched_.ScriptDone());
    EXPECT_EQ(ui::ScreenDepth(), 0);
    const Screen* shown = watched_.FirstShowing(kPrompt);
    EXPECT_NE(shown, nullptr);
    return shown != nullptr ? *shown : watched_.screens().back();
  }

  // Picks the write requests, whose first byte is 0xD8, in the order they were sent. An empty
  // result therefore proves that nothing was written.
  std::vector<Bytes> Writes() const {
    std::vector<Bytes> writes;
    for (const Bytes& content : RequestContents()) {
      if (!content.empty() && content[0] == 0xD8) writes.push_back(content);
    }
    return writes;
  }

  test_support::ScratchDirectory directory_;
  fs::path old_directory_;
  // The browser's choice of an undo file, which the lock keeps to.
  bool make_undo_ = false;
  WatchedHost watched_{BaseHost(), [this](platform::BiosKey key) { TypeKey(key); }};
};

TEST_F(LockTest, TheSampleRadioIsLockedWithTheLockFilesRecords) {
  StartRadio();
  ASSERT_EQ(sim_->Element(kIdentification), Identification());
  const Screen& shown = Lock();

  EXPECT_EQ(shown.Text(5, 5, 75), linktest::TopLine(5, 75, "Lock Sarvel Radio"));
  linktest::ExpectRows(shown, kTextTop, kTextLeft, kTextRight,
                       {"", "", "Flexing Lock-data to radio...Done!", "", kPrompt});
  // The text starts at row 6, so row 8 is the third line, the flexing message, and row 10 is the
  // key prompt.
  EXPECT_EQ(shown.Attr(kTextLeft, 8), 0x74);
  EXPECT_EQ(shown.Attr(kTextLeft, 10), 0x70);
  EXPECT_EQ(sim_->Element(kSimLock), (Bytes{0x01}));
  EXPECT_EQ(sim_->Element(kNetwork), (Bytes{0x24, 0xF0, 0x10}));
  // Comparing the whole list also fixes the order and rules out a third write. After 0xD8 come the
  // element, 0x00 for Map 1, record 1 and the data.
  EXPECT_EQ(Writes(), (std::vector<Bytes>{{0xD8, 0x61, 0x00, 0x01, 0x01},
                                          {0xD8, 0xC8, 0x00, 0x01, 0x24, 0xF0, 0x10}}));
  // The identification element is read from Map 1, record 1, before anything is written.
  const std::vector<Bytes> requests = RequestContents();
  const auto read = std::find(requests.begin(), requests.end(), Bytes{0xD9, 108, 0x00, 0x01});
  ASSERT_NE(read, requests.end());
  // Both sides are positions in the same request list, so a smaller one was sent earlier.
  EXPECT_LT(read - requests.begin(),
            std::find(requests.begin(), requests.end(), Writes().front()) - requests.begin());
  EXPECT_FALSE(fs::exists(std::string(kUndoFileName)));
}

TEST_F(LockTest, ARadioWithoutExactlyTheNineBytesIsRefusedWithNothingWritten) {
  Bytes longer = Identification();
  // The first nine bytes still match, so comparing only those would wrongly accept this radio.
  longer.push_back(0x00);
  Bytes shorter = Identification();
  shorter.pop_back();
  Bytes other = Identification();
  // Flips the lowest bit of the fifth byte; the length stays nine, so only the contents can give
  // it away.
  other[4] ^= 0x01;
  struct Case {
    const char* name;
    std::function<void()> radio;
    const char* message;
  };
  const Case cases[] = {
      {"the other sample radio", [this] { StartRadio("foreign_radio.flx"); },
       "This radio can't be locked, it's not a Sarvel radio."},
      {"8 bytes",
       [&] {
         StartRadio();
         sim_->SetElement(kIdentification, shorter);
       },
       "This radio can't be locked, it's not a Sarvel radio."},
      {"10 bytes",
       [&] {
         StartRadio();
         sim_->SetElement(kIdentification, longer);
       },
       "This radio can't be locked, it's not a Sarvel radio."},
      {"one byte differs",
       [&] {
         StartRadio();
         sim_->SetElement(kIdentification, other);
       },
       "This radio can't be locked, it's not a Sarvel radio."},
      {"no identification element",
       [this] {
         StartRadio();
         // With nothing to read, the lock reports a missing answer instead of a foreign radio.
         sim_->RemoveElement(kIdentification);
       },
       "No response from VEXO, check connections."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.radio();
    // Kept for each radio before the lock runs, since the sample files need not hold the same
    // value.
    const Bytes sim_lock_before = *sim_->Element(kSimLock);
    const Screen& shown = Lock();
    linktest::ExpectRows(shown, kTextTop, kTextLeft, kTextRight, {"", "", c.message, kPrompt});
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(sim_->Element(kSimLock), sim_lock_before);
  }
}

TEST_F(LockTest, ARadioThatIsOffIsSwitchedOnAndGiven700MsBeforeTheRead) {
  StartRadio("sample_radio.flx", [](sim::Scenario& s) {
    s.radio_on = false;
    s.power_on_delay_ms = 0;
  });
  std::int64_t read_at = -1, on_at = -1;
  const Screen& shown = Lock();
  for (const sim::RequestFrame& request : sim_->Requests()) {
    // The last status request before the read found the radio on.
    if (request.content == Bytes{0xEC} && read_at < 0) on_at = request.micros;
    if (request.content == Bytes{0xD9, 108, 0x00, 0x01} && read_at < 0) read_at = request.micros;
  }
  ASSERT_GE(read_at, 0);
  EXPECT_GE(read_at - on_at, 700'000);
  EXPECT_LT(read_at - on_at, 900'000);
  EXPECT_EQ(sim_->PowerKeyPresses(), 1);
  linktest::ExpectRows(
      shown, kTextTop, kTextLeft, kTextRight,
      {"", "Turning on the radio...", "Flexing Lock-data to radio...Done!", "", kPrompt});
}

TEST_F(LockTest, WithMakeUndoTheUndoFileKeepsWhatTheLockElementsHeld) {
  StartRadio();
  make_undo_ = true;
  const Screen& shown = Lock();
  // The notice stays beside the result.
  linktest::ExpectRows(
      shown, kTextTop, kTextLeft, kTextRight,
      {"", "", "Flexing Lock-data to radio...Undo-file will be created...", "Done!", "", kPrompt});
  const std::string undo = FileText(std::string(kUndoFileName));
  EXPECT_EQ(undo, "$ Undo file for " + util::Settings().DataDir +
                      "LOCKTK.FIX...\r\n#61:01/01\r\n00 \r\n"
                      "#C8:01/03\r\n0A 0B 0C \r\n")
      << undo;
  EXPECT_EQ(sim_->Element(kSimLock), (Bytes{0x01}));
}

TEST_F(LockTest, AnUndoFileThatCannotBeCreatedIsSaidBesideTheResult) {
  StartRadio();
  make_undo_ = true;
  fs::create_directory(std::string(kUndoFileName));
  const Bytes sim_lock_before = *sim_->Element(kSimLock);
  const Screen& shown = Lock();
  linktest::ExpectRows(
      shown, kTextTop, kTextLeft, kTextRight,
      {"Flexing Lock-data to radio...Undo-file will be created...", "Can't create undo file",
       "Nothing is written without it (Operation halted)", "Failed!, Try again", "", kPrompt});
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(sim_->Element(kSimLock), sim_lock_before);
}

// With MakeUndo on, a lock element whose old contents cannot be read is not
// written, and the lock says why beside its result.
TEST_F(LockTest, ALockElementWhoseOldContentsCannotBeReadIsNotWritten) {
  StartRadio("sample_radio.flx", [](sim::Scenario& scenario) {
    scenario.read_answer = 0xF2;
    scenario.answer_element = 0x61;
  });
  make_undo_ = true;
  const Screen& shown = Lock();
  linktest::ExpectRows(shown, kTextTop, kTextLeft, kTextRight,
                       {"Flexing Lock-data to radio...Undo-file will be created...",
                        "Can't read undo element 97 rec. 1",
                        "Not written without its undo record (Operation halted)",
                        "Failed!, Try again", "", kPrompt});
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(sim_->Element(kSimLock), (Bytes{0x00}));
}

TEST_F(LockTest, ALockFileThatCannotBeFlexedEndsInFailedWithNothingWritten) {
  struct Case {
    const char* name;
    std::string file;  // the lock file's contents; empty: no file
  };
  // The third file gives a single hex digit where a data byte takes two.
  const Case cases[] = {
      {"no lock file", ""},
      {"no records", "$A lock file without records\r\n"},
      {"a format error", "#61:01/01\r\n1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::ScratchDirectory data;
    if (!c.file.empty()) data.Write("locktk.fix", c.file);
    // Only the lock file is looked up here; StartRadio() loads its sample from kDataDirectory, so
    // the radio is a good one and the failure can come only from the file.
    util::Settings().DataDir = data.Dir();
    StartRadio();
    const Screen& shown = Lock();
    linktest::ExpectRows(shown, kTextTop, kTextLeft, kTextRight,
                         {"", "", "Flexing Lock-data to radio...Failed!, Try again", "", kPrompt});
    EXPECT_TRUE(Writes().empty());
  }
}

}  // namespace
}  // namespace flex
