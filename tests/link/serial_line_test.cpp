// The program's serial port paced by its clock of the line, on an in-memory
// line whose device takes 20 KB at once as a pty does and whose far end reads
// at the line speed: what the port holds unsent, handed over or not, stays
// within its 2000 bytes, a stream keeps the line busy without spinning, a
// stop drops what the line has not carried, and a string is never cut.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "platform/serial.h"
#include "support/memory_line.h"

namespace linktest {
namespace {

using sim::Direction;

class SerialLineTest : public LineFixture {
 protected:
  SerialLineTest() : LineFixture(Line::kVirtualTime) {}

  void TearDown() override {
    port_.Close();
    LineFixture::TearDown();
  }

  void Open(int baud) {
    ASSERT_NO_FATAL_FAILURE(StartUnconnectedLine());
    platform::LineSettings settings;
    settings.baud = baud;
    ASSERT_TRUE(port_.Open(sim_->SlavePath(), settings)) << port_.StatusText();
  }

  std::int64_t AtFarEnd() { return static_cast<std::int64_t>(PcBytes().size()); }

  // As a record stream puts its bytes: into the queue while it takes them,
  // handed over when it does not, a wait for the line when still full.
  // Checks the port's bounds at every wait.
  void Stream(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto byte = static_cast<std::uint8_t>('0' + i % 64);
      while (!port_.Queue(byte)) {
        port_.SendQueued();
        if (port_.Queue(byte)) break;
        most_unsent_ = std::max(most_unsent_, port_.UnsentCount());
        most_behind_ = std::max(most_behind_, port_.HandedOverCount() - AtFarEnd());
        port_.WaitOutput(1000);
      }
    }
    port_.SendQueued();
  }

  platform::SerialPort port_;
  int most_unsent_ = 0;
  std::int64_t most_behind_ = 0;
};

TEST_F(SerialLineTest, AStreamStaysWithinTheBufferAndKeepsTheLineBusyWithoutSpinning) {
  for (int baud : {9600, 19200, 38400}) {
    SCOPED_TRACE(baud);
    ASSERT_NO_FATAL_FAILURE(Open(baud));
    most_unsent_ = 0;
    most_behind_ = 0;
    const std::size_t count = 60'000;
    const std::int64_t waits_before = Wakeups();
    Stream(count);
    EXPECT_LE(most_unsent_, platform::kSerialBufferSize);
    EXPECT_LE(most_behind_, platform::kSerialBufferSize);
    // Full, not just a little ahead.
    EXPECT_GT(most_unsent_, platform::kSerialBufferSize * 3 / 4);
    // A wait for a part of the buffer at a time, not for each byte.
    EXPECT_LE(Wakeups() - waits_before, static_cast<std::int64_t>(count / 400));

    while (!port_.TransmitterEmpty()) port_.WaitOutput(1000);
    Pass(10);
    const std::vector<sim::LoggedByte> log = sim_->Log().Entries();
    ASSERT_EQ(log.size(), count);
    // The line never idles: each byte follows the one before at once.
    const double byte_micros = 10e6 / baud;
    std::int64_t longest_gap = 0;
    for (std::size_t i = 1; i < log.size(); ++i) {
      longest_gap = std::max(longest_gap, log[i].micros - log[i - 1].micros);
    }
    EXPECT_LE(static_cast<double>(longest_gap), byte_micros + 2);
    port_.Close();
  }
}

TEST_F(SerialLineTest, DroppedOutputNeverReachesTheFarEnd) {
  for (int baud : {9600, 38400}) {
    SCOPED_TRACE(baud);
    ASSERT_NO_FATAL_FAILURE(Open(baud));
    Stream(30'000);
    const int unsent = port_.UnsentCount();
    const std::int64_t at_drop = AtFarEnd();
    ASSERT_GT(unsent, 1000);
    port_.DropOutput();
    EXPECT_EQ(port_.UnsentCount(), 1) << "the byte on the line completes";
    EXPECT_TRUE(port_.TransmitterReady());
    Pass(100);
    EXPECT_TRUE(port_.TransmitterEmpty());
    Pass(5000);
    // The far end gets no more than what was unsent then.
    EXPECT_LE(AtFarEnd(), at_drop + unsent);
    // What is put after the drop follows at once.
    const std::int64_t before = AtFarEnd();
    port_.PutString("after");
    Pass(100);
    EXPECT_EQ(AtFarEnd(), before + 5);
    port_.Close();
  }
}

TEST_F(SerialLineTest, AStringPutIntoAFullBufferWaitsForRoomAndIsNotCut) {
  ASSERT_NO_FATAL_FAILURE(Open(9600));
  Stream(5'000);
  std::size_t filled = 0;
  while (port_.Queue('x')) ++filled;
  port_.SendQueued();
  ASSERT_FALSE(port_.TransmitterReady());
  const std::string frame(255, 'F');
  port_.PutString(frame);
  EXPECT_EQ(port_.Status(), platform::kSerialOk);
  while (!port_.TransmitterEmpty()) port_.WaitOutput(1000);
  Pass(10);
  const Bytes sent = PcBytes();
  ASSERT_EQ(sent.size(), 5'000u + filled + frame.size());
  EXPECT_EQ(std::string(sent.end() - static_cast<long>(frame.size()), sent.end()), frame);
}

}  // namespace
}  // namespace linktest
