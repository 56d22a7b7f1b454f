// The speed selector against the simulated box on virtual time: the space bar
// cycles the three speeds on the screen, Enter sends the rate request and sets
// the PC side, Esc changes nothing, and a box that does not acknowledge gets
// its error shown while the PC side changes all the same.

#include "screens/baud_rate_screen.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "support/scripted_keys.h"
#include "util/settings.h"

namespace screens {
namespace {

using linktest::Bytes;
using linktest::Hex;
using linktest::Wire;
using test_support::CharKey;
using test_support::EnterKey;
using test_support::EscKey;
using test_support::ExtendedKey;
using test_support::ScriptedKeys;

// The selector's window: columns 10 to 70, rows 5 to 15.
constexpr int kLeft = 10, kRight = 70, kTop = 5;

// Takes the whole window, yet the expectations name only the rows that hold text: three in normal
// use, a fourth when the error prompt is up.
std::vector<std::string> Rows(const ScriptedKeys::Screen& screen) {
  return screen.Lines(kLeft, kTop, kRight, 15);
}

class BaudRateTest : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    util::Settings().ClockOn = false;
    keys_.Install();
  }

  const std::vector<ScriptedKeys::Screen>& Select(std::vector<platform::BiosKey> keys) {
    keys_.Script(std::move(keys));
    ClearLog();
    SelectBaudRate(Session());
    EXPECT_EQ(keys_.unexpected(), 0) << "a key wait too many";
    EXPECT_TRUE(keys_.ScriptDone()) << "a key wait too few";
    EXPECT_EQ(ui::ScreenDepth(), 0);
    return keys_.screens();
  }

  std::int32_t PortBaud() const { return BoxPort()->Baud(); }

  // Built on the base's virtual_, which outlives it, since base members are destroyed last.
  test_support::ScriptedKeys keys_{virtual_};
};

TEST_F(BaudRateTest, SpaceCyclesTheSpeedsOnTheScreenAndEnterSwitchesBothEnds) {
  StartBox({});
  const platform::BiosKey space = CharKey(' ');
  const auto& screens = Select({space, space, space, space, EnterKey()});
  ASSERT_EQ(screens.size(), 5u);
  // Each picture is taken before its key acts: the first still shows 9600, and the fourth space
  // wraps past 38400 and 9600 to 19200, which Enter then takes.
  const std::vector<std::string> shown = {"9600", "19200", "38400", "9600", "19200"};
  for (std::size_t i = 0; i < screens.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Rows(screens[i]),
              (std::vector<std::string>{"Current Baud: 9600", "New Baud: " + shown[i],
                                        "(Enter to select, Spacebar toggles. Press Esc to exit)"}));
  }
  // Light grey on black, no frame; the cursor just after the label.
  EXPECT_EQ(screens[0].video.AttrAt(kLeft, kTop), 0x07);
  EXPECT_EQ(screens[0].video.AttrAt(kRight, 15), 0x07);
  // The video cursor counts from 0 and the window from 1. "New Baud: " is 10 characters, so the
  // cursor stands at column 20.
  EXPECT_EQ(screens[0].video.cursor_column + 1, kLeft + 10);
  EXPECT_EQ(screens[0].video.cursor_row + 1, kTop + 1);

  // The second byte is the speed's place in the cycle: 0 for 9600, 1 for 19200, 2 for 38400.
  EXPECT_EQ(Hex(PcBytesSettled(7)), Hex(Wire({0xEF, 0x01})));
  EXPECT_EQ(sim_->BoxBaud(), 19200);
  EXPECT_EQ(PortBaud(), 19200);
  EXPECT_EQ(util::Settings().BaudRate, 19200);
}

TEST_F(BaudRateTest, OnlySpaceEnterAndEscActAndEscChangesNothing) {
  struct Case {
    const char* name;
    std::vector<platform::BiosKey> keys;
    Bytes sent;
    int baud_after;
  };
  const Case cases[] = {
      {"Enter alone asks for the speed in force", {EnterKey()}, Wire({0xEF, 0x00}), 9600},
      {"function keys and letters do nothing",
       {ExtendedKey(0x3F), CharKey('x'), ExtendedKey(0x44), CharKey(' '), EscKey()},
       {},
       9600},
      {"Esc after a change puts the speed back", {CharKey(' '), CharKey(' '), EscKey()}, {}, 9600},
      {"38400",
       {CharKey(' '), ExtendedKey(0x48), CharKey(' '), EnterKey()},
       Wire({0xEF, 0x02}),
       38400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    util::Settings().BaudRate = 9600;
    StartBox({});
    Select(c.keys);
    EXPECT_EQ(Hex(PcBytesSettled(c.sent.size())), Hex(c.sent));
    EXPECT_EQ(util::Settings().BaudRate, c.baud_after);
    EXPECT_EQ(PortBaud(), c.baud_after);
    EXPECT_EQ(sim_->BoxBaud(), c.baud_after);
    ClosePort();
  }
}

// A refused request shows its status and its own reason, over the key help,
// with the prompt right below; the PC side changes all the same.
TEST_F(BaudRateTest, ARefusedRequestIsSaidAndThePcSideChangesAllTheSame) {
  struct Case {
    const char* name;
    std::optional<sim::AckMode> box;  // nullopt: no box on the line
    const char* status_line;
    const char* reason;
  };
  const Case cases[] = {
      {"no box", std::nullopt, "New Baud: 19200    Error: 2",
       "VEXO doesn't respond, check connections"},
      {"NAK", sim::AckMode::kNakAlways, "New Baud: 19200    Error: 6",
       "VEXO refused the baud rate request"},
      {"a stray reply", sim::AckMode::kStrayByte, "New Baud: 19200    Error: 5",
       "VEXO doesn't respond, check connections"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    util::Settings().BaudRate = 9600;
    if (c.box) {
      sim::Scenario scenario;
      scenario.ack = *c.box;
      StartBox(scenario);
    } else {
      StartUnconnectedLine();
      ASSERT_NO_FATAL_FAILURE(OpenPort());
    }
    const std::size_t beeps = BeepsHeard().size();
    const auto& screens = Select({CharKey(' '), EnterKey(), CharKey('x')});
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(Rows(screens[2]), (std::vector<std::string>{"Current Baud: 9600", c.status_line,
                                                          c.reason, "Press any key to continue"}));
    EXPECT_EQ(linktest::Beeps(BeepsHeard().begin() + static_cast<long>(beeps), BeepsHeard().end()),
              (linktest::Beeps{{100, 50}}));
    if (!c.box) {
      // Sent twice, unanswered.
      EXPECT_EQ(Hex(PcBytes()), Hex(linktest::Concat({Wire({0xEF, 0x01}), Wire({0xEF, 0x01})})));
    }
    EXPECT_EQ(PortBaud(), 19200);
    EXPECT_EQ(util::Settings().BaudRate, 19200);
    ClosePort();
  }
}

}  // namespace
}  // namespace screens
