// Opening the port and the start-up bring-up against the simulated box (frames
// at 9600, its monitor at 19200 or 38400) and against a silent line. On
// virtual time; the box at a raised speed, which reads the PC's speed from the
// tty, and the devices that cannot be opened over real ones.

#include "link/bring_up.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/program_box.h"
#include "app/startup.h"
#include "box_fixture.h"
#include "link/frame.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "recorded_reports.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace boxlink {
namespace {

using namespace linktest;

constexpr std::uint8_t kEnterKey = 0x0D, kEscKey = 0x1B;

// On the wire this is 02 03 EB 13 04 FD 03: start byte, length 3, the content, the XOR of
// everything from 02 on, and the end byte. Seven bytes in all.
const Bytes kFlashRequest = Wire({0xEB, 0x13, 0x04});
// The same framing around one content byte: 02 01 EC EF 03, five bytes.
const Bytes kStatusRequest = Wire({0xEC});

// Lets a case pick its line and point the program at the box through the settings, as
// InitializeBox takes its device from there. BoxFixture::SetUp puts the settings back to their
// defaults, so a device named in one case does not reach the next.
class BringUpTest : public linktest::BoxFixture {
 protected:
  explicit BringUpTest(Line line = Line::kVirtualTime) : BoxFixture(line) {}

  void UseDevice(const std::string& path) { util::Settings().ComPortDevice = path; }
};

class BringUpPtyTest : public BringUpTest {
 protected:
  BringUpPtyTest() : BringUpTest(Line::kPty) {}
};

TEST_F(BringUpTest, BoxHandlingFramesNeedsOnlyTheQuickCheck) {
  StartSimulatorOnly({});
  // The box has to be started first: sim_ is null until then, and the path to open is the box's
  // own.
  UseDevice(sim_->SlavePath());
  EXPECT_EQ(app::InitializeBox("/opt/vexo/"), BringUp::kBoxAnswers);

  // Waits for 7 + 5 + 1 = 13 bytes and then a quiet while, so a repeated request or a stray
  // wake-up text would show as extra bytes. The final ACK is the PC's answer to the box's status
  // reply.
  EXPECT_EQ(Hex(PcBytesSettled(kFlashRequest.size() + kStatusRequest.size() + 1)),
            Hex(Concat({kFlashRequest, kStatusRequest, {linktest::kAck}})));
  // A box that passes the quick check leaves no text at all; the "Initializing" line belongs to
  // the longer path.
  for (int row = 1; row <= platform::kScreenRows; ++row) EXPECT_EQ(ScreenRow(row), "") << row;
  EXPECT_EQ(platform::Video().AttrAt(1, 1), 0x0F);
  EXPECT_EQ(ui::ScreenDepth(), 1);
  EXPECT_EQ(util::Settings().DataDir, "/opt/vexo/");
  ASSERT_NE(app::ProgramPort(), nullptr);
  EXPECT_EQ(app::ProgramPort()->Baud(), 9600);
  EXPECT_EQ(app::ProgramPort()->Flow(), platform::FlowControl::kInputOnly);
}

TEST_F(BringUpTest, ADataDirectoryGivenIsKept) {
  StartSimulatorOnly({});
  UseDevice(sim_->SlavePath());
  // Set before the start. The case above begins with default settings and ends with the directory
  // passed in; here the value already present must win over that argument.
  util::Settings().DataDir = "/work/flex/";
  EXPECT_EQ(app::InitializeBox("/opt/vexo/"), BringUp::kBoxAnswers);
  EXPECT_EQ(util::Settings().DataDir, "/work/flex/");
}

TEST_F(BringUpPtyTest, MonitorAtARaisedSpeedIsBroughtDownTo9600) {
  struct Case {
    int box_baud;
    // Speeds are tried upwards until the monitor hears one: a box at 19200 is reached on the
    // second try, one at 38400 on the third.
    int wake_ups;  // "FLASH\r\r\r" sent: at 9600, 19200 and maybe 38400
  };
  for (const Case& c : {Case{19200, 2}, Case{38400, 3}}) {
    SCOPED_TRACE(c.box_baud);
    sim::Scenario scenario;
    scenario.start_baud = c.box_baud;
    scenario.start_in_monitor = true;
    StartSimulatorOnly(scenario);
    UseDevice(sim_->SlavePath());
    // The text of the pass before must not satisfy the row checks of this one.
    ui::ResetScreen();

    EXPECT_EQ(app::InitializeBox("/opt/vexo/"), BringUp::kBoxAnswers);
    EXPECT_EQ(ScreenRow(1), "Initializing VEXO...OK");
    EXPECT_EQ(ScreenRow(2), "");
    EXPECT_EQ(sim_->BoxBaud(), 9600);
    EXPECT_EQ(app::ProgramPort()->Baud(), 9600);

    // The quick check at 9600 reaches no frame handler: two transmissions.
    Bytes expected = Concat({kFlashRequest, kFlashRequest});
    // One copy of the wake-up text for each speed tried, so the 38400 case expects three in a row
    // before the monitor is told to go to 9600.
    for (int i = 0; i < c.wake_ups; ++i) expected = Concat({expected, TextBytes("FLASH\r\r\r")});
    expected = Concat({expected,
                       TextBytes("Baud 9600\r"),
                       TextBytes("\r\r\rVEXO\r"),
                       kFlashRequest,
                       kStatusRequest,
                       {linktest::kAck}});
    EXPECT_EQ(Hex(PcBytesSettled(expected.size())), Hex(expected));
    // The next pass replaces the box, and StartSimulatorOnly requires that the port on the old one
    // be closed by then.
    app::CloseProgramPort();
    sim_->Stop();
  }
}

TEST_F(BringUpTest, SilentLineShowsTheFailureScreenAndTheKeyDecides) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> keys;
    BringUp result;
    // One more than the number of Enter keys typed; it scales both the time allowed and the bytes
    // expected.
    int attempts;
  };
  const Case cases[] = {
      {"another key ends", {'x'}, BringUp::kEnd, 1},
      {"Esc ends", {kEscKey}, BringUp::kEnd, 1},
      {"B bypasses", {'B'}, BringUp::kBypassed, 1},
      {"Enter tries again, b bypasses", {kEnterKey, 'b'}, BringUp::kBypassed, 2},
  };
  // With no answer at any speed, all three wake-ups go out, the speed command and the return to
  // frames are sent blind, and the flash request is tried twice more. No status request or ACK
  // follows, since nothing was ever acknowledged.
  const Bytes one_attempt =
      Concat({kFlashRequest, kFlashRequest, TextBytes("FLASH\r\r\r"), TextBytes("FLASH\r\r\r"),
              TextBytes("FLASH\r\r\r"), TextBytes("Baud 9600\r"), TextBytes("\r\r\rVEXO\r"),
              kFlashRequest, kFlashRequest});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fatal assertion inside a helper leaves just the helper, so the wrapper is what stops this
    // test when the line could not be set up.
    ASSERT_NO_FATAL_FAILURE(StartUnconnectedLine());
    UseDevice(sim_->SlavePath());
    ui::ResetScreen();
    // Typed at once: nothing before the failure screen reads a key.
    for (std::uint8_t key : c.keys) TypeKey({key, 0});

    std::int64_t start = NowMillis();
    EXPECT_EQ(app::InitializeBox("/opt/vexo/"), c.result);
    // Time on the virtual clock, averaged over the attempts: the case with Enter and then b has
    // two, so its whole run must take about 2400 to 5000 ms.
    std::int64_t per_attempt = (NowMillis() - start) / c.attempts;
    EXPECT_GE(per_attempt, 1200);
    EXPECT_LE(per_attempt, 2500);

    // A new attempt starts from a cleared screen.
    EXPECT_EQ(ScreenRow(1), "Initializing VEXO...Failed !");
    EXPECT_EQ(ScreenRow(2), "VEXO-box doesn't respond, check connections and/or restart VEXO-box.");
    EXPECT_EQ(ScreenRow(3), "Hit Enter to try again, B to bybass test or any other key to exit...");
    EXPECT_EQ(ScreenRow(4), "");
    // Each key typed was used up: none was left over and none was dropped into the buffer for a
    // later prompt.
    EXPECT_FALSE(platform::KeyPressed());

    Bytes expected;
    for (int i = 0; i < c.attempts; ++i) expected = Concat({expected, one_attempt});
    EXPECT_EQ(Hex(PcBytes()), Hex(expected));
    app::CloseProgramPort();
  }
}

// The run's reports, its questions answered from a list (then kEnd).
class BringUpRecorder : public Recording<BringUpObserver> {
 public:
  explicit BringUpRecorder(std::vector<AfterFailure> answers = {}) : answers_(std::move(answers)) {}
  void AttemptBegins() override { list.Add("attempt"); }
  // Records the question, then hands out the answers in the order given. When the list runs out
  // the answer is kEnd, so a run that asks more often than expected ends with a differing report
  // list instead of retrying for ever.
  AfterFailure AskAfterFailure(std::string_view question) override {
    list.Add("ask", question);
    if (answers_.empty()) return AfterFailure::kEnd;
    const AfterFailure answer = answers_.front();
    answers_.erase(answers_.begin());
    return answer;
  }

 private:
  std::vector<AfterFailure> answers_;
};

// The part before the colon tells which kind of report it was: "text" for words the line continues
// after, "line" for words that finish it, "ask" for a question.
const std::string kInitializing = "text:Initializing VEXO...";
const std::string kWhatNext =
    "ask:Hit Enter to try again, B to bybass test or any other key to exit...";

// The reports of one attempt on a silent line, up to but not including the question, which is
// asked or not depending on the retry option.
Reports FailedAttempt() {
  return {"attempt", kInitializing, "line:Failed !", "line:" + std::string(kBoxSilent)};
}

// Takes the first list by value and appends to that copy, so calls can be nested to build a run of
// several attempts.
Reports Then(Reports first, const Reports& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The run on a session of its own reports what the start's screen shows.
TEST_F(BringUpTest, TheRunReportsEachAttemptAndAsksWhatNext) {
  using Retry = BringUpOptions::Retry;
  struct Case {
    const char* name;
    bool box;
    Retry retry;
    std::vector<AfterFailure> answers;
    BringUp result;
    Reports reports;
  };
  const Case cases[] = {
      {"a box that handles frames", true, Retry::kAsk, {}, BringUp::kBoxAnswers, {"attempt"}},
      {"silence, not asked", false, Retry::kOnce, {}, BringUp::kEnd, FailedAttempt()},
      {"silence, the end chosen",
       false,
       Retry::kAsk,
       {AfterFailure::kEnd},
       BringUp::kEnd,
       Then(FailedAttempt(), {kWhatNext})},
      {"silence, tried again, then bypassed",
       false,
       Retry::kAsk,
       {AfterFailure::kTryAgain, AfterFailure::kBypass},
       BringUp::kBypassed,
       Then(Then(FailedAttempt(), {kWhatNext}), Then(FailedAttempt(), {kWhatNext}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.box) {
      StartSimulatorOnly({});
    } else {
      ASSERT_NO_FATAL_FAILURE(StartUnconnectedLine());
    }
    std::string reason;
    std::unique_ptr<platform::SerialPort> port = OpenBoxPort(1, sim_->SlavePath(), 9600, reason);
    ASSERT_NE(port, nullptr) << reason;
    BoxSession session(port.get());
    // Cleared so that the 9600 checked below must have been set by the run itself, even where the
    // quick check is all it does.
    session.line_speed = 0;
    BringUpRecorder observer(c.answers);

    EXPECT_EQ(BringUpBox(session, {.retry = c.retry}, observer), c.result);
    EXPECT_EQ(observer.reports(), c.reports);
    EXPECT_EQ(session.line_speed, 9600);
    // Closed before the next pass replaces the line this port is open on.
    port->Close();
  }
}

TEST_F(BringUpTest, WithoutAPortTheRunEndsAtOnceWithoutAWord) {
  BoxSession session;
  // An answer is ready on purpose: had the run asked, "ask" would be in the reports and a retry
  // would follow. The empty list shows it neither began an attempt nor asked.
  BringUpRecorder observer({AfterFailure::kTryAgain});
  EXPECT_EQ(BringUpBox(session, {}, observer), BringUp::kEnd);
  EXPECT_EQ(observer.reports(), Reports{});
}

TEST_F(BringUpPtyTest, TheRunBringsAMonitorAtARaisedSpeedDownAndSaysOk) {
  for (int box_baud : {19200, 38400}) {
    SCOPED_TRACE(box_baud);
    sim::Scenario scenario;
    scenario.start_baud = box_baud;
    scenario.start_in_monitor = true;
    StartSimulatorOnly(scenario);
    std::string reason;
    std::unique_ptr<platform::SerialPort> port = OpenBoxPort(1, sim_->SlavePath(), 9600, reason);
    ASSERT_NE(port, nullptr) << reason;
    BoxSession session(port.get());
    BringUpRecorder observer;

    EXPECT_EQ(BringUpBox(session, {}, observer), BringUp::kBoxAnswers);
    // Trying several speeds still counts as one attempt, and success ends the line without a
    // question.
    EXPECT_EQ(observer.reports(), (Reports{"attempt", kInitializing, "line:OK"}));
    EXPECT_EQ(session.line_speed, 9600);
    EXPECT_EQ(port->Baud(), 9600);
    EXPECT_EQ(sim_->BoxBaud(), 9600);
    port->Close();
    sim_->Stop();
  }
}

// A device the user may not open says how to be let in; the first line is
// the same for every reason.
TEST(OpenFailureTextTest, PermissionDeniedNamesTheDialoutGroup) {
  EXPECT_EQ(OpenFailureText("Com1", platform::kSerialNoSuchDevice, "No such device"),
            "Failed to open port Com1. (No such device)");
  const std::string denied =
      OpenFailureText("/dev/ttyUSB0", platform::kSerialAccessDenied, "Access to the port denied");
  // The message's lines are parted by a carriage return, so cutting at the first one leaves the
  // line shared with other reasons; the advice is looked for in the whole text.
  EXPECT_EQ(denied.substr(0, denied.find('\r')),
            "Failed to open port /dev/ttyUSB0. (Access to the port denied)");
  EXPECT_NE(denied.find("dialout"), std::string::npos);
  EXPECT_NE(denied.find("sudo usermod -aG dialout $USER"), std::string::npos);
}

TEST_F(BringUpPtyTest, APortThatCannotBeOpenedIsNamedWithItsReason) {
  StartSimulatorOnly({});
  // Keeps the box's line open through the whole loop, which is what makes the last case fail as a
  // port in use.
  platform::SerialPort holder;
  ASSERT_TRUE(holder.Open(sim_->SlavePath(), {}));
  const std::string missing = "/dev/vexo-no-such-port";
  // Gives Com3 a device that does not exist. The message then names Com3, while the case that
  // passes the same path directly names the path.
  setenv("VEXO_COM3", missing.c_str(), 1);
  auto reason = [](std::uint16_t code) { return std::string(platform::SerialStatusText(code)); };
  // A device that cannot be opened is named with the system's own reason.
  const std::string no_such_file = "No such file or directory";
  struct Case {
    std::uint8_t port_number;
    std::string device;
    std::string message;
  };
  const Case cases[] = {
      {5, "", "Wrong Comport specified. Use Com1-Com4."},
      {0, "", "Wrong Comport specified. Use Com1-Com4."},
      {3, "", "Failed to open port Com3. (" + no_such_file + ")"},
      {1, missing, "Failed to open port " + missing + ". (" + no_such_file + ")"},
      {1, "/dev/null", "Failed to open port /dev/null. (" + reason(platform::kSerialNotATty) + ")"},
      {1, sim_->SlavePath(),
       "Failed to open port " + sim_->SlavePath() + ". (" + reason(platform::kSerialPortInUse) +
           ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ui::ResetScreen();
    ui::ClearScreen();
    // OpenComPort waits for a key after its message; this one ends the wait, and the empty
    // keyboard buffer below shows that it was taken.
    TypeKey({'x', 0}, 50);
    EXPECT_FALSE(app::OpenComPort(c.port_number, c.device));
    EXPECT_EQ(ScreenRow(1), c.message);
    EXPECT_EQ(ScreenRow(2), "Press any key to continue...");
    EXPECT_FALSE(platform::KeyPressed());
    EXPECT_EQ(app::ProgramPort(), nullptr);
  }
  // The environment belongs to the whole process and would reach later tests. The loop uses EXPECT
  // checks, which do not return early, so a failed case still gets here.
  unsetenv("VEXO_COM3");

  // The bring-up ends when its port cannot be opened.
  UseDevice(missing);
  TypeKey({'x', 0}, 50);
  EXPECT_EQ(app::InitializeBox("/opt/vexo/"), BringUp::kEnd);
}

// The program's port is the one its session runs on, from its install until
// it is closed, and closed for real.
TEST_F(BringUpPtyTest, TheProgramPortIsTheOneOpenPortUntilItIsClosed) {
  StartSimulatorOnly({});
  EXPECT_EQ(app::ProgramPort(), nullptr);
  EXPECT_TRUE(LineError(app::ProgramSession()));
  auto opened = std::make_unique<platform::SerialPort>();
  ASSERT_TRUE(opened->Open(sim_->SlavePath(), platform::LineSettings{}));
  // Noted before the move, which leaves the unique_ptr empty; the address is what the checks below
  // compare.
  platform::SerialPort* raw = opened.get();
  app::InstallProgramPort(std::move(opened));
  EXPECT_EQ(app::ProgramPort(), raw);
  EXPECT_EQ(app::ProgramSession().port, raw);
  LinkFrame status;
  ASSERT_TRUE(status.SetContent(Bytes{0xEC}));
  // A kOk here needs a box that answers, so it proves the installed port carries traffic and is
  // not merely recorded in the session.
  EXPECT_EQ(SendFrame(app::ProgramSession(), status), LinkOutcome::kOk);
  EXPECT_FALSE(LineError(app::ProgramSession()));

  app::CloseProgramPort();
  EXPECT_EQ(app::ProgramPort(), nullptr);
  EXPECT_EQ(app::ProgramSession().port, nullptr);
  // Closing with no port installed must be harmless.
  app::CloseProgramPort();
  // Closed for real: the device can be opened again.
  platform::SerialPort again;
  EXPECT_TRUE(again.Open(sim_->SlavePath(), platform::LineSettings{})) << again.StatusText();
}

}  // namespace
}  // namespace boxlink
