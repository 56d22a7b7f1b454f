// The in-memory line on virtual time, through the program's own serial port:
// bytes take their line time at the speeds of both ends, ends at different
// speeds hear noise, FFh arrives once, a wait ends exactly when a byte
// arrives, and a program that would wait or spin for ever fails with a
// message instead of hanging.

#include "support/memory_line.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "link/frame.h"
#include "platform/serial.h"
#include "support/virtual_time_host.h"

namespace linktest {
namespace {

using sim::Direction;

class MemoryLineTest : public LineFixture {
 protected:
  MemoryLineTest() : LineFixture(Line::kVirtualTime) {}

  void TearDown() override {
    port_.Close();
    LineFixture::TearDown();
  }

  void Open(const sim::Scenario& scenario, int port_baud) {
    ASSERT_NO_FATAL_FAILURE(StartSimulatorOnly(scenario));
    platform::LineSettings settings;
    settings.baud = port_baud;
    ASSERT_TRUE(port_.Open(sim_->SlavePath(), settings)) << port_.StatusText();
  }

  // What the port receives within timeout_ms.
  Bytes Received(int timeout_ms) {
    Bytes bytes;
    const std::int64_t end = NowMillis() + timeout_ms;
    while (NowMillis() < end) {
      if (port_.ByteReady()) {
        bytes.push_back(port_.GetByte());
      } else {
        port_.WaitInput(static_cast<int>(end - NowMillis()));
      }
    }
    return bytes;
  }

  std::vector<std::int64_t> LogTimes(Direction direction) {
    std::vector<std::int64_t> times;
    for (const sim::LoggedByte& entry : sim_->Log().Entries()) {
      if (entry.direction == direction) times.push_back(entry.micros);
    }
    return times;
  }

  platform::SerialPort port_;
};

TEST_F(MemoryLineTest, BytesTakeTheirLineTimeAtTheSpeedOfBothEnds) {
  for (int baud : {9600, 19200, 38400}) {
    SCOPED_TRACE(baud);
    sim::Scenario scenario;
    scenario.start_baud = baud;
    ASSERT_NO_FATAL_FAILURE(Open(scenario, baud));
    // The longest request, one the box only acknowledges.
    const Bytes request = Wire(Bytes(255, 0x7E));
    const std::int64_t written_at = virtual_.NowMicros();
    port_.PutString(request);
    EXPECT_EQ(port_.GetByte(18), kAck);
    const std::int64_t acknowledged_after = virtual_.NowMicros() - written_at;

    const double byte_micros = 10e6 / baud;
    const std::vector<std::int64_t> pc = LogTimes(Direction::kPcToBox);
    const std::vector<std::int64_t> box = LogTimes(Direction::kBoxToPc);
    ASSERT_EQ(pc.size(), request.size());
    ASSERT_EQ(box.size(), 1u);
    // Back to back from the moment they were written, 10 bits a byte.
    const double written = static_cast<double>(pc.front()) - byte_micros;
    EXPECT_NEAR(static_cast<double>(pc.back()) - written, 259 * byte_micros, 2);
    // The ACK follows the whole frame, takes its own line time, and the
    // port has it once it is complete.
    EXPECT_NEAR(static_cast<double>(box.front() - pc.back()), byte_micros, 2);
    EXPECT_NEAR(static_cast<double>(acknowledged_after), static_cast<double>(box.front()) - written,
                2);
    port_.Close();
  }
}

TEST_F(MemoryLineTest, EndsAtDifferentSpeedsHearNoiseBothWays) {
  ASSERT_NO_FATAL_FAILURE(Open({}, 19200));
  port_.PutString(std::string_view("FLASH\r"));
  sim_->SendRaw(TextBytes("\r\n>"));
  const Bytes received = Received(100);
  EXPECT_FALSE(sim_->InMonitor());
  EXPECT_NE(Hex(received), Hex(TextBytes("\r\n>")));
  // The log keeps what each end sent.
  EXPECT_EQ(Hex(PcBytes()), Hex(TextBytes("FLASH\r")));

  // The noise the box took stays on its monitor line until a CR.
  ASSERT_TRUE(port_.SetBaud(9600));
  port_.PutString(std::string_view("\rFLASH\r"));
  EXPECT_EQ(Hex(Received(300)), Hex(TextBytes("\r\n>")));
  EXPECT_TRUE(sim_->InMonitor());
}

TEST_F(MemoryLineTest, EveryByteValueArrivesOnceAndIntact) {
  sim::Scenario scenario;
  scenario.start_baud = 38400;
  ASSERT_NO_FATAL_FAILURE(Open(scenario, 38400));
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  sim_->SendRaw({0xFF, 0x00, 0xFF, 0xFF, 0x00});
  sim_->SendRaw(all);
  EXPECT_EQ(Hex(Received(200)), Hex(Concat({{0xFF, 0x00, 0xFF, 0xFF, 0x00}, all})));
  EXPECT_EQ(port_.Status(), platform::kSerialOk);
}

TEST_F(MemoryLineTest, AWaitEndsWhenTheByteIsInAndNotBefore) {
  ASSERT_NO_FATAL_FAILURE(Open({}, 9600));
  Memory().After(300, [this] { sim_->SendRaw({0x42}); });
  const std::int64_t start = virtual_.NowMicros();
  const std::int64_t wakeups = Wakeups();
  EXPECT_EQ(port_.GetByte(36), 0x42);
  // Sent after 300 ms, complete on the line one byte time later.
  EXPECT_EQ(virtual_.NowMicros() - start, 300'000 + 1042);
  EXPECT_EQ(Wakeups() - wakeups, 1);
}

TEST_F(MemoryLineTest, AHungUpLineIsLostAtOnce) {
  sim::Scenario scenario;
  scenario.hangup_after_frames = 1;
  ASSERT_NO_FATAL_FAILURE(Open(scenario, 9600));
  boxlink::LinkFrame frame = boxlink::MakeFrame({0xEC});
  boxlink::BoxSession session(&port_);
  boxlink::SendFrame(session, frame);
  ASSERT_EQ(boxlink::GetFrame(session, frame, 1), boxlink::LinkOutcome::kOk);
  ASSERT_TRUE(sim_->WaitUntilStopped(milliseconds(1000)));
  const std::int64_t start = NowMillis();
  EXPECT_EQ(port_.GetByte(18), 0);
  EXPECT_TRUE(port_.LineLost());
  EXPECT_EQ(port_.Status(), platform::kSerialLineLost);
  EXPECT_EQ(NowMillis(), start);
  EXPECT_TRUE(port_.TransmitterReady());
  EXPECT_TRUE(port_.TransmitterEmpty());
}

// A program that never ends fails its case with a message, in no time.
TEST_F(MemoryLineTest, AProgramThatWouldNeverEndFailsWithItsReason) {
  using Program = std::function<void(platform::SerialPort&, platform::Host&)>;
  struct Case {
    const char* name;
    Program program;
    std::string reason;
  };
  const Case cases[] = {
      {"waits for a byte that never comes",
       [](platform::SerialPort& port, platform::Host&) {
         for (;;) port.WaitInput(55);
       },
       "60 s of virtual time passed"},
      {"polls without waiting",
       [](platform::SerialPort& port, platform::Host&) {
         while (!port.ByteReady()) {
         }
       },
       "without a wait: the program spins"},
      {"waits without a time-out",
       [](platform::SerialPort&, platform::Host& host) { host.Wait(platform::kWaitForever); },
       "a wait without time-out that nothing can end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeHost clock;
    test_support::VirtualTimeHost host(clock);
    host.SetLimits({.virtual_seconds = 60, .waits = 100'000, .calls_between_waits = 100'000});
    test_support::MemoryLine line(host, {});
    platform::SetHost(&host);
    ASSERT_TRUE(port_.Open(line.SlavePath(), {})) << port_.StatusText();
    try {
      c.program(port_, host);
      ADD_FAILURE() << "the program ended";
    } catch (const test_support::VirtualTimeExceeded& exceeded) {
      EXPECT_NE(std::string(exceeded.what()).find(c.reason), std::string::npos) << exceeded.what();
    }
    // Past its bound the host lets every wait return: the port closes.
    port_.Close();
    platform::SetHost(&BaseHost());
  }
}

}  // namespace
}  // namespace linktest
