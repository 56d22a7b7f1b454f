// The box's text monitor and the frame probes against the simulated box: the
// bytes on the line as the box's log holds them. On virtual time; a change of
// the PC's speed over a real pty, where the box reads it from the tty.

#include "link/monitor.h"

#include <string>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "link/box_responds.h"
#include "link/frame.h"
#include "link/line_speed.h"
#include "recorded_reports.h"
#include "screens/run_screen.h"
#include "util/settings.h"

namespace boxlink {
namespace {

using namespace linktest;

// Uses the fixture's default line, on virtual time, so the time limits below don't depend on the
// machine's load.
class MonitorTest : public linktest::BoxFixture {};

// A real pty, because here the box must notice the PC's speed from the tty.
class MonitorPtyTest : public linktest::BoxFixture {
 protected:
  MonitorPtyTest() : BoxFixture(Line::kPty) {}
};

TEST_F(MonitorTest, SendTextPacesEveryCharacterTheLastIncluded) {
  StartBox({});
  ClearLog();
  std::int64_t start = NowMillis();
  SendText(BoxPort(), "FLASH\r\r\r", 10);
  std::int64_t elapsed = NowMillis() - start;
  EXPECT_GE(elapsed, 80);
  EXPECT_LT(elapsed, 300);
  EXPECT_EQ(Hex(PcBytesSettled(8)), Hex(TextBytes("FLASH\r\r\r")));
  std::vector<std::int64_t> times;
  for (const sim::LoggedByte& entry : sim_->Log().Entries()) {
    if (entry.direction == sim::Direction::kPcToBox) times.push_back(entry.micros);
  }
  ASSERT_EQ(times.size(), 8u);
  // The box logs a byte when it is read, so one gap may shrink by the read
  // latency of the byte before it; the span of the seven gaps may not.
  EXPECT_GE(times.back() - times.front(), 7 * 9000);
  for (std::size_t i = 1; i < times.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(times[i] - times[i - 1], 5000);
  }
}

TEST_F(MonitorTest, WaitForTextLooksOnlyAtTheLineSinceTheLastCarriageReturn) {
  StartBox({});
  struct Case {
    const char* name;
    std::string box_sends;
    std::string target;
    std::string abort;
    std::uint16_t seconds;
    bool found;
    int min_ms;
    int max_ms;
  };
  const Case cases[] = {
      {"three letters, then the prompt", "abc>", ">", "", 1, true, 0, 500},
      {"target split by a carriage return", "O\rK", "OK", "", 1, false, 950, 1300},
      {"line feed stays in the line", "a\nb", "a\nb", "", 1, true, 0, 500},
      {"nothing comes", "", ">", "", 1, false, 950, 1300},
      {"254 characters and the prompt", std::string(254, 'x') + ">", ">", "", 3, true, 0, 1000},
      {"255 characters fill the line", std::string(255, 'x') + ">", ">", "", 3, false, 0, 1000},
      {"256 characters, no target", std::string(256, 'x'), "OK", "", 3, false, 0, 1000},
      {"abort text ends the wait", "ERROR\r\n>", ">", "ERR", 3, false, 0, 500},
      {"one character completes both", "ERR", "RR", "ERR", 3, true, 0, 500},
      {"abort text before the target on its line", "ERR>", ">", "ERR", 3, false, 0, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    sim_->SendRaw(TextBytes(c.box_sends));
    std::int64_t start = NowMillis();
    bool found = WaitForText(BoxPort(), c.target, c.abort, c.seconds, nullptr);
    std::int64_t elapsed = NowMillis() - start;
    EXPECT_EQ(found, c.found);
    EXPECT_GE(elapsed, c.min_ms);
    EXPECT_LE(elapsed, c.max_ms);
  }
}

// The screens' echo at the cursor.
TEST_F(MonitorTest, EchoWritesWhatArrivesAndEndsTheScreenLineAtCarriageReturn) {
  StartBox({});
  screens::CursorReports at_cursor;
  for (Echo echo : {Echo::kOff, Echo::kOn}) {
    SCOPED_TRACE(echo == Echo::kOn ? "echo" : "no echo");
    ui::ClearScreen();
    ClearLog();
    sim_->SendRaw(TextBytes("ab\r\ncd>"));
    EXPECT_TRUE(WaitForText(BoxPort(), ">", {}, 1, echo == Echo::kOn ? &at_cursor : nullptr));
    EXPECT_EQ(ScreenRow(1), echo == Echo::kOn ? "ab" : "");
    EXPECT_EQ(ScreenRow(2), echo == Echo::kOn ? "cd>" : "");
  }
}

// What the screen echoes is what the observer is told: a carriage return
// ends its line, a line feed is not shown.
TEST_F(MonitorTest, TheEchoTellsTheObserverEachCharacterAndEachLineEnd) {
  StartBox({});
  struct Case {
    const char* name;
    std::string box_sends;
    Reports reports;
  };
  const Case cases[] = {
      {"two lines and the prompt",
       "ab\r\ncd>",
       {"text:a", "text:b", "line", "text:c", "text:d", "text:>"}},
      {"the prompt alone", ">", {"text:>"}},
      {"line feeds only", "\n\n>", {"text:>"}},
  };
  BoxSession session(BoxPort());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    sim_->SendRaw(TextBytes(c.box_sends));
    Recording<RunObserver> echo;
    EXPECT_TRUE(WaitForText(session, ">", {}, 1, &echo));
    EXPECT_EQ(echo.reports(), c.reports);
    EXPECT_EQ(ScreenRow(1), "");
  }
}

TEST_F(MonitorTest, BoxRespondsToTheStatusRequestWhateverTheAnswer) {
  struct Case {
    const char* name;
    sim::AckMode ack;
    bool radio_on;
    bool responds;
    std::int16_t status;
    Bytes pc_bytes;
  };
  const Bytes status_request = Wire({0xEC});
  const Case cases[] = {
      {"radio on", sim::AckMode::kNormal, true, true, 0, Concat({status_request, {0x06}})},
      {"radio off", sim::AckMode::kNormal, false, true, 0, Concat({status_request, {0x06}})},
      {"silent box", sim::AckMode::kSilent, true, false, 2,
       Concat({status_request, status_request})},
      {"monitor text instead of ACK", sim::AckMode::kStrayByte, true, false, 5,
       Concat({status_request, status_request})},
  };
  StartBox({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScenario([&](sim::Scenario& scenario) { scenario.ack = c.ack; });
    sim_->SetRadioOn(c.radio_on);
    ClearLog();
    EXPECT_EQ(BoxResponds(Session()), c.responds);
    EXPECT_EQ(OutcomeNumber(Session().outcome), c.status);
    EXPECT_EQ(Hex(PcBytesSettled(c.pc_bytes.size())), Hex(c.pc_bytes));
  }
}

TEST_F(MonitorTest, EnterFlashModeWaitsForThePromptAndSaysWhyNot) {
  struct Case {
    const char* name;
    sim::AckMode ack;
    bool entered;
    std::string error_text;
  };
  const std::string no_response = "Can't enter Flash-mode, no response from VEXO-box.";
  const Case cases[] = {
      {"healthy box", sim::AckMode::kNormal, true, ""},
      {"silent box", sim::AckMode::kSilent, false, no_response},
      {"NAK", sim::AckMode::kNakAlways, false, no_response},
  };
  StartBox({});
  const Bytes request = Wire({0xEB, 0x13, 0x04});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScenario([&](sim::Scenario& scenario) { scenario.ack = c.ack; });
    Session().SetErrorText("stale");
    ClearLog();
    EXPECT_EQ(EnterFlashMode(Session(), nullptr), c.entered);
    EXPECT_EQ(Session().error_text, c.error_text);
    Bytes sent = PcBytesSettled(request.size());
    ASSERT_GE(sent.size(), request.size());
    EXPECT_EQ(Hex(Bytes(sent.begin(), sent.begin() + static_cast<long>(request.size()))),
              Hex(request));
  }
  // The box's side of a good entry: ACK, then its prompt.
  SetScenario([](sim::Scenario& scenario) { scenario.ack = sim::AckMode::kNormal; });
  ClearLog();
  ASSERT_TRUE(EnterFlashMode(Session(), nullptr));
  EXPECT_TRUE(sim_->InMonitor());
  Bytes box = BoxBytes();
  ASSERT_FALSE(box.empty());
  EXPECT_EQ(box.front(), linktest::kAck);
  EXPECT_EQ(box.back(), '>');
}

// A session of its own on the same port keeps its own reason: the program's
// stays as it was.
TEST_F(MonitorTest, EnterFlashModeLeavesItsReasonInItsOwnSession) {
  struct Case {
    const char* name;
    sim::AckMode ack;
    bool entered;
    std::string error_text;
    Reports echo;
  };
  const std::string no_response = "Can't enter Flash-mode, no response from VEXO-box.";
  const Case cases[] = {
      {"silent box", sim::AckMode::kSilent, false, no_response, {}},
      {"NAK", sim::AckMode::kNakAlways, false, no_response, {}},
      {"healthy box", sim::AckMode::kNormal, true, "", {"line", "text:>"}},
  };
  StartBox({});
  BoxSession session(BoxPort());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScenario([&](sim::Scenario& scenario) { scenario.ack = c.ack; });
    Session().SetErrorText("another session's");
    session.SetErrorText("stale");
    ClearLog();
    Recording<RunObserver> echo;
    EXPECT_EQ(EnterFlashMode(session, &echo), c.entered);
    EXPECT_EQ(session.error_text, c.error_text);
    EXPECT_EQ(echo.reports(), c.echo);
    EXPECT_EQ(Session().error_text, "another session's");
  }
}

TEST_F(MonitorPtyTest, SetLineBaudChangesOnlyThePcPort) {
  StartBox({});
  ASSERT_TRUE(BoxResponds(Session()));
  ASSERT_TRUE(SetLineBaud(BoxPort(), 19200));
  EXPECT_EQ(BoxPort()->Baud(), 19200);
  EXPECT_EQ(util::Settings().BaudRate, 9600);
  EXPECT_EQ(sim_->BoxBaud(), 9600);
  EXPECT_FALSE(BoxResponds(Session()));

  EXPECT_FALSE(SetLineBaud(BoxPort(), 12345));
  EXPECT_EQ(BoxPort()->Baud(), 19200);
  EXPECT_FALSE(SetLineBaud(nullptr, 9600));

  ASSERT_TRUE(SetLineBaud(BoxPort(), 9600));
  BoxPort()->FlushInput();
  EXPECT_TRUE(BoxResponds(Session()));
}

}  // namespace
}  // namespace boxlink
