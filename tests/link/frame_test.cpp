// The frame protocol against the simulated box: the bytes on the line as the
// box's log holds them, and the session's outcome after each transfer. On virtual time;
// over a real pty what only a real line shows: XON and XOFF and FFh through
// the tty, a hang-up, the device given back on close.

#include "link/frame.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "sim/box_sim.h"
#include "support/hex_dump.h"
#include "support/timing.h"
#include "ui/keys.h"

namespace boxlink {
namespace {

using Bytes = std::vector<std::uint8_t>;
using sim::Direction;
using std::chrono::milliseconds;

using test_support::Hex;

// Copies only the content, leaving out STX, LEN, CS and ETX, so the result compares directly with
// what a test passed in.
Bytes Content(const LinkFrame& frame) {
  auto content = frame.ContentBytes();
  return Bytes(content.begin(), content.end());
}

// Content must fit in 255 bytes. A refusal marks the test as failed but still returns the frame,
// so tests of overlong content call SetContent themselves.
LinkFrame FrameOf(const Bytes& content) {
  LinkFrame frame;
  EXPECT_TRUE(frame.SetContent(content));
  return frame;
}

constexpr std::uint8_t kEsc = 0x1B;

// ---------------------------------------------------------------------------
// The checksum alone.

TEST(FrameChecksumTest, ChecksumOfTheRequestsOnTheWire) {
  struct Case {
    Bytes content;
    std::uint8_t checksum;
  };
  const Case cases[] = {
      {{0xEC}, 0xEF},
      {{0xD9, 0x51, 0x00, 0x01}, 0x8F},
      {{0x02}, 0x01},
      {{0xEB, 0x13, 0x04}, 0xFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.content));
    EXPECT_EQ(FrameChecksum(FrameOf(c.content)), c.checksum);
  }
  // For every length the whole frame from STX to CS sums to zero.
  for (int len = 1; len <= 255; ++len) {
    Bytes content(static_cast<std::size_t>(len));
    for (int i = 0; i < len; ++i)
      content[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 91 + len);
    LinkFrame frame = FrameOf(content);
    std::uint8_t sum = kStx ^ static_cast<std::uint8_t>(len) ^ FrameChecksum(frame);
    for (std::uint8_t byte : content) sum ^= byte;
    EXPECT_EQ(sum, 0) << "LEN " << len;
  }
}

TEST(FrameContentTest, ContentLongerThanLenCanHoldIsRefused) {
  LinkFrame frame = FrameOf({0xEC});
  EXPECT_TRUE(frame.SetContent(Bytes(255, 0x42)));
  EXPECT_EQ(frame.Len(), 255);
  // One byte too many is refused, and the refusal also empties the frame: Len falls from 255 to 0
  // instead of keeping the earlier content.
  EXPECT_FALSE(frame.SetContent(Bytes(256, 0x42)));
  EXPECT_EQ(frame.Len(), 0);
}

TEST(LineErrorTest, FramingErrorsAreNoLineErrors) {
  struct Case {
    std::uint16_t status;
    bool line_error;
  };
  const Case cases[] = {
      {platform::kSerialOk, false},
      {platform::kSerialFramingError, false},
      {platform::kSerialFramingError + platform::kSerialReportedOffset, false},
      {platform::kSerialParityError + platform::kSerialReportedOffset, true},
      {platform::kSerialTimeout, true},
      {platform::kSerialLineLost, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(IsLineErrorCode(c.status), c.line_error);
  }
  // Having no port at all counts as a line error.
  EXPECT_TRUE(LineError(nullptr));
}

// ---------------------------------------------------------------------------
// Against the box.

class FrameLinkTest : public linktest::LineFixture {
 protected:
  explicit FrameLinkTest(linktest::Line line = linktest::Line::kVirtualTime) : LineFixture(line) {}

  void SetUp() override {
    LineFixture::SetUp();
    session_ = BoxSession(&port_);
  }

  void TearDown() override {
    // The port is closed before the base fixture takes down its side of the line.
    port_.Close();
    LineFixture::TearDown();
  }

  // The number of the outcome the box link shows the technician.
  std::int16_t Status() const { return OutcomeNumber(session_.outcome); }

  BoxSession session_;

  // Starts the simulator and opens port_ on its device at the scenario's own baud rate, so both
  // ends agree. The radio is on whatever the scenario says. It returns void because the ASSERT
  // macros need that.
  void StartBox(sim::Scenario scenario) {
    scenario.radio_on = true;
    ASSERT_NO_FATAL_FAILURE(StartSimulatorOnly(scenario));
    platform::LineSettings settings;
    settings.baud = scenario.start_baud;
    ASSERT_TRUE(port_.Open(sim_->SlavePath(), settings)) << port_.StatusText();
    // As the port is left after it is opened for the box.
    port_.SetFlowControl(platform::FlowControl::kBothDirections);
  }

  void ClearLog() { sim_->Log().Clear(); }

  // Leaves the port unable to transmit. The log shows only that the box has sent its XOFF, so the
  // loop then keeps the port reading input until it has acted on it, for at most 20 rounds.
  void HoldTransmitterWithXoff() {
    sim_->HoldXoff();
    ASSERT_TRUE(sim_->WaitForLog(Direction::kBoxToPc, 1, milliseconds(1000)));
    for (int i = 0; i < 20 && port_.TransmitterReady(); ++i) port_.WaitInput(10);
    ASSERT_FALSE(port_.TransmitterReady());
  }

  platform::SerialPort port_;
};

// The same fixture over a real pty, where waits take real time and a second thread can act while a
// transfer blocks.
class FrameLinkPtyTest : public FrameLinkTest {
 protected:
  FrameLinkPtyTest() : FrameLinkTest(linktest::Line::kPty) {}
};

TEST_F(FrameLinkTest, RequestsTravelAsTheirWireFrames) {
  StartBox({});
  struct Case {
    Bytes content;
    Bytes wire;
  };
  const Case cases[] = {
      {{0xEC}, {0x02, 0x01, 0xEC, 0xEF, 0x03}},
      {{0xD9, 0x51, 0x00, 0x01}, {0x02, 0x04, 0xD9, 0x51, 0x00, 0x01, 0x8F, 0x03}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.content));
    port_.FlushInput();
    ClearLog();
    LinkFrame frame = FrameOf(c.content);
    LinkFrame before = frame;
    SendFrame(session_, frame);
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(Hex(PcBytes()), Hex(c.wire));
    EXPECT_TRUE(frame.bytes == before.bytes);
    // The answer in the same buffer; the box hears the ACK.
    GetFrame(session_, frame, 1);
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(Hex(PcBytesSettled(c.wire.size() + 1)), Hex(c.wire) + "06 ");
  }
}

TEST_F(FrameLinkTest, NothingIsSentForAnEmptyOrOverlongRequest) {
  StartBox({});
  LinkFrame empty;
  session_.outcome = LinkOutcome::kOk;
  SendFrame(session_, empty);
  EXPECT_EQ(Status(), 2);

  LinkFrame overlong;
  EXPECT_FALSE(overlong.SetContent(Bytes(4 + 252, 0xD8)));
  session_.outcome = LinkOutcome::kOk;
  SendFrame(session_, overlong);
  EXPECT_EQ(Status(), 2);

  session_.outcome = LinkOutcome::kOk;
  BoxSession no_port;
  EXPECT_EQ(SendFrame(no_port, FrameOf({0xEC})), LinkOutcome::kNoReply);
  EXPECT_TRUE(PcBytesSettled(0, 200).empty());
}

TEST_F(FrameLinkTest, TheReplyByteDecidesAttemptsAndStatus) {
  StartBox({});
  struct Case {
    const char* name;
    sim::AckMode ack;
    std::int16_t status;
    std::size_t transmissions;
  };
  const Case cases[] = {
      {"ACK", sim::AckMode::kNormal, 0, 1},           {"NAK NAK", sim::AckMode::kNakAlways, 6, 2},
      {"NAK ACK", sim::AckMode::kNakThenAck, 0, 2},   {"silence", sim::AckMode::kSilent, 2, 2},
      {"stray byte", sim::AckMode::kStrayByte, 5, 2},
  };
  const Bytes wire = {0x02, 0x01, 0xEC, 0xEF, 0x03};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Scenario scenario = sim_->CurrentScenario();
    scenario.ack = c.ack;
    sim_->SetScenario(scenario);
    port_.FlushInput();
    ClearLog();
    std::size_t requests_before = sim_->Requests().size();
    SendFrame(session_, FrameOf({0xEC}));
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(sim_->Requests().size() - requests_before, c.transmissions);
    std::string expected;
    for (std::size_t i = 0; i < c.transmissions; ++i) expected += Hex(wire);
    // Acknowledged or not, no answer frame is taken here, so no ACK follows.
    EXPECT_EQ(Hex(PcBytesSettled(wire.size() * c.transmissions)), expected);
  }
}

TEST_F(FrameLinkTest, EscAbandonsASendThatXoffHolds) {
  StartBox({});
  ASSERT_NO_FATAL_FAILURE(HoldTransmitterWithXoff());
  session_.abandon_held_send = ui::TakeEsc;

  TypeKey({kEsc, platform::scan::kEscScan}, 150);
  std::int64_t wakeups_before = Wakeups();
  std::int64_t start = NowMillis();
  SendFrame(session_, FrameOf({0xEC}));
  std::int64_t elapsed = NowMillis() - start;
  EXPECT_EQ(Status(), -1);
  EXPECT_GE(elapsed, 140);
  EXPECT_LE(elapsed, 260);
  // It looks at the keyboard once a millisecond, no more often.
  EXPECT_LE(Wakeups() - wakeups_before, elapsed + 1) << "the send spins";
  // The Esc was taken out of the keyboard buffer.
  EXPECT_TRUE(platform::Keyboard().Ring().Empty());
  EXPECT_TRUE(PcBytesSettled(0, 150).empty());
}

TEST_F(FrameLinkPtyTest, EscTypedBeforeAnotherKeyDoesNotAbandonTheSend) {
  StartBox({});
  ASSERT_NO_FATAL_FAILURE(HoldTransmitterWithXoff());
  session_.abandon_held_send = ui::TakeEsc;

  platform::Keyboard().Store({kEsc, platform::scan::kEscScan});
  platform::Keyboard().Store({'a', 0x1E});
  std::thread release([this] {
    std::this_thread::sleep_for(milliseconds(300));
    sim_->ReleaseXoff();
  });
  std::int64_t start = NowMillis();
  SendFrame(session_, FrameOf({0xEC}));
  std::int64_t elapsed = NowMillis() - start;
  release.join();
  EXPECT_EQ(Status(), 0);
  EXPECT_GE(elapsed, 290);
  EXPECT_EQ(platform::Keyboard().Ring().Count(), 2);
  EXPECT_EQ(Hex(PcBytes()), "02 01 EC EF 03 ");
}

// Where no one sits at the keys (vexo), only the held limit ends the wait,
// and a typed Esc stays in the buffer.
TEST_F(FrameLinkTest, WithoutAStopOnlyTheHeldLimitEndsASendThatXoffHolds) {
  StartBox({});
  ASSERT_NO_FATAL_FAILURE(HoldTransmitterWithXoff());
  session_.abandon_held_send = nullptr;

  TypeKey({kEsc, platform::scan::kEscScan}, 150);
  SendFrame(session_, FrameOf({0xEC}));
  EXPECT_EQ(Status(), 2);
  EXPECT_EQ(platform::Keyboard().Ring().Count(), 1);
}

TEST_F(FrameLinkPtyTest, AnAnswerHoldingXonXoffAndControlBytesArrivesIntact) {
  StartBox({});
  const Bytes data = {0x11, 0x13, 0x02, 0x03, 0x06, 0x15, 0xFF, 0x00, 0x13, 0x11};
  sim_->SetElement({0x51, sim::Area::kMap1, 1}, data);
  LinkFrame frame = FrameOf({0xD9, 0x51, 0x00, 0x01});
  SendFrame(session_, frame);
  ASSERT_EQ(Status(), 0);
  GetFrame(session_, frame, 1);
  EXPECT_EQ(Status(), 0);
  Bytes expected = {0xD9};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(Hex(Content(frame)), Hex(expected));
  EXPECT_EQ(frame[frame.Len() + 3], kEtx);
  Bytes pc = PcBytesSettled(9);
  ASSERT_FALSE(pc.empty());
  EXPECT_EQ(pc.back(), kAck);
  EXPECT_EQ(sim_->AcknowledgedAnswers(), 1u);
}

// The longest answer, 258 bytes after its STX at 9600 baud, is let in with a
// few wake-ups rather than one a byte, and acknowledged once it is whole.
TEST_F(FrameLinkTest, TheLongestAnswerIsLetInWithAFewWakeUps) {
  StartBox({});
  const Bytes data(254, 0x5A);
  sim_->SetElement({0x51, sim::Area::kMap1, 1}, data);
  LinkFrame frame = FrameOf({0xD9, 0x51, 0x00, 0x01});
  SendFrame(session_, frame);
  ASSERT_EQ(Status(), 0);
  const std::int64_t wakeups_before = Wakeups();
  const std::int64_t start = NowMillis();
  GetFrame(session_, frame, 1);
  EXPECT_EQ(Status(), 0);
  EXPECT_LE(Wakeups() - wakeups_before, 8) << "a wake-up a byte";
  // The frame's own line time, and no more than a few milliseconds after it.
  EXPECT_LE(NowMillis() - start, 2 + 259 * 10 * 1000 / 9600 + 5);
  Bytes expected = {0xD9};
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(Hex(Content(frame)), Hex(expected));
  // The request, then the ACK.
  EXPECT_EQ(Hex(PcBytesSettled(9)), "02 04 D9 51 00 01 8F 03 06 ");
}

TEST_F(FrameLinkTest, AnAnswerWithAWrongChecksumGetsNeitherAckNorNak) {
  sim::Scenario scenario;
  scenario.bad_answer_checksum = true;
  StartBox(scenario);
  LinkFrame frame = FrameOf({0xEC});
  SendFrame(session_, frame);
  ASSERT_EQ(Status(), 0);
  GetFrame(session_, frame, 1);
  EXPECT_EQ(Status(), 3);
  EXPECT_EQ(frame.Len(), 0);
  EXPECT_EQ(Hex(PcBytesSettled(5, 300)), "02 01 EC EF 03 ");
  EXPECT_EQ(sim_->AcknowledgedAnswers(), 0u);
}

TEST_F(FrameLinkTest, AnswerFramesAsTheyComeOffTheLine) {
  StartBox({});
  struct Case {
    const char* name;
    Bytes raw;
    std::int16_t status;
    Bytes content;       // when the frame is taken
    int min_ms, max_ms;  // how long GetFrame takes
  };
  const Case cases[] = {
      {"noise and monitor text before STX",
       {'a', 'b', '>', 0x0D, 0x0A, 0x06, 0x02, 0x02, 0xED, 0x00, 0xED, 0x03},
       0,
       {0xED, 0x00},
       0,
       90},
      {"XON and XOFF in the content",
       {0x02, 0x03, 0x11, 0x13, 0x15, 0x16, 0x03},
       0,
       {0x11, 0x13, 0x15},
       0,
       90},
      {"wrong byte in the ETX position, taken at once",
       {0x02, 0x02, 0xED, 0x00, 0xED, 0x55},
       0,
       {0xED, 0x00},
       0,
       90},
      {"ETX never comes, taken after 2 ticks of silence",
       {0x02, 0x02, 0xED, 0x00, 0xED},
       0,
       {0xED, 0x00},
       100,
       200},
      {"LEN 0", {0x02, 0x00}, 3, {}, 100, 200},
      {"CS never comes", {0x02, 0x02, 0xED, 0x00}, 3, {}, 100, 200},
      {"wrong CS", {0x02, 0x02, 0xED, 0x00, 0xEE, 0x03}, 3, {}, 0, 90},
      {"nothing after STX", {0x02}, 2, {}, 100, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.raw));
    port_.FlushInput();
    ClearLog();
    LinkFrame frame;
    frame.bytes.fill(0xAA);
    std::int64_t start = NowMillis();
    sim_->SendRaw(c.raw);
    GetFrame(session_, frame, 1);
    std::int64_t elapsed = NowMillis() - start;
    EXPECT_EQ(Status(), c.status);
    EXPECT_GE(elapsed, c.min_ms);
    EXPECT_LE(elapsed, c.max_ms);
    if (c.status == 0) {
      EXPECT_EQ(Hex(Content(frame)), Hex(c.content));
      EXPECT_EQ(Hex(PcBytesSettled(1)), "06 ");
    } else {
      EXPECT_EQ(frame.Len(), 0);
      EXPECT_TRUE(PcBytesSettled(0).empty());
    }
    // Only what came was stored: past the last byte received the buffer
    // keeps what it held.
    EXPECT_EQ(frame[std::max<std::size_t>(c.raw.size(), 2)], 0xAA);
  }
}

// The frames carry no sequence number: a frame taken with anything else
// around it, or one that a lost or doubled byte may have made, is taken as
// the Part of the protocol says, but the exchange is marked irregular so
// that its data are asked for again.
TEST_F(FrameLinkTest, AFrameTakenWithAnythingAroundItMarksTheExchangeIrregular) {
  StartBox({});
  struct Case {
    const char* name;
    Bytes raw;
    std::int16_t status;
    bool irregular;
  };
  const Case cases[] = {
      {"a frame alone", {0x02, 0x02, 0xED, 0x00, 0xED, 0x03}, 0, false},
      {"XON and XOFF in the content", {0x02, 0x03, 0x11, 0x13, 0x15, 0x16, 0x03}, 0, false},
      {"noise before STX", {'>', 0x02, 0x02, 0xED, 0x00, 0xED, 0x03}, 0, true},
      {"wrong byte in the ETX position", {0x02, 0x02, 0xED, 0x00, 0xED, 0x55}, 0, true},
      {"ETX never comes", {0x02, 0x02, 0xED, 0x00, 0xED}, 0, true},
      // D9 11 D8 with its 11h doubled: the checksum still comes out right.
      {"a doubled byte the checksum cannot see",
       {0x02, 0x03, 0xD9, 0x11, 0x11, 0xD8, 0x11, 0x03},
       0,
       true},
      {"wrong CS", {0x02, 0x02, 0xED, 0x00, 0xEE, 0x03}, 3, true},
      {"LEN 0", {0x02, 0x00}, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.raw));
    Pass(300);
    port_.FlushInput();
    ForgetLineHistory(session_);
    LinkFrame frame;
    sim_->SendRaw(c.raw);
    GetFrame(session_, frame, 1);
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(!session_.history.trace.Clean(), c.irregular);
  }
}

// An XOFF from the box holds a request; one that is never taken back ends
// the exchange after 10 s, the longest wait of the link, and the line is
// free for the next request.
TEST_F(FrameLinkTest, AnXoffHoldsARequestAtMostTenSeconds) {
  struct Case {
    const char* name;
    int release_after_ms;  // -1: never
    std::int16_t status;
    std::int64_t min_ms, max_ms;
  };
  const Case cases[] = {
      {"XON after 3 s", 3000, 0, 3000, 3300},
      {"no XON", -1, 2, 10'000, 10'300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBox({});
    ASSERT_NO_FATAL_FAILURE(HoldTransmitterWithXoff());
    if (c.release_after_ms >= 0)
      Memory().After(c.release_after_ms, [this] { sim_->ReleaseXoff(); });
    ClearLog();
    const std::int64_t start = NowMillis();
    SendFrame(session_, FrameOf({0xEC}));
    const std::int64_t elapsed = NowMillis() - start;
    EXPECT_EQ(Status(), c.status);
    EXPECT_GE(elapsed, c.min_ms);
    EXPECT_LE(elapsed, c.max_ms);
    // The next request goes out and is taken.
    SendFrame(session_, FrameOf({0xEC}));
    EXPECT_EQ(Status(), 0);
    port_.Close();
    StopBox();
  }
}

// After a reply that is neither ACK nor NAK the box's answer is let in and
// dropped with 11h and 13h as data: an XOFF among it holds nothing.
TEST_F(FrameLinkTest, AnXoffInAnAnswerDroppedAfterAStrayReplyHoldsNothing) {
  sim::Scenario scenario;
  scenario.garbled_ack_of_request = 1;
  StartBox(scenario);
  sim_->SetElement({0x3C, sim::Area::kMap1, 1}, {0x13, 0x13, 0x13});
  const std::int64_t start = NowMillis();
  LinkFrame frame = FrameOf({0xD9, 0x3C, 0x00, 0x01});
  SendFrame(session_, frame);
  EXPECT_EQ(Status(), 0);
  EXPECT_TRUE(session_.history.trace.stray);
  GetFrame(session_, frame, 1);
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(Hex(Content(frame)), "D9 13 13 13 ");
  SendFrame(session_, FrameOf({0xEC}));
  EXPECT_EQ(Status(), 0);
  EXPECT_LT(NowMillis() - start, 5000);
}

TEST_F(FrameLinkTest, TheWaitForStxLastsItsSeconds) {
  StartBox({});
  struct Case {
    std::uint16_t seconds;
    int min_ms, max_ms;
  };
  // S seconds are S * 1675 div 92 ticks: 0, 18 and 54 ticks, each up to one
  // more.
  const Case cases[] = {{0, 0, 75}, {1, 985, 1070}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    LinkFrame frame = FrameOf({0xEC});
    std::int64_t wakeups_before = Wakeups();
    std::int64_t start = NowMillis();
    GetFrame(session_, frame, c.seconds);
    std::int64_t elapsed = NowMillis() - start;
    EXPECT_EQ(Status(), 2);
    EXPECT_EQ(frame.Len(), 0);
    EXPECT_GE(elapsed, c.min_ms);
    EXPECT_LE(elapsed, c.max_ms);
    EXPECT_LE(Wakeups() - wakeups_before, 2) << "the wait for STX spins";
  }

  // A frame already there is taken even with no time at all.
  const Bytes raw = {0x02, 0x02, 0xED, 0x00, 0xED, 0x03};
  sim_->SendRaw(raw);
  ASSERT_TRUE(sim_->WaitForLog(Direction::kBoxToPc, raw.size(), milliseconds(1000)));
  Pass(20);
  LinkFrame frame;
  GetFrame(session_, frame, 0);
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(Hex(Content(frame)), "ED 00 ");
}

TEST_F(FrameLinkPtyTest, AHungUpLineFailsTransfersQuicklyAndQuietly) {
  sim::Scenario scenario;
  scenario.hangup_after_frames = 1;
  StartBox(scenario);
  LinkFrame frame = FrameOf({0xEC});
  SendFrame(session_, frame);
  EXPECT_EQ(Status(), 0);
  ASSERT_TRUE(sim_->WaitUntilStopped(milliseconds(2000)));

  std::int64_t wakeups_before = Wakeups();
  std::int64_t start = NowMillis();
  SendFrame(session_, frame);
  EXPECT_EQ(Status(), 2);
  EXPECT_TRUE(LineError(&port_));
  EXPECT_LT(NowMillis() - start, 300);

  start = NowMillis();
  GetFrame(session_, frame, 1);
  EXPECT_EQ(Status(), 2);
  EXPECT_LT(NowMillis() - start, 1100);
  EXPECT_LE(Wakeups() - wakeups_before, 2) << "the waits on a lost line spin";
  EXPECT_TRUE(port_.LineLost());
}

// Every LEN from 1 to 255 goes out whole; in slices so that they run side by
// side.
class EveryLenTest : public FrameLinkTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryLenTest, RequestsOfEveryLenAreSentWhole) {
  sim::Scenario scenario;
  scenario.start_baud = 38400;
  StartBox(scenario);
  constexpr int kSlice = 32;
  for (int len = GetParam(); len < GetParam() + kSlice && len <= 255; ++len) {
    SCOPED_TRACE("LEN " + std::to_string(len));
    // A command the box only acknowledges, then bytes of every kind.
    Bytes content(static_cast<std::size_t>(len));
    content[0] = 0x7E;
    for (int i = 1; i < len; ++i) {
      static constexpr std::uint8_t kMix[] = {0x02, 0x03, 0x06, 0x11, 0x13, 0x15, 0xFF, 0x00};
      content[static_cast<std::size_t>(i)] =
          i % 3 == 0 ? kMix[i % 8] : static_cast<std::uint8_t>(i * 37 + len);
    }
    ClearLog();
    std::size_t requests_before = sim_->Requests().size();
    SendFrame(session_, FrameOf(content));
    ASSERT_EQ(Status(), 0);
    std::vector<sim::RequestFrame> requests = sim_->Requests();
    ASSERT_EQ(requests.size(), requests_before + 1);
    EXPECT_TRUE(requests.back().checksum_ok);
    EXPECT_EQ(Hex(requests.back().content), Hex(content));
    EXPECT_EQ(PcBytes().size(), static_cast<std::size_t>(len) + 4);
  }
}

// The starts are 1, 33, 65 and so on up to 225, which gives eight slices; the step must equal
// kSlice or lengths would be skipped or run twice.
INSTANTIATE_TEST_SUITE_P(Slices, EveryLenTest, ::testing::Range(1, 256, 32));

}  // namespace
}  // namespace boxlink
