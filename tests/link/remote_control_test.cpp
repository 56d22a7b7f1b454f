// Remote radio control against the simulated box and radio on virtual time:
// the radio keys on the line to the byte, the mirrored display and the four
// status fields as the technician sees them, the failure screen with and
// without its clean-up requests, and Test-Mode with its flag in element 13
// set only for the moment of the trigger.

#include "radio/remote_control.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "link/frame.h"
#include "platform/keyboard.h"
#include "recorded_reports.h"
#include "screens/remote_control_screen.h"
#include "ui/screen.h"
#include "watched_host.h"

namespace radio {
namespace {

using linktest::Beeps;
using linktest::Bytes;
using linktest::Hex;
using linktest::Reports;
using linktest::Screen;
using linktest::WatchedHost;

const sim::ElementAddress kTestModeAddress{13, sim::Area::kMap1, 1};
const Bytes kTestModeElementData{0x02, 0x00};

const Bytes kRemoteStart{0xEB, 0x18};
const Bytes kRemoteSetUp{0xEB, 0x17, 0x01};
const Bytes kDisplayQuery{0xEB, 0x15, 0x01};
const Bytes kDisplayEnd{0xEB, 0x15, 0x00};
const Bytes kRingerQuery{0x38};
const Bytes kEventQuery{0xEB, 0x01};
const Bytes kSimQuery{0xEB, 0x05};

// Where the screen shows what: the display area and the four status values.
constexpr int kDisplayLeft = 32, kDisplayRight = 43, kDisplayLine1 = 7, kDisplayLine2 = 8;
struct Field {
  int column, row, width;
};
constexpr Field kFlip{33, 12, 6}, kSim{33, 13, 3}, kKeyPressed{54, 12, 3}, kRinger{54, 13, 3};
constexpr std::uint8_t kActive = 0xE0;    // black on yellow
constexpr std::uint8_t kInactive = 0x10;  // black on blue

std::string DisplayLine(const Screen& screen, int line) {
  return screen.Text(line == 1 ? kDisplayLine1 : kDisplayLine2, kDisplayLeft, kDisplayRight);
}

// The field's text and whether every cell of it has the attribute.
bool FieldIs(const Screen& screen, const Field& field, std::string_view text,
             std::uint8_t attribute) {
  std::string shown;
  for (int i = 0; i < field.width; ++i) {
    if (screen.Attr(field.column + i, field.row) != attribute) return false;
    shown.push_back(static_cast<char>(screen.memory[static_cast<std::size_t>(
        (field.row - 1) * platform::kBytesPerRow + (field.column + i - 1) * 2)]));
  }
  return shown == text;
}

WatchedHost::Condition DisplayShows(int line, std::string text) {
  return [line, text = std::move(text)](const Screen& screen) {
    return DisplayLine(screen, line) == text;
  };
}

platform::BiosKey Key(char character, std::uint8_t scan = 0x10) {
  return {static_cast<std::uint8_t>(character), scan};
}
const platform::BiosKey kEnterKey{0x0D, 0x1C};
const platform::BiosKey kEscKey{0x1B, 0x01};
const platform::BiosKey kDelKey{0x00, 0x53};

class RemoteControlTest : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    util::Settings().ClockOn = false;
    platform::SetHost(&watched_);
  }

  void StartRadio(const std::function<void(sim::Scenario&)>& change = {}) {
    sim::Scenario scenario;
    scenario.radio_on = true;
    if (change) change(scenario);
    StartBox(scenario);
    sim_->SetElement(kTestModeAddress, kTestModeElementData);
    ClearLog();
  }

  void TypeWhen(WatchedHost::Condition condition, platform::BiosKey key) {
    watched_.When(std::move(condition), [this, key] { TypeKey(key); });
  }

  // The screen until it returns; the script must have run out.
  void Run() {
    watched_.ForgetScreens();
    screens::RemoteRadioControl(Session());
    EXPECT_TRUE(watched_.ScriptDone()) << watched_.screens().back().Dump();
    EXPECT_EQ(ui::ScreenDepth(), 0);
  }

  bool AnyScreen(const std::function<bool(const Screen&)>& condition) const {
    return std::any_of(watched_.screens().begin(), watched_.screens().end(), condition);
  }

  std::vector<Bytes> RequestsStartingWith(std::uint8_t code) const {
    std::vector<Bytes> found;
    for (const Bytes& content : RequestContents()) {
      if (!content.empty() && content[0] == code) found.push_back(content);
    }
    return found;
  }

  Beeps BeepsHeardSince(std::size_t count) const {
    return Beeps(BeepsHeard().begin() + static_cast<long>(count), BeepsHeard().end());
  }

  WatchedHost watched_{BaseHost(), [this](platform::BiosKey key) { TypeKey(key); }};
};

TEST_F(RemoteControlTest, KeysGoToTheRadioAndItsDisplayIsMirroredUntilEsc) {
  StartRadio();
  TypeWhen(DisplayShows(1, "SARVEL"), Key('5'));
  TypeWhen(DisplayShows(2, "5"), kEnterKey);
  TypeWhen(DisplayShows(2, "5#"), Key('s'));
  TypeWhen(
      [](const Screen& s) {
        return DisplayLine(s, 1) == "Calling" && FieldIs(s, kKeyPressed, "No ", kInactive);
      },
      kEscKey);
  Run();

  EXPECT_EQ(RequestsStartingWith(0x3A),
            (std::vector<Bytes>{{0x3A, 0x35}, {0x3A, 0x23}, {0x3A, 0x14}}));
  const std::vector<Bytes> requests = RequestContents();
  ASSERT_GE(requests.size(), 6u);
  // The radio is on: the status request, the two set-up requests, then the
  // four exchanges of each pass.
  EXPECT_EQ(std::vector<Bytes>(requests.begin(), requests.begin() + 7),
            (std::vector<Bytes>{{0xEC},
                                kRemoteStart,
                                kRemoteSetUp,
                                kDisplayQuery,
                                kRingerQuery,
                                kEventQuery,
                                kSimQuery}));
  // Esc ends the screen before another poll, with no closing request.
  EXPECT_EQ(requests.back(), kSimQuery);
  EXPECT_EQ(std::count(requests.begin(), requests.end(), kDisplayEnd), 0);

  const Screen& last = watched_.screens().back();
  EXPECT_EQ(last.Text(5, 18, 58), linktest::TopLine(18, 58, "Remote Radio Control"));
  EXPECT_EQ(last.Text(6, 30, 45), linktest::TopLine(30, 45, "Display"));
  EXPECT_EQ(last.Text(12, 19, 57), " Flip status :Open   Key pressed  :No");
  EXPECT_EQ(last.Text(13, 19, 57), " SIM inserted:Yes    Ringer active:No");
  EXPECT_EQ(DisplayLine(last, 2), "5#");
  // The display in blue on light grey.
  EXPECT_EQ(last.Attr(kDisplayLeft, kDisplayLine1), 0x71);
  EXPECT_EQ(last.Attr(kDisplayRight, kDisplayLine2), 0x71);
  // The flip was reported open when the session began; the SIM is in.
  EXPECT_TRUE(FieldIs(last, kFlip, "Open  ", kActive));
  EXPECT_TRUE(FieldIs(last, kSim, "Yes", kActive));
  EXPECT_TRUE(FieldIs(last, kRinger, "No ", kInactive));
  // Each key's event showed for one pass.
  EXPECT_TRUE(AnyScreen([](const Screen& s) { return FieldIs(s, kKeyPressed, "Yes", kActive); }));
  EXPECT_TRUE(FieldIs(last, kKeyPressed, "No ", kInactive));
  EXPECT_TRUE(BeepsHeard().empty());
}

TEST_F(RemoteControlTest, FlipAndKeyEventsLeaveEachOthersFieldAsItWas) {
  StartRadio();
  // A key first, so that the key field shows "Yes" when the flip closes.
  TypeWhen(DisplayShows(1, "SARVEL"), Key('7'));
  watched_.When([](const Screen& s) { return FieldIs(s, kKeyPressed, "Yes", kActive); },
                [this] { SetScenario([](sim::Scenario& s) { s.flip_closed = true; }); });
  TypeWhen([](const Screen& s) { return FieldIs(s, kFlip, "Closed", kActive); }, kEscKey);
  Run();

  const Screen* closed = nullptr;
  for (const Screen& screen : watched_.screens()) {
    if (FieldIs(screen, kFlip, "Closed", kActive)) {
      closed = &screen;
      break;
    }
  }
  ASSERT_NE(closed, nullptr);
  // The flip event came with the key field still showing the key before it.
  EXPECT_TRUE(FieldIs(*closed, kKeyPressed, "Yes", kActive)) << closed->Dump();
}

TEST_F(RemoteControlTest, StatusFieldsFollowTheRadiosFlipSimAndRinger) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> scenario;
    Field field;
    const char* text;
    std::uint8_t attribute;
  };
  const Case cases[] = {
      {"flip closed", [](sim::Scenario& s) { s.flip_closed = true; }, kFlip, "Closed", kActive},
      {"no SIM card", [](sim::Scenario& s) { s.sim_inserted = false; }, kSim, "No ", kInactive},
      {"ringer rings", [](sim::Scenario& s) { s.ringer_active = true; }, kRinger, "Yes", kActive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio(c.scenario);
    // Two passes: the second shows what the first left.
    TypeWhen(
        [](const Screen& s) {
          return FieldIs(s, kKeyPressed, "No ", kInactive) && !DisplayLine(s, 1).empty();
        },
        Key('#'));
    TypeWhen(DisplayShows(2, "#"), kEscKey);
    Run();
    EXPECT_TRUE(FieldIs(watched_.screens().back(), c.field, c.text, c.attribute))
        << watched_.screens().back().Dump();
    ClosePort();
  }
}

TEST_F(RemoteControlTest, KeysWithoutAMeaningAndKeysTheRadioRefusesBeep) {
  // Extended keys are none of the screen's keys, whatever their scan code
  // reads as (53h S, 49h I, 54h T, 30h to 32h the digits 0 to 2): one beep
  // each, and nothing goes to the radio.
  const platform::BiosKey refused[] = {
      kDelKey,
      {0x00, 0x49} /* PgUp */,
      {0x00, 0x54} /* Shift+F1 */,
      {0x00, 0x30} /* Alt+B */,
      {0x00, 0x31} /* Alt+N */,
      {0x00, 0x32} /* Alt+M */,
      {0x00, 0x14} /* Alt+T */,
      {0x00, 0x17} /* Alt+I */,
      {0x00, 0x3B} /* F1 */,
      {0x00, 0x1C} /* Alt+Enter */,
      Key('x'),
      Key('%', 0x06),
  };
  StartRadio();
  std::size_t typed = 0;
  TypeWhen(DisplayShows(1, "SARVEL"), refused[typed++]);
  for (; typed < std::size(refused); ++typed) {
    watched_.When([this, typed](const Screen&) { return BeepsHeard().size() == typed; },
                  [this, key = refused[typed]] { TypeKey(key); });
  }
  const std::size_t refused_count = std::size(refused);
  // A radio switched off does not take its keys.
  watched_.When(
      [this, refused_count](const Screen&) { return BeepsHeard().size() == refused_count; },
      [this] {
        sim_->SetRadioOn(false);
        TypeKey(Key('1'));
      });
  watched_.When(
      [this, refused_count](const Screen&) { return BeepsHeard().size() == refused_count + 1; },
      [this] { TypeKey(kEscKey); });
  Run();

  EXPECT_EQ(RequestsStartingWith(0x3A), (std::vector<Bytes>{{0x3A, 0x31}}));
  EXPECT_EQ(BeepsHeard(), Beeps(refused_count + 1, {100, 50}));
  // No Test-Mode (element 13 read and written, the trigger), no radio
  // information (the version request).
  for (std::uint8_t code : {0xD8, 0xD9, 0xEE, 0xBB}) {
    EXPECT_TRUE(RequestsStartingWith(code).empty()) << std::hex << int{code};
  }
  EXPECT_EQ(sim_->Element(kTestModeAddress), kTestModeElementData);
}

TEST_F(RemoteControlTest, ABoxThatFallsSilentGetsTheCleanUpRequestsBeforeTheKeyWait) {
  StartRadio([](sim::Scenario& s) { s.silent_after_display_queries = 2; });
  const std::string message = "VEXO doesn't respond, check connections";
  std::size_t requests_at_key = 0;
  watched_.When(
      [this](const Screen& s) {
        const std::vector<Bytes> requests = RequestContents();
        return s.Shows("Press any key to continue") &&
               std::count(requests.begin(), requests.end(), kRemoteSetUp) == 3;
      },
      [&] {
        requests_at_key = RequestContents().size();
        TypeKey(Key('x'));
      });
  Run();

  const std::vector<Bytes> requests = RequestContents();
  EXPECT_EQ(requests_at_key, requests.size());
  // The second display answer was the last: the ringer query went twice
  // unanswered, then the clean-up went out twice each, unanswered too.
  ASSERT_GE(requests.size(), 6u);
  EXPECT_EQ(std::vector<Bytes>(requests.end() - 6, requests.end()),
            (std::vector<Bytes>{kRingerQuery, kRingerQuery, kDisplayEnd, kDisplayEnd, kRemoteSetUp,
                                kRemoteSetUp}));
  EXPECT_EQ(std::count(requests.begin(), requests.end(), kDisplayQuery), 2);

  const Screen* shown = watched_.FirstShowing("Press any key to continue");
  ASSERT_NE(shown, nullptr);
  // A fresh box: the message in red, wrapped in its window, the prompt black.
  linktest::ExpectRows(*shown, 6, 19, 57,
                       {message, " and try again.", "", "Press any key to continue"});
  EXPECT_EQ(shown->Attr(19, 6), 0x94);
  EXPECT_EQ(shown->Attr(19, 9), 0x90);
  EXPECT_FALSE(shown->Shows("Flip status"));
}

TEST_F(RemoteControlTest, AFailureAtTheStartSendsNoCleanUp) {
  struct Case {
    const char* name;
    Bytes refused;
    std::vector<Bytes> requests;
  };
  const Case cases[] = {
      {"EB 18 refused", kRemoteStart, {{0xEC}, kRemoteStart, kRemoteStart}},
      {"EB 17 01 refused", kRemoteSetUp, {{0xEC}, kRemoteStart, kRemoteSetUp, kRemoteSetUp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio([&](sim::Scenario& s) { s.refused_requests = {c.refused}; });
    watched_.When(linktest::Showing("Press any key to continue"), [this] { TypeKey(Key('x')); });
    Run();
    EXPECT_EQ(RequestContents(), c.requests);
    EXPECT_NE(watched_.FirstShowing("VEXO doesn't respond, check connections"), nullptr);
    ClosePort();
  }
}

TEST_F(RemoteControlTest, ARadioThatIsOffIsSwitchedOnOrTheReasonIsShown) {
  // Switched on: "OK" after the progress text, then the screen runs.
  StartRadio([](sim::Scenario& s) { s.radio_on = false; });
  TypeWhen(DisplayShows(1, "SARVEL"), kEscKey);
  Run();
  EXPECT_NE(watched_.FirstShowing("Turning on the radio...OK"), nullptr);
  EXPECT_EQ(sim_->PowerKeyPresses(), 1);
  ClosePort();

  StartRadio([](sim::Scenario& s) {
    s.radio_on = false;
    s.presses_to_power_on = 99;
  });
  const std::size_t beeps = BeepsHeard().size();
  watched_.When(linktest::Showing("Press any key to continue..."), [this] { TypeKey(Key('x')); });
  Run();
  const Screen* shown = watched_.FirstShowing("Press any key to continue...");
  ASSERT_NE(shown, nullptr);
  linktest::ExpectRows(
      *shown, 6, 19, 57,
      {"Turning on the radio...Can't turn radio", " on, check connections", "",
       "Please correct the problem and try agai", "n.", "", "Press any key to continue..."});
  EXPECT_EQ(shown->Attr(19, 12), 0x94);
  EXPECT_EQ(BeepsHeardSince(beeps), (Beeps{{100, 50}}));
  EXPECT_TRUE(RequestsStartingWith(0xEB).empty());
}

TEST_F(RemoteControlTest, TOnTheScreenPutsTheRadioInTestModeAndIOpensRadioInformation) {
  StartRadio();
  sim_->SetElement({81, sim::Area::kMap1, 1}, {0x00, 0x00});
  sim_->SetElement({97, sim::Area::kMap1, 1}, {0x00});
  TypeWhen(DisplayShows(1, "SARVEL"), Key('t'));
  TypeWhen(DisplayShows(1, "Test-Mode"), Key('i'));
  TypeWhen(linktest::Showing("Press any key to continue..."), Key('x'));
  // Back on the remote control screen, as it was.
  TypeWhen(
      [](const Screen& s) {
        return DisplayLine(s, 1) == "Test-Mode" && !s.Shows("Radio information");
      },
      kEscKey);
  Run();
  EXPECT_EQ(sim_->Element(kTestModeAddress), kTestModeElementData);
  EXPECT_EQ(RequestsStartingWith(0xEE).size(), 1u);
  EXPECT_EQ(RequestsStartingWith(0xBB).size(), 1u);
}

TEST_F(RemoteControlTest, TestModeSetsTheFlagOnlyForTheTrigger) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> scenario;
    bool result;
    std::vector<Bytes> writes;  // the element writes, in order
    bool trigger_sent;
  };
  const Bytes with_flag{0xD8, 13, 0x00, 0x01, 0x12, 0x00};
  const Bytes restored{0xD8, 13, 0x00, 0x01, 0x02, 0x00};
  const Case cases[] = {
      {"entered", {}, true, {with_flag, restored}, true},
      {"element 13 unreadable",
       [](sim::Scenario& s) {
         s.read_answer = 0xF2;
         s.answer_element = 13;
       },
       false,
       {},
       false},
      {"flag refused",
       [](sim::Scenario& s) {
         s.write_answer = 0xF2;
         s.answer_element = 13;
       },
       false,
       {with_flag, restored},
       false},
      // The trigger not acknowledged: the flag is put back all the same.
      {"trigger refused",
       [](sim::Scenario& s) { s.refused_requests = {{0xEE}}; },
       false,
       {with_flag, restored},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio(c.scenario);
    boxlink::BoxSession session(BoxPort());
    RemoteControlObserver observer;
    EXPECT_EQ(EnterTestMode(session, observer), c.result);
    EXPECT_EQ(RequestsStartingWith(0xD8), c.writes);
    EXPECT_EQ(RequestsStartingWith(0xEE).empty(), !c.trigger_sent);
    EXPECT_EQ(sim_->Element(kTestModeAddress), kTestModeElementData);
    if (c.trigger_sent) {
      // The trigger went between the two writes.
      const std::vector<Bytes> requests = RequestContents();
      const auto trigger = std::find(requests.begin(), requests.end(), Bytes{0xEE});
      EXPECT_EQ(std::count(requests.begin(), trigger, with_flag), 1);
      EXPECT_EQ(std::count(trigger, requests.end(), restored), 1);
    }
    ClosePort();
  }
}

// What the exchanges found, in order; the display as its two lines.
class RemoteRecorder : public linktest::Recording<RemoteControlObserver> {
 public:
  void DisplayChar(int column, int line, std::uint8_t screen_char) override {
    std::string& text = display[line - 1];
    if (text.size() < static_cast<std::size_t>(column)) text.resize(column, ' ');
    text[static_cast<std::size_t>(column - 1)] = static_cast<char>(screen_char);
  }
  void Ringer(bool active) override { list.Add("ringer", active ? "yes" : "no"); }
  void Flip(bool closed) override { list.Add("flip", closed ? "closed" : "open"); }
  void KeyPressed(bool pressed) override { list.Add("key", pressed ? "yes" : "no"); }
  void SimCard(bool inserted) override { list.Add("sim", inserted ? "yes" : "no"); }
  void TestModeFlagLeft() override { list.Add("flag left"); }

  std::string Display(int line) const {
    std::string text = display[line - 1];
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  std::string display[2];
};

// The run on a session of its own, on the port of the box started last.
struct OwnSession {
  explicit OwnSession(platform::SerialPort* port) : session(port) {}
  boxlink::BoxSession session;
  RemoteRecorder recorder;
  RemoteControl remote{session, recorder};
};

// Two passes of the run on a session of its own, a radio key between them
// where the case presses one: the flip as the session begins, then the key
// events, and the display as the radio shows it.
TEST_F(RemoteControlTest, EachPassReportsTheDisplayAndTheFourStatusFields) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> scenario;
    std::optional<std::uint8_t> key;
    Reports reports;
    std::string line2;
  };
  const Case cases[] = {
      {"flip open, SIM in, ringer idle",
       {},
       std::nullopt,
       {"ringer:no", "flip:open", "sim:yes", "ringer:no", "key:no", "sim:yes"},
       ""},
      {"flip closed",
       [](sim::Scenario& s) { s.flip_closed = true; },
       std::nullopt,
       {"ringer:no", "flip:closed", "sim:yes", "ringer:no", "key:no", "sim:yes"},
       ""},
      {"ringer rings, no SIM card",
       [](sim::Scenario& s) {
         s.ringer_active = true;
         s.sim_inserted = false;
       },
       std::nullopt,
       {"ringer:yes", "flip:open", "sim:no", "ringer:yes", "key:no", "sim:no"},
       ""},
      {"key 5 pressed",
       {},
       0x35,
       {"ringer:no", "flip:open", "sim:yes", "ringer:no", "key:yes", "sim:yes"},
       "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio(c.scenario);
    OwnSession own(BoxPort());
    RemoteControl& remote = own.remote;
    const RemoteRecorder& recorder = own.recorder;
    ASSERT_TRUE(remote.Start());
    EXPECT_TRUE(remote.Poll());
    if (c.key) {
      EXPECT_TRUE(remote.PressKey(*c.key));
    }
    EXPECT_TRUE(remote.Poll());
    EXPECT_EQ(recorder.reports(), c.reports);
    EXPECT_EQ(recorder.Display(1), "SARVEL");
    EXPECT_EQ(recorder.Display(2), c.line2);
    const std::vector<Bytes> requests = RequestContents();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), kDisplayQuery), 2);
    ClosePort();
  }
}

TEST_F(RemoteControlTest, TheCleanUpAfterAFailureIsOwedOnlyOnceADisplayQueryWentOut) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> scenario;
    bool started;
    std::vector<Bytes> after_failure;  // the requests EndAfterFailure sends
  };
  const Case cases[] = {
      {"start refused", [](sim::Scenario& s) { s.refused_requests = {kRemoteStart}; }, false, {}},
      {"silent after the first display answer",
       [](sim::Scenario& s) { s.silent_after_display_queries = 1; },
       true,
       {kDisplayEnd, kDisplayEnd, kRemoteSetUp, kRemoteSetUp}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio(c.scenario);
    OwnSession own(BoxPort());
    RemoteControl& remote = own.remote;
    EXPECT_EQ(remote.Start(), c.started);
    if (c.started) {
      EXPECT_FALSE(remote.Poll());
    }
    const std::size_t before = RequestContents().size();
    remote.EndAfterFailure();
    const std::vector<Bytes> requests = RequestContents();
    EXPECT_EQ(std::vector<Bytes>(requests.begin() + static_cast<long>(before), requests.end()),
              c.after_failure);
    ClosePort();
  }
}

TEST_F(RemoteControlTest, SwitchingOnReportsItsTextAndGivesTheRadioASecond) {
  StartRadio([](sim::Scenario& s) { s.radio_on = false; });
  OwnSession on(BoxPort());
  EXPECT_FALSE(on.remote.RadioOn());
  const std::int64_t before = NowMillis();
  EXPECT_TRUE(on.remote.SwitchRadioOn());
  EXPECT_GE(NowMillis() - before, 1000);
  EXPECT_EQ(on.recorder.reports(), (Reports{"text:Turning on the radio..."}));
  ClosePort();

  StartRadio([](sim::Scenario& s) {
    s.radio_on = false;
    s.presses_to_power_on = 99;
  });
  OwnSession off(BoxPort());
  EXPECT_FALSE(off.remote.SwitchRadioOn());
  EXPECT_EQ(off.session.error_text, "Can't turn radio on, check connections");
  EXPECT_EQ(off.recorder.reports(), (Reports{"text:Turning on the radio..."}));
}

// The flag left set after the trigger is the one report of Test-Mode, so
// that its screen can beep.
TEST_F(RemoteControlTest, TestModeReportsAFlagThatCouldNotBePutBack) {
  const Bytes restored{0xD8, 13, 0x00, 0x01, 0x02, 0x00};
  struct Case {
    const char* name;
    std::vector<Bytes> refused;
    bool result;
    Reports reports;
    Bytes element_after;
  };
  const Case cases[] = {
      {"put back", {}, true, {}, kTestModeElementData},
      {"put-back refused", {restored}, true, {"flag left"}, {0x12, 0x00}},
      {"trigger refused", {{0xEE}}, false, {}, kTestModeElementData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio([&](sim::Scenario& s) { s.refused_requests = c.refused; });
    boxlink::BoxSession session(BoxPort());
    RemoteRecorder recorder;
    EXPECT_EQ(EnterTestMode(session, recorder), c.result);
    EXPECT_EQ(recorder.reports(), c.reports);
    EXPECT_EQ(sim_->Element(kTestModeAddress), c.element_after);
    ClosePort();
  }
}

}  // namespace
}  // namespace radio
