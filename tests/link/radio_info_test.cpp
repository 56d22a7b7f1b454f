// Radio information against the simulated box and radio on virtual time: the
// version request and the fault element on the line to the byte, every
// failure text, the SIM-lock flag, and the window as the technician sees it
// at each key wait, clearing the fault included.

#include "radio/radio_info.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "link/frame.h"
#include "platform/video.h"
#include "recorded_reports.h"
#include "screens/radio_info_screen.h"
#include "support/scripted_keys.h"

namespace radio {
namespace {

using linktest::Bytes;
using linktest::Hex;
using linktest::Reports;
using linktest::Wire;
using test_support::CharKey;
using test_support::ScriptedKeys;

constexpr std::uint8_t kVersionRequest = 0xBB;
// Three bytes for the call processor, then pairs for the modem DSPs, the speech coder and the box:
// 01 02 03 reads "01.02.03" and 30 31 reads "30.31". The last pair, 40 41, is not compared with a
// field here.
const Bytes kExampleVersions{0x01, 0x02, 0x03, 0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41};
// The first two bytes of this element are the fault code and its sub-code; 08 C3 is shown as
// "08/C3".
const sim::ElementAddress kFault{81, sim::Area::kMap1, 1};
const sim::ElementAddress kSimLock{97, sim::Area::kMap1, 1};

// The text window of the radio information box: columns 16 to 65, rows 6
// to 19.
constexpr int kTextLeft = 16, kTextRight = 65, kTextTop = 6, kTextBottom = 19;

std::string WindowRow(const ScriptedKeys::Screen& screen, int line) {
  return screen.Chars(kTextTop + line - 1, kTextLeft, kTextRight);
}

std::vector<std::string> WindowLines(const ScriptedKeys::Screen& screen) {
  return screen.Lines(kTextLeft, kTextTop, kTextRight, kTextBottom);
}

// Ends each line with a bar, so that blank lines and the places where text wraps take part in the
// comparison; a blank line shows as two bars in a row.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "|";
  return text;
}

int ForegroundOf(const ScriptedKeys::Screen& screen, int line, std::string_view text) {
  return screen.ForegroundOf(kTextTop + line - 1, kTextLeft, kTextRight, text);
}

class RadioInfoTest : public linktest::BoxFixture {
 protected:
  // This override replaces the base's SetUp for the test, so it has to call it, and does so before
  // the scripted keys are installed.
  void SetUp() override {
    BoxFixture::SetUp();
    keys_.Install();
  }

  // The radio on, with the Part's example versions and these two elements.
  void StartRadio(Bytes fault, Bytes sim_lock = {0x00}, sim::Scenario scenario = {}) {
    scenario.radio_on = true;
    StartBox(scenario);
    sim_->SetVersions(kExampleVersions);
    sim_->SetEeprom({{kFault, fault}, {kSimLock, sim_lock}});
  }

  // The window with the keys typed at its key waits.
  const std::vector<ScriptedKeys::Screen>& Run(std::vector<platform::BiosKey> keys) {
    keys_.Script(std::move(keys));
    ClearLog();
    screens::RadioInfoWindow(Session());
    EXPECT_EQ(keys_.unexpected(), 0) << "a key wait too many";
    EXPECT_TRUE(keys_.ScriptDone()) << "a key wait too few";
    EXPECT_EQ(ui::ScreenDepth(), 0);
    return keys_.screens();
  }

  test_support::ScriptedKeys keys_{virtual_};
};

TEST_F(RadioInfoTest, VersionsAndFaultCodeComeFromTheVersionRequestAndElement81) {
  StartRadio({0x08, 0xC3});
  ClearLog();
  RadioVersion info;
  info.FaultCode = 0x55;
  boxlink::BoxSession session = Session();
  session.SetErrorText("left from before");
  GetVersionInfo(session, info);

  EXPECT_EQ(session.error_text, "");
  EXPECT_EQ(info.CallProcessor, "01.02.03");
  EXPECT_EQ(info.ModemDsp, "10.11");
  EXPECT_EQ(info.SpeechCoder, "20.21");
  EXPECT_EQ(info.BoxVersion, "30.31");
  EXPECT_EQ(info.FaultCode, 0x08);
  EXPECT_EQ(info.FaultSub, 0xC3);
  // The request BB, the answer acknowledged, then the fault element of Map 1.
  EXPECT_EQ(Hex(PcBytesSettled(13)), Hex(linktest::Concat({Wire({kVersionRequest}),
                                                           {linktest::kAck},
                                                           Wire({0xD9, 81, 0x00, 0x01}),
                                                           {linktest::kAck}})));
  Bytes answer{0xC4};
  answer.insert(answer.end(), kExampleVersions.begin(), kExampleVersions.end());
  EXPECT_EQ(Hex(BoxBytes()),
            Hex(linktest::Concat(
                {{linktest::kAck}, Wire(answer), {linktest::kAck}, Wire({0xD9, 0x08, 0xC3})})));
}

TEST_F(RadioInfoTest, EveryFailureHasItsTextAndEmptiesTheRecord) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> scenario;
    const char* text;
  };
  const Case cases[] = {
      {"silent box", [](sim::Scenario& s) { s.ack = sim::AckMode::kSilent; },
       "Can't get version info, VEXO doesn't respond"},
      {"F0", [](sim::Scenario& s) { s.version_answer = 0xF0; },
       "Can't get version info, Internal malfunction detected"},
      {"F1", [](sim::Scenario& s) { s.version_answer = 0xF1; },
       "Can't get version info, message not recognized"},
      {"F2", [](sim::Scenario& s) { s.version_answer = 0xF2; },
       "Can't get version info, radio doesn't respond"},
      {"other code", [](sim::Scenario& s) { s.version_answer = 0x77; },
       "Can't get version info, Unknown error"},
      // The answer is lost; what stays in the buffer is no answer code.
      {"bad checksum", [](sim::Scenario& s) { s.bad_answer_checksum = true; },
       "Can't get version info, Unknown error"},
      {"fault element refused",
       [](sim::Scenario& s) {
         s.read_answer = 0xF2;
         s.answer_element = 81;
       },
       "Can't get version info, radio doesn't respond"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio({0x08, 0xC3});
    SetScenario(c.scenario);
    RadioVersion info;
    boxlink::BoxSession session = Session();
    GetVersionInfo(session, info);
    EXPECT_EQ(session.error_text, c.text);
    EXPECT_EQ(info.FaultCode, 0);
    EXPECT_EQ(info.FaultSub, 0);
    ClosePort();
  }
}

TEST_F(RadioInfoTest, SimLockIsOneByteOfElement97) {
  struct Case {
    std::optional<Bytes> element;
    bool result;
    bool locked;
  };
  const Case cases[] = {
      {Bytes{0x00}, true, false},       {Bytes{0x01}, true, true}, {Bytes{0xFF}, true, true},
      {Bytes{0x01, 0x00}, false, true},  // another length: not available
      {std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element ? Hex(*c.element) : "no element");
    StartRadio({0x00, 0x00});
    if (c.element) {
      sim_->SetElement(kSimLock, *c.element);
    } else {
      sim_->RemoveElement(kSimLock);
    }
    bool locked = true;
    boxlink::BoxSession session = Session();
    EXPECT_EQ(GetSimLock(session, locked), c.result);
    EXPECT_EQ(locked, c.locked);
    ClosePort();
  }
}

class InfoRecorder : public linktest::Recording<RadioInfoObserver> {
 public:
  void RadioOn() override { list.Add("radio on"); }
};

// The run on a session of its own: what it reports is what the window
// shows.
TEST_F(RadioInfoTest, TheRunReportsTheRadioOnAndTheOutcomeWithItsReason) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> scenario;
    Bytes fault;
    Bytes sim_lock;
    InfoOutcome outcome;
    Reports reports;
    std::string fault_text;
    std::optional<bool> sim_locked;
    std::string call_processor;  // the versions come with their answer
  };
  const std::string turning_on = "text:Turning on the radio...";
  const Case cases[] = {
      {"on, fault stored, locked",
       {},
       {0x08, 0xC3},
       {0x01},
       InfoOutcome::kRead,
       {"radio on", "succeeded"},
       "MMI power down: No handset + MMI suicide timer expired.",
       true,
       "01.02.03"},
      {"on, nothing stored, lock of two bytes",
       {},
       {0x00, 0x00},
       {0x00, 0x00},
       InfoOutcome::kRead,
       {"radio on", "succeeded"},
       "",
       std::nullopt,
       "01.02.03"},
      {"off, one press",
       [](sim::Scenario& s) { s.radio_on = false; },
       {0x07, 0x00},
       {0x00},
       InfoOutcome::kRead,
       {turning_on, "radio on", "succeeded"},
       "EEPROM error: Invalid checksum.",
       false,
       "01.02.03"},
      {"never comes on",
       [](sim::Scenario& s) {
         s.radio_on = false;
         s.presses_to_power_on = 5;
       },
       {0x07, 0x00},
       {0x00},
       InfoOutcome::kRadioNotOn,
       {turning_on, "failed:Can't turn radio on, check connections"},
       "",
       std::nullopt,
       ""},
      {"versions refused",
       [](sim::Scenario& s) { s.version_answer = 0xF1; },
       {0x07, 0x00},
       {0x00},
       InfoOutcome::kNotRead,
       {"radio on", "failed:Can't get version info, message not recognized"},
       "",
       std::nullopt,
       ""},
      {"fault element refused",
       [](sim::Scenario& s) {
         s.read_answer = 0xF2;
         s.answer_element = 81;
       },
       {0x07, 0x00},
       {0x00},
       InfoOutcome::kNotRead,
       {"radio on", "failed:Can't get version info, radio doesn't respond"},
       "",
       std::nullopt,
       "01.02.03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Scenario scenario;
    scenario.radio_on = true;
    if (c.scenario) c.scenario(scenario);
    StartBox(scenario);
    sim_->SetVersions(kExampleVersions);
    sim_->SetEeprom({{kFault, c.fault}, {kSimLock, c.sim_lock}});
    boxlink::BoxSession session = Session();
    InfoRecorder recorder;
    RadioInformation information;
    information.fault_text = "left from before";

    EXPECT_EQ(ReadRadioInformation(session, information, recorder), c.outcome);
    EXPECT_EQ(recorder.reports(), c.reports);
    EXPECT_EQ(information.fault_text, c.fault_text);
    EXPECT_EQ(information.sim_locked, c.sim_locked);
    const bool read = c.outcome == InfoOutcome::kRead;
    EXPECT_EQ(information.version.CallProcessor, c.call_processor);
    // The reason stays in the session.
    EXPECT_EQ(read ? "succeeded" : "failed:" + session.error_text, c.reports.back());
    // Only a run that read the versions asks for the SIM lock.
    std::size_t lock_reads = 0;
    for (const Bytes& request : RequestContents()) {
      if (request == Bytes{0xD9, kSimLock.id, 0x00, 0x01}) ++lock_reads;
    }
    EXPECT_EQ(lock_reads, read ? 1u : 0u);
    ClosePort();
  }
}

TEST_F(RadioInfoTest, ClearingReportsItsOutcomeAndZeroesOnlyTheFaultBytes) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> scenario;
    Reports reports;
    Bytes fault_after;
  };
  const Case cases[] = {
      {"cleared", {}, {"succeeded"}, {0x00, 0x00, 0x5A}},
      {"write refused",
       [](sim::Scenario& s) {
         s.write_answer = 0xF2;
         s.answer_element = 81;
       },
       {"failed:Can't store EEPROM element, Access deneid"},
       {0x08, 0xC3, 0x5A}},
      // The read leaves the reason as it was: none, on a session of its own.
      {"read refused",
       [](sim::Scenario& s) {
         s.read_answer = 0xF2;
         s.answer_element = 81;
       },
       {"failed"},
       {0x08, 0xC3, 0x5A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Scenario scenario;
    if (c.scenario) c.scenario(scenario);
    StartRadio({0x08, 0xC3, 0x5A}, {0x00}, scenario);
    boxlink::BoxSession session = Session();
    linktest::Recording<boxlink::RunObserver> recorder;
    EXPECT_EQ(ClearFaultCode(session, recorder), c.reports[0] == "succeeded");
    EXPECT_EQ(recorder.reports(), c.reports);
    EXPECT_EQ(sim_->Element(kFault), c.fault_after);
    ClosePort();
  }
}

TEST_F(RadioInfoTest, NoFaultStoredShowsOnlyTheKeyPrompt) {
  StartRadio({0x00, 0x00});
  const auto& screens = Run({CharKey('c')});
  ASSERT_EQ(screens.size(), 1u);
  const ScriptedKeys::Screen& screen = screens[0];
  EXPECT_EQ(Joined(WindowLines(screen)),
            "Radio information:|Call Processor : 01.02.03|Modem DSP's    : 10.11|"
            "Speech Coder   : 20.21|No error information stored in Radio.|"
            "Radio is not SIM-Locked.||Connected to VEXO-Box ver. 30.31||"
            "Press any key to continue...|");
  // The box, its title and the colours of labels and values.
  EXPECT_EQ(screen.Row(5).substr(13, 53), "\xC9" + std::string(17, '\xCD') + "Radio information" +
                                              std::string(17, '\xCD') + "\xBB");
  EXPECT_EQ(screen.video.AttrAt(14, 5), 0x7E);
  EXPECT_EQ(screen.video.AttrAt(15, 6) >> 4, 7);  // the margin column
  EXPECT_EQ(ForegroundOf(screen, 2, "Call Processor"), 0);
  EXPECT_EQ(ForegroundOf(screen, 2, "01.02.03"), 4);
  EXPECT_EQ(ForegroundOf(screen, 6, "Radio is not"), 0);
  EXPECT_EQ(ForegroundOf(screen, 8, "30.31"), 4);
  EXPECT_EQ(ForegroundOf(screen, 10, "Press"), 0);
  // "c" here is any key: the fault element is not written.
  for (const Bytes& request : RequestContents()) EXPECT_NE(request[0], 0xD8) << Hex(request);
}

TEST_F(RadioInfoTest, StoredFaultIsDescribedAndClearedWithLowerCaseC) {
  StartRadio({0x08, 0xC3, 0x5A}, {0x01});
  const auto& screens = Run({CharKey('c'), CharKey(' ')});
  ASSERT_EQ(screens.size(), 2u);
  // Every line in the window of fourteen: the empty line above the prompt
  // gives way.
  const std::vector<std::string> lines = WindowLines(screens[0]);
  EXPECT_EQ(Joined(lines),
            "Radio information:|Call Processor : 01.02.03|Modem DSP's    : 10.11|"
            "Speech Coder   : 20.21|Radio has stored the following error information:|"
            "Fault code: 08/C3|Fault description:|"
            "MMI power down: No handset + MMI suicide timer|expired.|Radio is SIM-Locked.||"
            "Connected to VEXO-Box ver. 30.31|Press C to clear the fault code|"
            "or any other key to continue...|");
  EXPECT_EQ(ForegroundOf(screens[0], 6, "08/C3"), 4);
  EXPECT_EQ(ForegroundOf(screens[0], 6, "Fault code"), 0);
  EXPECT_EQ(ForegroundOf(screens[0], 7, "Fault description"), 0);
  EXPECT_EQ(ForegroundOf(screens[0], 8, "MMI"), 4);
  EXPECT_EQ(ForegroundOf(screens[0], 10, "Radio is SIM"), 4);
  EXPECT_EQ(ForegroundOf(screens[0], 13, "Press C"), 0);
  EXPECT_EQ(Joined(WindowLines(screens[1])),
            "Fault code is cleared.|Press any key to continue...|");
  // Bytes 1 and 2 zeroed, the rest and the length as they were.
  EXPECT_EQ(sim_->Element(kFault), (Bytes{0x00, 0x00, 0x5A}));
}

// Whatever the description and the SIM line take, every line of the
// information stays in the window of fourteen rows.
TEST_F(RadioInfoTest, EveryLineStaysVisibleInTheWindow) {
  struct Case {
    Bytes fault;
    Bytes sim_lock;
    std::vector<std::string> lines;
  };
  const std::vector<std::string> head = {"Radio information:", "Call Processor : 01.02.03",
                                         "Modem DSP's    : 10.11", "Speech Coder   : 20.21"};
  const std::string stored = "Radio has stored the following error information:";
  const Case cases[] = {
      {{0x08, 0x85},
       {0x00},
       {stored, "Fault code: 08/85", "Fault description:",
        "MMI power down: DSC bus peripheral removed or", "stuck high + MMI suicide timer expired.",
        "Radio is not SIM-Locked.", "", "Connected to VEXO-Box ver. 30.31",
        "Press C to clear the fault code", "or any other key to continue..."}},
      // Room for the empty line above the prompt: it stays.
      {{0x08, 0x85},
       {0x00, 0x00},
       {stored, "Fault code: 08/85",
        "Fault description:", "MMI power down: DSC bus peripheral removed or",
        "stuck high + MMI suicide timer expired.", "", "Connected to VEXO-Box ver. 30.31", "",
        "Press C to clear the fault code", "or any other key to continue..."}},
      {{0x01, 0x00},
       {0x01},
       {stored, "Fault code: 01/00", "Fault description:", "CPU exception error.",
        "Radio is SIM-Locked.", "", "Connected to VEXO-Box ver. 30.31", "",
        "Press C to clear the fault code", "or any other key to continue..."}},
      {{0x00, 0x00},
       {0x01},
       {"No error information stored in Radio.", "Radio is SIM-Locked.", "",
        "Connected to VEXO-Box ver. 30.31", "", "Press any key to continue..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.fault) + " SIM " + Hex(c.sim_lock));
    StartRadio(c.fault, c.sim_lock);
    const auto& screens = Run({CharKey('x')});
    ASSERT_EQ(screens.size(), 1u);
    std::vector<std::string> expected = head;
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    std::vector<std::string> lines = WindowLines(screens[0]);
    while (lines.size() > expected.size() && lines.back().empty()) lines.pop_back();
    EXPECT_EQ(Joined(lines), Joined(expected));
    ClosePort();
  }
}

TEST_F(RadioInfoTest, LongDescriptionBreaksOnceAfterTheLastSpaceWithinTheWindow) {
  StartRadio({0x08, 0x85});
  const auto& screens = Run({CharKey('x')});
  ASSERT_EQ(screens.size(), 1u);
  const std::vector<std::string> lines = WindowLines(screens[0]);
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[6], "Fault description:");
  EXPECT_EQ(lines[7], "MMI power down: DSC bus peripheral removed or");
  EXPECT_EQ(lines[8], "stuck high + MMI suicide timer expired.");
  // Any key but C leaves without a further wait and without a write.
  for (const Bytes& request : RequestContents()) EXPECT_NE(request[0], 0xD8) << Hex(request);
  EXPECT_EQ(sim_->Element(kFault), (Bytes{0x08, 0x85}));
}

TEST_F(RadioInfoTest, FaultOfAnUnknownMmiSubCodeIsNoFaultAndRatErrorAloneIsOne) {
  StartRadio({0x08, 0x45});
  auto screens = Run({CharKey('C')});
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(WindowRow(screens[0], 5), "No error information stored in Radio.");
  EXPECT_EQ(sim_->Element(kFault), (Bytes{0x08, 0x45}));
  ClosePort();

  StartRadio({0x0C, 0x07});
  screens = Run({CharKey('C'), CharKey(' ')});
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(WindowRow(screens[0], 6), "Fault code: 0C/07");
  EXPECT_EQ(WindowRow(screens[0], 8), "RAT error:");
  EXPECT_EQ(WindowRow(screens[0], 13), "Press C to clear the fault code");
  EXPECT_EQ(sim_->Element(kFault), (Bytes{0x00, 0x00}));
}

TEST_F(RadioInfoTest, SimLockLineIsLeftOutWhenItsElementIsNotOneByte) {
  StartRadio({0x00, 0x00}, {0x01, 0x01});
  const auto& screens = Run({CharKey(' ')});
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(WindowRow(screens[0], 5), "No error information stored in Radio.");
  EXPECT_EQ(WindowRow(screens[0], 6), "");
  EXPECT_EQ(WindowRow(screens[0], 7), "Connected to VEXO-Box ver. 30.31");
}

TEST_F(RadioInfoTest, ClearingThatFailsKeepsTheFaultAndSaysWhy) {
  sim::Scenario refused;
  // F2 is the answer to the write that should zero the fault code, so the version and fault reads
  // before it still succeed and the C prompt appears.
  refused.write_answer = 0xF2;
  refused.answer_element = 81;
  StartRadio({0x07, 0x00}, {0x00}, refused);
  const auto& screens = Run({CharKey('C'), CharKey(' ')});
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(WindowRow(screens[0], 8), "EEPROM error: Invalid checksum.");
  // This text wraps at the 50th column even within a word, giving "re" and "spond.", unlike the
  // fault description, which breaks at a space. The text left by the failed element write follows
  // it.
  EXPECT_EQ(Joined(WindowLines(screens[1])),
            "Sorry, can't clear the fault code, VEXO doesn't re|spond.|"
            "Can't store EEPROM element, Access deneid|Press any key to continue...|");
  EXPECT_EQ(sim_->Element(kFault), (Bytes{0x07, 0x00}));
}

TEST_F(RadioInfoTest, FailureShowsItsTextAndNoInformation) {
  sim::Scenario scenario;
  scenario.version_answer = 0xF1;
  StartRadio({0x08, 0xC3}, {0x00}, scenario);
  // Without version information there is no offer to clear, so C merely closes the window and the
  // stored fault stays.
  const auto& screens = Run({CharKey('C')});
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(Joined(WindowLines(screens[0])),
            "Can't get version info, message not recognized||Press any key to continue...|");
  EXPECT_EQ(sim_->Element(kFault), (Bytes{0x08, 0xC3}));
}

TEST_F(RadioInfoTest, RadioThatDoesNotComeOnGivesTheRedKeyPrompt) {
  sim::Scenario scenario;
  // Five presses are more than the two that EnsureRadioOn makes, so the radio stays off.
  scenario.presses_to_power_on = 5;
  // Calls StartBox directly, because StartRadio would switch the radio on.
  StartBox(scenario);
  const auto& screens = Run({CharKey(' ')});
  ASSERT_EQ(screens.size(), 1u);
  // The error text continues on the line of the progress text. Together they take 49 columns up to
  // "check", so "connections" falls on the next line.
  EXPECT_EQ(Joined(WindowLines(screens[0])),
            "Turning on the radio...Can't turn radio on, check|connections|"
            "Press any key to continue...|");
  EXPECT_EQ(ForegroundOf(screens[0], 3, "Press"), 4);
  // After a failed power-on the window must stop there and not ask for the versions.
  for (const Bytes& request : RequestContents()) EXPECT_NE(request[0], kVersionRequest);
}

}  // namespace
}  // namespace radio
