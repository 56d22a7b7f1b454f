// Both ends' line speed on a session against the simulated box on virtual
// time: the selector's switch reports a refusal with its outcome and reason
// and sets the PC side all the same; the terminal's change says how it
// ended. Either way the session's line_speed is the speed both ends were
// last set to.

#include "link/line_speed.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "recorded_reports.h"

namespace boxlink {
namespace {

using namespace linktest;

class SwitchRecorder : public Recording<LineSpeedObserver> {
 public:
  void Refused(LinkOutcome outcome, std::string_view reason) override {
    list.Add("refused " + std::to_string(OutcomeNumber(outcome)), reason);
  }
};

class LineSpeedTest : public BoxFixture {};

TEST_F(LineSpeedTest, TheSwitchReportsARefusalAndSetsThePcSideAllTheSame) {
  struct Case {
    const char* name;
    std::optional<sim::AckMode> box;  // nullopt: no box on the line
    bool acknowledged;
    Reports reports;
    std::string error_text;
  };
  const Case cases[] = {
      {"a box that takes it", sim::AckMode::kNormal, true, {}, "before"},
      {"no box",
       std::nullopt,
       false,
       {"refused 2:VEXO doesn't respond, check connections"},
       "VEXO doesn't respond, check connections"},
      {"NAK",
       sim::AckMode::kNakAlways,
       false,
       {"refused 6:VEXO refused the baud rate request"},
       "VEXO refused the baud rate request"},
      {"a stray reply",
       sim::AckMode::kStrayByte,
       false,
       {"refused 5:VEXO doesn't respond, check connections"},
       "VEXO doesn't respond, check connections"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.box) {
      sim::Scenario scenario;
      scenario.ack = *c.box;
      StartBox(scenario);
    } else {
      ASSERT_NO_FATAL_FAILURE(StartUnconnectedLine());
      ASSERT_NO_FATAL_FAILURE(OpenPort());
    }
    BoxSession session(BoxPort());
    session.SetErrorText("before");
    SwitchRecorder observer;
    EXPECT_EQ(SwitchLineSpeed(session, 19200, observer), c.acknowledged);
    EXPECT_EQ(observer.reports(), c.reports);
    EXPECT_EQ(session.error_text, c.error_text);
    EXPECT_EQ(session.line_speed, 19200);
    EXPECT_EQ(BoxPort()->Baud(), 19200);
    const Bytes request = Wire({0xEF, 0x01});
    const Bytes sent = PcBytesSettled(request.size());
    ASSERT_GE(sent.size(), request.size());
    EXPECT_EQ(Hex(Bytes(sent.begin(), sent.begin() + static_cast<long>(request.size()))),
              Hex(request));
    ClosePort();
  }
}

TEST_F(LineSpeedTest, TheChangeSaysHowItEndedAndTheSessionKeepsTheSpeedBothEndsHave) {
  StartBox({});
  BoxSession session(BoxPort());
  struct Step {
    std::int32_t rate;
    std::vector<Bytes> refused;  // the requests the box refuses from this step on
    SpeedChange change;
    std::int32_t speed_after;  // the session's, the port's and the box's
  };
  const Step steps[] = {
      {19200, {}, SpeedChange::kChanged, 19200},
      {12345, {}, SpeedChange::kPcRefused, 19200},
      // The port takes it, the box has no request for it.
      {57600, {}, SpeedChange::kBoxRefused, 19200},
      {38400, {{0xEF, 0x02}}, SpeedChange::kBoxRefused, 19200},
      // The box switches but does not answer the check at the new speed.
      {9600, {{0xEC}}, SpeedChange::kNoAnswer, 19200},
      {9600, {}, SpeedChange::kChanged, 9600},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.rate);
    SetScenario([&](sim::Scenario& s) { s.refused_requests = step.refused; });
    EXPECT_EQ(ChangeLineSpeed(session, step.rate), step.change);
    EXPECT_EQ(session.line_speed, step.speed_after);
    EXPECT_EQ(BoxPort()->Baud(), step.speed_after);
    EXPECT_EQ(sim_->BoxBaud(), step.speed_after);
  }
}

TEST(SetBoxBaudTest, OnlyTheBoxsThreeSpeedsAreAskedFor) {
  BoxSession session;  // no port: a request that goes out fails
  for (std::int32_t baud : {300, 4800, 57600, 115200}) {
    SCOPED_TRACE(baud);
    session.outcome = LinkOutcome::kOk;
    EXPECT_FALSE(SetBoxBaud(session, baud));
    EXPECT_EQ(session.outcome, LinkOutcome::kOk) << "nothing was sent";
  }
}

}  // namespace
}  // namespace boxlink
