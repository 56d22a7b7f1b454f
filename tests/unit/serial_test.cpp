// The serial port against a real pseudo-terminal pair: the port opens the
// slave as a device, the test plays the far end on the master.

#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fresh_program.h"
#include "support/headless_host.h"
#include "support/hex_dump.h"
#include "support/pty_pair.h"
#include "support/timing.h"

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test_support::Hex;
using test_support::NowMillis;

// gtest builds a new fixture object for each test, so each starts with its own pty pair and an
// unopened port; a test that wants to prepare the tty does so before it calls OpenPort.
// FarEndSends and FarEndReceives work the master directly while PortReceives goes through port_,
// so both directions are checked from outside the port.
class SerialTest : public test_support::FreshProgramTest<HeadlessHost> {
 protected:
  void SetUp() override {
    FreshProgramTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a working
    // pair.
    ASSERT_TRUE(pty_.Ok()) << pty_.Error();
  }

  void TearDown() override {
    // The port's watch is counted by host(), so the port is closed before the base fixture tears
    // down. Tests that closed it themselves come through here with a second Close.
    port_.Close();
    FreshProgramTest::TearDown();
  }

  void OpenPort(std::int32_t baud = 9600) {
    LineSettings settings;
    settings.baud = baud;
    // ASSERT_TRUE returns from this helper only: after a failed open the failure is recorded, but
    // the calling test goes on.
    ASSERT_TRUE(port_.Open(pty_.SlavePath(), settings)) << port_.StatusText();
  }

  void FarEndSends(const Bytes& bytes) {
    // A single write has to take the whole block; a partial write is a failure and is not
    // continued.
    ASSERT_EQ(write(pty_.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What reached the far end within timeout_ms (returns once count came).
  Bytes FarEndReceives(std::size_t count, int timeout_ms = 1000) {
    Bytes received;
    // The deadline is fixed once, so data that comes in several chunks shares one timeout and does
    // not restart it.
    std::int64_t deadline = NowMillis() + timeout_ms;
    while (received.size() < count) {
      std::int64_t left = deadline - NowMillis();
      if (left <= 0) break;
      pollfd readable{pty_.master(), POLLIN, 0};
      if (poll(&readable, 1, static_cast<int>(left)) <= 0) break;
      std::uint8_t chunk[4096];
      ssize_t got = read(pty_.master(), chunk, sizeof chunk);
      if (got <= 0) break;
      // The whole chunk is kept, so the result can be longer than count. Comparing it with the
      // expected bytes therefore also catches surplus bytes that came in the same read.
      received.insert(received.end(), chunk, chunk + got);
    }
    return received;
  }

  // Every byte the port delivers within timeout_ms.
  Bytes PortReceives(std::size_t count, int ticks_per_byte = 4) {
    Bytes received;
    while (received.size() < count) {
      // The wait starts afresh for each byte, so the longest total wait is count times
      // ticks_per_byte.
      std::uint8_t byte = port_.GetByte(ticks_per_byte);
      // A timed-out GetByte returns 0, which is also a legal byte, so only the status tells them
      // apart. The remainder makes a timeout match with or without the reported offset. Any other
      // status keeps the byte, and count then bounds the loop.
      if (port_.Status() % kSerialReportedOffset == kSerialTimeout) break;
      received.push_back(byte);
    }
    return received;
  }

  // The far end takes raw bytes and never blocks the test.
  test_support::PtyPair pty_{test_support::kSerialLine};
  // Declared after pty_ and so destroyed before it: the port never outlives the tty it has open.
  SerialPort port_;
};

// Compares field by field, because a memcmp would also compare any padding in the struct. The
// speeds go through their accessors, as where termios stores them differs between systems.
bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

TEST_F(SerialTest, OpenSetsRawLineAndCloseRestoresTheTtysOwnSettings) {
  termios before{};
  ASSERT_EQ(tcgetattr(pty_.slave(), &before), 0);
  // These flags and the speed are the opposite of what the port sets. Without them, a Close that
  // restored nothing could pass unnoticed.
  before.c_lflag |= ICANON | ECHO;
  before.c_iflag |= ICRNL | IXON;
  cfsetispeed(&before, B1200);
  cfsetospeed(&before, B1200);
  ASSERT_EQ(tcsetattr(pty_.slave(), TCSANOW, &before), 0);
  // tcsetattr reports success even if it applied only some of the changes, so the settings are
  // read back and the later comparison uses what the tty really holds.
  ASSERT_EQ(tcgetattr(pty_.slave(), &before), 0);

  OpenPort(19200);
  EXPECT_EQ(host().WatchCount(), 1u);
  termios open{};
  // Settings belong to the tty and not to a descriptor, so the test's own slave descriptor sees
  // what the port set through its own.
  ASSERT_EQ(tcgetattr(pty_.slave(), &open), 0);
  EXPECT_EQ(cfgetospeed(&open), B19200);
  EXPECT_EQ(open.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(open.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(open.c_iflag & (IXON | IXOFF | ICRNL), 0u);

  EXPECT_TRUE(port_.SetBaud(38400));
  ASSERT_EQ(tcgetattr(pty_.slave(), &open), 0);
  EXPECT_EQ(cfgetospeed(&open), B38400);
  EXPECT_EQ(open.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // A refused speed must leave both the port's stored rate and the tty at 38400, which the next
  // checks read separately.
  EXPECT_FALSE(port_.SetBaud(12345));
  EXPECT_EQ(port_.Status(), kSerialBadBaudRate);
  EXPECT_EQ(port_.Baud(), 38400);
  ASSERT_EQ(tcgetattr(pty_.slave(), &open), 0);
  EXPECT_EQ(cfgetospeed(&open), B38400);

  // A pty has no modem lines; dropping them is not an error.
  port_.SetDtr(ModemLine::kOff);
  EXPECT_EQ(port_.Status(), kSerialOk);

  port_.Close();
  EXPECT_FALSE(port_.IsOpen());
  EXPECT_EQ(host().WatchCount(), 0u);
  termios after{};
  ASSERT_EQ(tcgetattr(pty_.slave(), &after), 0);
  EXPECT_TRUE(SameTermios(before, after));
}

TEST_F(SerialTest, SecondOpenerIsRefusedBecauseThePortIsInUse) {
  OpenPort();
  SerialPort second;
  EXPECT_FALSE(second.Open(pty_.SlavePath(), LineSettings{}));
  EXPECT_EQ(second.Status(), kSerialPortInUse);
  EXPECT_NE(std::string(second.StatusText()).find("in use"), std::string::npos)
      << second.StatusText();
  // A refused port must not count as open, or its own Close could disturb the line that the first
  // port still uses.
  EXPECT_FALSE(second.IsOpen());
  // The refused open changed nothing on the first.
  FarEndSends({0x41});
  EXPECT_EQ(port_.GetByte(4), 0x41);

  // Closing the first port gives up its claim, and the object that was refused can then be opened
  // without being rebuilt.
  port_.Close();
  EXPECT_TRUE(second.Open(pty_.SlavePath(), LineSettings{})) << second.StatusText();
}

TEST_F(SerialTest, OpenFailuresSayWhy) {
  std::string plain_file = testing::TempDir() + "serial_test_plain_file";
  {
    FILE* file = std::fopen(plain_file.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  struct Case {
    std::string device;
    std::int32_t baud;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"/dev/no-such-serial-device", 9600, kSerialNoSuchDevice},
      {plain_file, 9600, kSerialNotATty},
      {pty_.SlavePath(), 12345, kSerialBadBaudRate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device + " at " + std::to_string(c.baud));
    SerialPort port;
    LineSettings settings;
    settings.baud = c.baud;
    EXPECT_FALSE(port.Open(c.device, settings));
    EXPECT_EQ(port.Status(), c.status);
    EXPECT_NE(port.StatusText(), "Unknown error");
    EXPECT_FALSE(port.IsOpen());
  }
  {
    // A device that cannot be opened names the system's own reason.
    SerialPort port;
    EXPECT_FALSE(port.Open("/dev/no-such-serial-device", LineSettings{}));
    EXPECT_EQ(port.StatusText(), std::string_view("No such file or directory"));
    EXPECT_FALSE(port.Open("/", LineSettings{}));
    EXPECT_EQ(port.StatusText(), std::string_view("Is a directory"));
  }
  std::remove(plain_file.c_str());
  // None of them kept the pty.
  OpenPort();
}

TEST_F(SerialTest, FlowControlModesDecideWhetherXonAndXoffAreData) {
  struct Case {
    const char* name;
    FlowControl mode;
    Bytes expected;
  };
  const Bytes sent = {0x41, 0x13, 0x42, 0x11, 0x43, 0x13, 0x11, 0xFF, 0x00};
  const Case cases[] = {
      {"off", FlowControl::kOff, sent},
      {"input only", FlowControl::kInputOnly, sent},
      {"both directions", FlowControl::kBothDirections, {0x41, 0x42, 0x43, 0xFF, 0x00}},
  };
  OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": sent " + Hex(sent));
    port_.SetFlowControl(c.mode);
    port_.FlushInput();
    FarEndSends(sent);
    // Fed in pieces as well: the tty may hand them over in any chunking.
    Bytes received = PortReceives(sent.size());
    EXPECT_EQ(Hex(received), Hex(c.expected));
    EXPECT_TRUE(port_.TransmitterReady());

    // Taken together, as the terminal takes a flood: the same bytes.
    FarEndSends(sent);
    std::string taken;
    const std::int64_t deadline = NowMillis() + 1000;
    while (taken.size() < c.expected.size() && NowMillis() < deadline) {
      port_.WaitInput(50);
      if (port_.InputWaiting()) port_.TakeReceived(taken);
    }
    EXPECT_EQ(Hex(Bytes(taken.begin(), taken.end())), Hex(c.expected));
    EXPECT_EQ(port_.Status(), kSerialOk);
    EXPECT_EQ(port_.InputCount(), 0);
  }
}

TEST_F(SerialTest, EveryByteValueArrivesAndLeavesIntact) {
  OpenPort(38400);
  // In this mode 11h and 13h are data; with both directions on they would be taken out of the
  // stream.
  port_.SetFlowControl(FlowControl::kInputOnly);
  Bytes all;
  for (int value = 0; value < 256; ++value) all.push_back(static_cast<std::uint8_t>(value));
  // The run now ends FEh FFh FFh FFh 00h. A decoder that lost count of doubled FFh bytes would
  // take the last FFh and 00h for the start of an error mark.
  all.push_back(0xFF);
  all.push_back(0xFF);
  all.push_back(0x00);
  FarEndSends(all);
  EXPECT_EQ(Hex(PortReceives(all.size())), Hex(all));

  port_.PutString(all);
  EXPECT_EQ(port_.Status(), kSerialOk);
  EXPECT_EQ(Hex(FarEndReceives(all.size())), Hex(all));
}

TEST_F(SerialTest, XoffFromTheFarEndHoldsTheTransmitterUntilXon) {
  OpenPort();
  port_.SetFlowControl(FlowControl::kBothDirections);
  FarEndSends({0x13});
  // The test neither reads nor waits in between, so this call itself has to take account of the
  // 13h that has just arrived.
  EXPECT_FALSE(port_.TransmitterReady());
  port_.PutString(std::string_view("held"));
  // Bytes held back by XOFF still count as unsent, so the port is not empty however long the hold
  // lasts.
  EXPECT_FALSE(port_.TransmitterEmpty());
  EXPECT_TRUE(FarEndReceives(1, 150).empty());

  FarEndSends({0x11});
  // Asking for readiness after the 11h must be enough to release the line: the four held bytes
  // arrive without another PutString.
  EXPECT_TRUE(port_.TransmitterReady());
  EXPECT_EQ(Hex(FarEndReceives(4)), Hex({'h', 'e', 'l', 'd'}));

  // A mode that takes 13h as data releases a held transmitter.
  FarEndSends({0x13});
  EXPECT_FALSE(port_.TransmitterReady());
  port_.SetFlowControl(FlowControl::kInputOnly);
  EXPECT_TRUE(port_.TransmitterReady());
}

TEST_F(SerialTest, InputMarksSendXoffAtTheFullMarkAndXonAtTheResumeMark) {
  OpenPort(38400);
  port_.SetFlowControl(FlowControl::kInputOnly);
  FarEndSends(Bytes(1600, 0x44));
  // The number of waits is limited, so a port that stops taking input fails the ASSERT below and
  // does not hang the test.
  for (int i = 0; i < 20 && port_.InputCount() < 1600; ++i) port_.WaitInput(10);
  ASSERT_EQ(port_.InputCount(), 1600);
  EXPECT_EQ(Hex(FarEndReceives(1, 200)), Hex({0x13}));

  while (port_.InputCount() > kFlowResumeMark + 1) port_.GetByte();
  // One byte above the resume mark nothing may be sent yet; the next GetByte reaches the mark and
  // brings the 11h. The gap between the two marks keeps the port from sending XOFF and XON in turn
  // around a single level.
  EXPECT_TRUE(FarEndReceives(1, 50).empty());
  port_.GetByte();
  EXPECT_EQ(port_.InputCount(), kFlowResumeMark);
  EXPECT_EQ(Hex(FarEndReceives(1, 200)), Hex({0x11}));
}

TEST_F(SerialTest, AFullInputBufferStopsDrainingAndLosesNothing) {
  OpenPort(38400);
  Bytes burst(3000);
  // Since 7 is odd, the pattern repeats only after 256 bytes, so a lost or swapped byte shows in
  // the comparison. Index 37, for example, gives 259, stored as 3. A loss of exactly 256 bytes is
  // caught by the size.
  for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<std::uint8_t>(i * 7);
  FarEndSends(burst);
  // The host drains the tty into the buffer as it waits, up to its size.
  for (int i = 0; i < 20 && port_.InputCount() < kSerialBufferSize; ++i) port_.WaitInput(10);
  EXPECT_EQ(port_.InputCount(), kSerialBufferSize);
  // With no room left the tty stays readable, so a watch kept on it would wake the host again and
  // again. It is removed until bytes are taken out.
  EXPECT_EQ(host().WatchCount(), 0u);
  // Reads beyond the buffer's size, so the rest has to be fetched from the tty as room appears, in
  // order.
  Bytes received = PortReceives(burst.size());
  EXPECT_EQ(received.size(), burst.size());
  EXPECT_TRUE(received == burst);
  // With room again, the host drains it once more.
  EXPECT_EQ(host().WatchCount(), 1u);
}

TEST_F(SerialTest, FlushInputDiscardsWhatTheTtyStillHolds) {
  OpenPort();
  FarEndSends({1, 2, 3, 4});
  // Gives the bytes time to reach the slave side, so that the flush has something to discard.
  usleep(20'000);
  port_.FlushInput();
  EXPECT_FALSE(port_.ByteReady());
  FarEndSends({5});
  EXPECT_EQ(port_.GetByte(4), 5);
  EXPECT_EQ(port_.Status(), kSerialOk);
  // Without ticks GetByte does not wait: it returns 0 with kSerialNoData, which is a different
  // status from the kSerialTimeout of a wait that ran out.
  EXPECT_EQ(port_.GetByte(), 0);
  EXPECT_EQ(port_.Status(), kSerialNoData);
}

TEST_F(SerialTest, GetWithTimeOutBlocksForItsTicksWithoutSpinning) {
  OpenPort();
  std::int64_t wakeups_before = host().wakeups();
  std::int64_t start = NowMillis();
  EXPECT_EQ(port_.GetByte(4), 0);
  std::int64_t elapsed = NowMillis() - start;
  EXPECT_EQ(port_.Status(), kSerialTimeout);
  // 4 ticks last between 4 and 5 ticks of 54.9 ms; the ticks are counted
  // exactly on virtual time (frame tests), here the real wait ends, far
  // short of a wait of 18 ticks, even on a busy machine.
  EXPECT_GE(elapsed, 215);
  EXPECT_LE(elapsed, 600);
  EXPECT_LT(host().wakeups() - wakeups_before, 10);

  // A byte that comes while it waits ends the wait at once.
  std::thread far_end([this] {
    usleep(100'000);
    std::uint8_t byte = 0x5A;
    [[maybe_unused]] ssize_t written = write(pty_.master(), &byte, 1);
  });
  start = NowMillis();
  EXPECT_EQ(port_.GetByte(18), 0x5A);
  elapsed = NowMillis() - start;
  far_end.join();
  EXPECT_EQ(port_.Status(), kSerialOk);
  EXPECT_GE(elapsed, 90);
  EXPECT_LE(elapsed, 600) << "the byte did not end the wait of 18 ticks";
}

TEST_F(SerialTest, TransmitterEmptyWaitsForTheLineTimeOfWhatWasSent) {
  OpenPort(9600);
  port_.PutString(Bytes(96, 0x55));
  std::int64_t start = NowMillis();
  EXPECT_FALSE(port_.TransmitterEmpty());
  std::int64_t wakeups_before = host().wakeups();
  while (!port_.TransmitterEmpty()) port_.WaitOutput(1000);
  std::int64_t elapsed = NowMillis() - start;
  // 96 bytes of 10 bits at 9600 baud: 100 ms, not the second asked for.
  EXPECT_GE(elapsed, 95);
  EXPECT_LE(elapsed, 600);
  EXPECT_LT(host().wakeups() - wakeups_before, 5) << "the wait blocks for the line time";
  EXPECT_EQ(FarEndReceives(96).size(), 96u);
}

TEST_F(SerialTest, HangUpOfTheFarEndIsALineErrorAndNothingSpins) {
  OpenPort();
  pty_.CloseMaster();

  // At once, not after the 36 ticks (2 s) asked for.
  std::int64_t start = NowMillis();
  EXPECT_EQ(port_.GetByte(36), 0);
  EXPECT_LT(NowMillis() - start, 1000);
  EXPECT_EQ(port_.Status(), kSerialLineLost);
  EXPECT_TRUE(port_.LineLost());
  EXPECT_EQ(host().WatchCount(), 0u);

  // Pollers of the lost line neither hang nor spin.
  EXPECT_FALSE(port_.ByteReady());
  EXPECT_EQ(port_.Status(), kSerialLineLost);
  EXPECT_TRUE(port_.TransmitterReady());
  EXPECT_TRUE(port_.TransmitterEmpty());
  port_.PutString(std::string_view("lost"));
  EXPECT_EQ(port_.Status(), kSerialLineLost);

  std::int64_t wakeups_before = host().wakeups();
  start = NowMillis();
  while (NowMillis() - start < 500) {
    if (!port_.ByteReady()) port_.WaitInput(100);
  }
  EXPECT_LT(host().wakeups() - wakeups_before, 10);

  // Without waiting for output to drain into a line that is gone (1 s).
  start = NowMillis();
  port_.Close();
  EXPECT_LT(NowMillis() - start, 500);
  EXPECT_FALSE(port_.IsOpen());
}

TEST_F(SerialTest, HangUpWhileAGetWaitsEndsTheWait) {
  OpenPort();
  std::thread far_end([this] {
    usleep(100'000);
    pty_.CloseMaster();
  });
  std::int64_t start = NowMillis();
  EXPECT_EQ(port_.GetByte(36), 0);
  std::int64_t elapsed = NowMillis() - start;
  far_end.join();
  EXPECT_EQ(port_.Status(), kSerialLineLost);
  EXPECT_LT(elapsed, 1000) << "the hang-up after 100 ms did not end the wait of 2 s";
}

// An XOFF (or an answer byte 13h) right behind the reply cannot hold back
// bytes already handed to the line: the wait ends with their line time.
TEST_F(SerialTest, AnXoffAfterTheBytesLeftDoesNotHoldTheWaitForAnEmptyPort) {
  OpenPort(9600);
  port_.SetFlowControl(FlowControl::kBothDirections);
  port_.PutString(Bytes{0x02, 0x01, 0xEC, 0xEF, 0x03});
  ASSERT_EQ(FarEndReceives(5).size(), 5u);
  FarEndSends({0x06, 0x13});
  const std::int64_t start = NowMillis();
  while (!port_.TransmitterEmpty() && NowMillis() - start < 600) port_.WaitOutput(550);
  EXPECT_TRUE(port_.TransmitterEmpty());
  // Five bytes at 9600 baud: 5 ms on the line, not the 550 ms a held
  // transmitter would wait.
  EXPECT_LE(NowMillis() - start, 300);
  EXPECT_EQ(port_.GetByte(), 0x06);
}

// Output the far end holds back is stale by the time the port closes: it
// is dropped, not sent in a burst.
TEST_F(SerialTest, CloseDropsWhatXoffHoldsBack) {
  OpenPort();
  port_.SetFlowControl(FlowControl::kBothDirections);
  FarEndSends({0x13});
  EXPECT_FALSE(port_.TransmitterReady());
  port_.PutString(Bytes(57, 0x33));
  port_.Close();
  EXPECT_TRUE(FarEndReceives(1, 150).empty());
}

TEST_F(SerialTest, CloseIsNotHeldByXoff) {
  OpenPort();
  port_.SetFlowControl(FlowControl::kBothDirections);
  FarEndSends({0x13});
  EXPECT_FALSE(port_.TransmitterReady());
  // 200 bytes need about 208 ms at 9600 baud. The limit below allows far more than that, yet no
  // XON ever comes, so Close has to give up by itself.
  port_.PutString(Bytes(200, 0x33));
  std::int64_t start = NowMillis();
  port_.Close();
  EXPECT_LT(NowMillis() - start, 1300);
  EXPECT_FALSE(port_.IsOpen());
  // The far end is not left waiting for an XON either.
  SerialPort again;
  EXPECT_TRUE(again.Open(pty_.SlavePath(), LineSettings{})) << again.StatusText();
}

TEST(MarkedByteDecoderTest, ErrorMarksAndDoubledFfBecomeReceivedBytes) {
  struct Case {
    const char* name;
    Parity parity;
    Bytes raw;
    std::vector<ReceivedByte> received;
  };
  const Case cases[] = {
      {"plain bytes", Parity::kNone, {0x41, 0x00, 0x13}, {{0x41}, {0x00}, {0x13}}},
      {"doubled FFh", Parity::kNone, {0xFF, 0xFF, 0x42}, {{0xFF}, {0x42}}},
      {"framing error",
       Parity::kNone,
       {0x41, 0xFF, 0x00, 0x55},
       {{0x41}, {0x55, kSerialFramingError}}},
      {"break", Parity::kNone, {0xFF, 0x00, 0x00}, {{0x00, kSerialFramingError}}},
      {"parity error", Parity::kEven, {0xFF, 0x00, 0x7E}, {{0x7E, kSerialParityError}}},
      {"marked FFh", Parity::kNone, {0xFF, 0x00, 0xFF}, {{0xFF, kSerialFramingError}}},
      {"lone FFh before data", Parity::kNone, {0xFF, 0x43}, {{0xFF}, {0x43}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Hex(c.raw));
    MarkedByteDecoder decoder(c.parity);
    std::vector<ReceivedByte> received;
    for (std::uint8_t raw : c.raw) {
      ReceivedByte out[2];
      int count = decoder.Feed(raw, out);
      received.insert(received.end(), out, out + count);
    }
    EXPECT_TRUE(received == c.received);
  }
}

TEST(SerialNamesTest, ComPortsMapToDevicesOrTheirEnvironmentVariables) {
  unsetenv("VEXO_COM1");
  unsetenv("VEXO_COM3");
  setenv("VEXO_COM2", "/dev/ttyUSB7", 1);
  setenv("VEXO_COM4", "", 1);
  struct Case {
    int number;
    const char* device;
  };
  const Case cases[] = {{1, "/dev/ttyS0"}, {2, "/dev/ttyUSB7"},
                        {3, "/dev/ttyS2"}, {4, "/dev/ttyS3"},
                        {0, ""},           {5, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("COM" + std::to_string(c.number));
    EXPECT_EQ(ComPortDevice(c.number), c.device);
  }
  unsetenv("VEXO_COM2");
  unsetenv("VEXO_COM4");
}

TEST(SerialNamesTest, CodesReportedPlus10000HaveTheTextOfTheirCode) {
  for (std::uint16_t code : {kSerialFramingError, kSerialParityError, kSerialLineLost}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(SerialStatusText(code), SerialStatusText(code + kSerialReportedOffset));
  }
  EXPECT_EQ(SerialStatusText(kSerialFramingError), "UART receiver framing error");
}

}  // namespace
}  // namespace platform
