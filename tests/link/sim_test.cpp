// The simulated box itself: raw bytes over its pty, its line model, its radio,
// and the vexobox-sim program.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/box_engine.h"
#include "sim/box_sim.h"
#include "sim/line_noise.h"
#include "sim/uart_line.h"
#include "support/hex_dump.h"

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

using test_support::Hex;

// The string's length decides what is sent, so no closing NUL goes out with the text.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A speed outside the list falls back to 9600 without an error, so a test that needs another speed
// must add it here first.
speed_t SpeedCode(int baud) {
  switch (baud) {
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    default: return B9600;
  }
}

// The PC's end of the line: the pty slave, raw, read with poll() deadlines.
class PcEnd {
 public:
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK makes
  // read() return at once when nothing is there, which the poll loops below rely on. A failed open
  // leaves fd_ at -1 for ok() to report, and the destructor then closes nothing.
  explicit PcEnd(const std::string& path, int baud = 9600) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ >= 0) SetBaud(baud);
  }
  ~PcEnd() {
    if (fd_ >= 0) close(fd_);
  }
  // The destructor closes fd_, so a copy would close the same descriptor a second time, perhaps
  // after another file had taken its number.
  PcEnd(const PcEnd&) = delete;
  PcEnd& operator=(const PcEnd&) = delete;

  bool ok() const { return fd_ >= 0; }

  // Raw mode keeps the terminal layer from echoing the box's bytes back or turning CR into LF,
  // either of which would spoil the byte comparisons. TCSANOW applies the speed at once and
  // neither waits for output nor drops input, so a caller changing speed in mid-talk does its own
  // waiting and its own FlushInput.
  void SetBaud(int baud) {
    termios settings{};
    tcgetattr(fd_, &settings);
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&settings, SpeedCode(baud));
    cfsetospeed(&settings, SpeedCode(baud));
    tcsetattr(fd_, TCSANOW, &settings);
  }

  // Drops only what has arrived and not been read. Bytes already written towards the box still go.
  void FlushInput() { tcflush(fd_, TCIFLUSH); }

  // A short write counts as a failure and is not retried. The assertion leaves only this function:
  // the calling test is marked failed but runs on, and usually shows a second failure where it
  // reads the reply.
  void Write(const Bytes& bytes) {
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Bytes one at a time, gap_ms apart, as a slow sender puts them.
  void WriteSlowly(const Bytes& bytes, int gap_ms) {
    // The pause follows the last byte too, so "FLASH\r\r\r" with a gap of 10 ms takes at least 80
    // ms, and most of the reply may be waiting when this returns.
    for (std::uint8_t byte : bytes) {
      Write({byte});
      usleep(static_cast<useconds_t>(gap_ms) * 1000);
    }
  }

  // bytes[i] arrived at times[i]. Bytes taken by one read() share one time, so the times show when
  // the PC side saw the data, not the spacing on the line; tests of the spacing use the box's log
  // instead.
  struct Arrived {
    Bytes bytes;
    std::vector<Clock::time_point> times;
    bool hung_up = false;
  };

  // Reads until count bytes came or timeout passed, then until quiet_ms of
  // silence, so that anything extra is seen too.
  Arrived Read(std::size_t count, milliseconds timeout, milliseconds quiet = milliseconds(60)) {
    Arrived arrived;
    const Clock::time_point deadline = Clock::now() + timeout;
    // With a count of 0 there is no byte to wait for, so the silence is timed from the start and
    // the call simply listens for quiet. With a larger count the end is left open until the loop
    // has seen that many bytes.
    Clock::time_point quiet_until = count == 0 ? Clock::now() + quiet : Clock::time_point::max();
    for (;;) {
      const Clock::time_point now = Clock::now();
      // Short of count, the deadline alone ends the loop, so asking for more than can come listens
      // for the whole timeout. Once count is reached the silence ends it, but no later than
      // deadline + quiet, so a box that keeps sending can't hold the test. Read(7, 500 ms, 5 ms)
      // returns 5 ms after the last byte and at the latest about 505 ms after its start.
      const Clock::time_point until =
          arrived.bytes.size() >= count ? std::min(quiet_until, deadline + quiet) : deadline;
      if (now >= until) break;
      pollfd fd{fd_, POLLIN, 0};
      // The cast rounds down, so 0.4 ms left would become a timeout of 0 and the loop would spin.
      // One more millisecond makes poll() sleep past the end instead.
      const auto wait = std::chrono::duration_cast<milliseconds>(until - now).count() + 1;
      // A timeout and an interrupted poll() are treated alike: back to the top, where the clock
      // decides whether to go on.
      if (poll(&fd, 1, static_cast<int>(wait)) <= 0) continue;
      std::uint8_t buffer[512];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      // Nothing read means the line is dead only if poll() reported POLLHUP or read() failed with
      // EIO. Then the bytes so far are returned with hung_up set. Any other empty read, such as
      // EAGAIN on this non-blocking descriptor, goes round again until the time is up.
      if (got <= 0) {
        arrived.hung_up = (fd.revents & POLLHUP) != 0 || (got < 0 && errno == EIO);
        if (arrived.hung_up) break;
        continue;
      }
      const Clock::time_point at = Clock::now();
      for (ssize_t i = 0; i < got; ++i) {
        arrived.bytes.push_back(buffer[i]);
        arrived.times.push_back(at);
      }
      // Every read after the count is reached starts the silence anew, so extra bytes that follow
      // closely are all collected and make the caller's comparison fail.
      if (arrived.bytes.size() >= count) quiet_until = at + quiet;
    }
    return arrived;
  }

  // Waits for the line to go dead (the box closed it).
  bool WaitHangUp(milliseconds timeout) {
    // Input that arrives meanwhile is read and thrown away, since unread bytes would make poll()
    // return at once each time round. Read what matters before calling this: nothing taken here
    // can be had again.
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      pollfd fd{fd_, POLLIN, 0};
      const auto wait = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      if (poll(&fd, 1, static_cast<int>(wait) + 1) <= 0) continue;
      if (fd.revents & (POLLHUP | POLLERR)) return true;
      std::uint8_t buffer[64];
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EIO) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
};

// A frame is its content plus four bytes: 02 and the length in front, the checksum and 03 behind.
// {EC} becomes 02 01 EC EF 03. The byte counts given to Read() follow from this: an ACK and the
// answer {ED 00} make 1 + 6 = 7.
Bytes Frame(const Bytes& content) { return BuildFrame(content); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The braces make a vector holding the one byte kAck. Parentheses would make a vector of kAck zero
// bytes.
const Bytes kAckByte{kAck};

// ---------------------------------------------------------------------------
// A request frame in, the ACK and the answer out, for every request the box
// serves, whole and byte by byte.

struct ExchangeCase {
  // One row of the exchange table. With answer set, the test acknowledges what it read and expects
  // the box to count one acknowledged answer. It is false where the box sends no answer frame, and
  // also where the answer's checksum is wrong and the PC must not accept it.
  const char* name;
  Scenario scenario;
  Bytes request;       // on the wire
  Bytes expected;      // everything the box sends back
  bool answer = true;  // an answer frame that the PC acknowledges
};

std::vector<ExchangeCase> ExchangeCases() {
  // The refusing and faulty scenarios are copies of this one, so the radio is on in each and the
  // configured fault alone explains the reply. A default Scenario has the radio off, which gives
  // "status off" its 01.
  Scenario on;
  on.radio_on = true;
  Scenario off;
  Scenario refuse_read = on;
  refuse_read.read_answer = 0xF1;
  Scenario refuse_write = on;
  refuse_write.write_answer = 0xF0;
  refuse_write.answer_element = 0x2A;
  Scenario version_refused = on;
  version_refused.version_answer = 0xF2;
  Scenario nak = on;
  nak.ack = AckMode::kNakAlways;
  Scenario stray = on;
  stray.ack = AckMode::kStrayByte;
  stray.stray_byte = 'X';
  Scenario silent = on;
  silent.ack = AckMode::kSilent;
  Scenario bad_checksum = on;
  bad_checksum.bad_answer_checksum = true;

  // The checksum is the last byte but one, so flipping it leaves the length and the closing 03
  // intact. In the five-byte request frame below, the same byte is index 3: EF becomes EE.
  Bytes bad_answer = Frame({0xED, 0x00});
  bad_answer[bad_answer.size() - 2] ^= 0xFF;
  Bytes bad_request = Frame({0xEC});
  bad_request[3] ^= 0x01;
  Bytes versions = {0xC4};
  for (std::uint8_t byte : BoxSimulator::DefaultVersions()) versions.push_back(byte);

  // The bytes after D9 or D8 are the element's ID, its area (00 kMap1, 01 kSim, 02 kMap2) and its
  // record, so D9 2A 01 01 reads the SIM element and D9 2A 00 02 the second kMap1 record. Writes
  // to element 0C differ: their data follows the ID directly, and the box sends an ACK but no
  // answer frame.
  return {
      {"status on", on, {0x02, 0x01, 0xEC, 0xEF, 0x03}, Concat({kAckByte, Frame({0xED, 0x00})})},
      {"status off", off, Frame({0xEC}), Concat({kAckByte, Frame({0xED, 0x01})})},
      {"read SIM element", on, Frame({0xD9, 0x2A, 0x01, 0x01}),
       Concat({kAckByte, Frame({0xD9, 0x11, 0x22, 0x33})})},
      {"read record 2", on, Frame({0xD9, 0x2A, 0x00, 0x02}),
       Concat({kAckByte, Frame({0xD9, 0x44})})},
      {"read missing element", on, Frame({0xD9, 0x2B, 0x00, 0x01}),
       Concat({kAckByte, Frame({0xF2})})},
      {"read with radio off", off, Frame({0xD9, 0x2A, 0x01, 0x01}),
       Concat({kAckByte, Frame({0xF2})})},
      {"read refused", refuse_read, Frame({0xD9, 0x2A, 0x01, 0x01}),
       Concat({kAckByte, Frame({0xF1})})},
      {"write", on, Frame({0xD8, 0x2A, 0x00, 0x01, 0x55, 0x66}), Concat({kAckByte, Frame({0xE0})})},
      {"write refused", refuse_write, Frame({0xD8, 0x2A, 0x00, 0x01, 0x55}),
       Concat({kAckByte, Frame({0xF0})})},
      {"write element 12", on, Frame({0xD8, 0x0C, 0x01, 0x02}), kAckByte, false},
      {"version", on, Frame({0xBB}), Concat({kAckByte, Frame(versions)})},
      {"version refused", version_refused, Frame({0xBB}), Concat({kAckByte, Frame({0xF2})})},
      {"power key", on, Frame({0xDE}), kAckByte, false},
      {"unknown request", on, Frame({0x3A, 0x05}), kAckByte, false},
      {"bad checksum in the request", on, bad_request, {kNak}, false},
      {"NAK always", nak, Frame({0xEC}), {kNak}, false},
      {"stray byte", stray, Frame({0xEC}), {'X'}, false},
      {"silence", silent, Frame({0xEC}), {}, false},
      {"bad checksum in the answer", bad_checksum, Frame({0xEC}), Concat({kAckByte, bad_answer}),
       false},
  };
}

TEST(SimExchangeTest, RequestGetsAckAndAnswer) {
  for (const ExchangeCase& exchange : ExchangeCases()) {
    for (const bool slowly : {false, true}) {
      SCOPED_TRACE(std::string(exchange.name) + (slowly ? ", byte by byte" : ", whole") +
                   ": request " + Hex(exchange.request));
      // A new box for each case and each way of sending, so that elements written, requests
      // counted and bytes logged by one run can't reach the next.
      BoxSimulator box(exchange.scenario);
      box.SetElement({0x2A, Area::kSim, 1}, {0x11, 0x22, 0x33});
      box.SetElement({0x2A, Area::kMap1, 1}, {0x00, 0x00});
      box.SetElement({0x2A, Area::kMap1, 2}, {0x44});
      box.SetElement({0x0C, Area::kMap1, 1}, {0x00, 0x00});
      ASSERT_TRUE(box.Start()) << box.ErrorText();
      PcEnd pc(box.SlavePath());
      ASSERT_TRUE(pc.ok());

      if (slowly) {
        // At 9600 a byte takes about 1 ms on the line, so 3 ms leaves real pauses inside the
        // frame. The box must put the request together across them.
        pc.WriteSlowly(exchange.request, 3);
      } else {
        pc.Write(exchange.request);
      }
      // For the "silence" case the expected size is 0, so this listens for 60 ms of quiet and any
      // byte at all fails the comparison.
      const PcEnd::Arrived arrived = pc.Read(exchange.expected.size(), milliseconds(1000));
      EXPECT_EQ(Hex(arrived.bytes), Hex(exchange.expected));
      if (exchange.answer) pc.Write(kAckByte);

      // The box works on its own while the test runs, so the request count and the log are waited
      // for before they are compared. Checking at once could miss the PC's ACK while it is still
      // crossing the line.
      ASSERT_TRUE(box.WaitForRequests(1, milliseconds(500)));
      const Bytes sent = exchange.answer ? Concat({exchange.request, kAckByte}) : exchange.request;
      ASSERT_TRUE(box.Log().WaitForCount(Direction::kPcToBox, sent.size(), milliseconds(500)));
      EXPECT_EQ(Hex(box.Log().Bytes(Direction::kPcToBox)), Hex(sent));
      EXPECT_EQ(Hex(box.Log().Bytes(Direction::kBoxToPc)), Hex(exchange.expected));
      const std::vector<RequestFrame> requests = box.Requests();
      ASSERT_EQ(requests.size(), 1u);
      // A request's content is the wire frame without its first two and last two bytes: 02 01 EC
      // EF 03 is kept as EC. Refused frames are recorded too, so the case with a bad checksum also
      // finds one request here.
      EXPECT_EQ(Hex(requests[0].content),
                Hex(Bytes(exchange.request.begin() + 2, exchange.request.end() - 2)));
      // The box takes the PC's ACK in the same step that logs it.
      EXPECT_EQ(box.AcknowledgedAnswers(), exchange.answer ? 1u : 0u);
    }
  }
}

TEST(SimExchangeTest, WritesChangeTheRadio) {
  Scenario scenario;
  scenario.radio_on = true;
  BoxSimulator box(scenario);
  box.SetElement({0x2A, Area::kMap2, 3}, {0, 0, 0});
  box.SetElement({0x0C, Area::kMap1, 1}, {0, 0});
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath());
  // Area 02 and record 03 name the kMap2 element set above. The same ID exists in no other area of
  // this box, so a write that mixed up the address would find nothing to change.
  pc.Write(Frame({0xD8, 0x2A, 0x02, 0x03, 0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(Hex(pc.Read(6, milliseconds(500)).bytes), Hex(Concat({kAckByte, Frame({0xE0})})));
  pc.Write(kAckByte);
  // The write to 0C carries no area or record: 07 08 is already the data. Only the ACK comes back,
  // so one byte is read and no ACK is returned.
  pc.Write(Frame({0xD8, 0x0C, 0x07, 0x08}));
  EXPECT_EQ(Hex(pc.Read(1, milliseconds(500)).bytes), Hex(kAckByte));
  pc.Write(Frame({0xD9, 0x2A, 0x02, 0x03}));
  EXPECT_EQ(Hex(pc.Read(8, milliseconds(500)).bytes),
            Hex(Concat({kAckByte, Frame({0xD9, 0xA1, 0xA2, 0xA3})})));
  EXPECT_EQ(box.Element({0x2A, Area::kMap2, 3}), (Bytes{0xA1, 0xA2, 0xA3}));
  EXPECT_EQ(box.Element({0x0C, Area::kMap1, 1}), (Bytes{0x07, 0x08}));
}

// The mode refuses the first sending of a request and takes the repetition. A different request
// starts over, so DE gets a NAK of its own. The press count of 0 shows that a refused request is
// not carried out.
TEST(SimExchangeTest, NakThenAckTakesTheRepetition) {
  Scenario scenario;
  scenario.ack = AckMode::kNakThenAck;
  scenario.radio_on = true;
  BoxSimulator box(scenario);
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath());
  pc.Write(Frame({0xEC}));
  EXPECT_EQ(Hex(pc.Read(1, milliseconds(500)).bytes), Hex({kNak}));
  pc.Write(Frame({0xEC}));
  EXPECT_EQ(Hex(pc.Read(7, milliseconds(500)).bytes), Hex(Concat({kAckByte, Frame({0xED, 0x00})})));
  pc.Write(kAckByte);
  pc.Write(Frame({0xDE}));
  EXPECT_EQ(Hex(pc.Read(1, milliseconds(500)).bytes), Hex({kNak}));
  EXPECT_EQ(box.PowerKeyPresses(), 0);
}

TEST(SimExchangeTest, AnswerComesAfterTheDelay) {
  Scenario scenario;
  scenario.answer_delay_ms = 1500;
  BoxSimulator box(scenario);
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath());
  const Clock::time_point sent = Clock::now();
  pc.Write(Frame({0xEC}));
  // The 2500 ms allow for the 1500 ms delay and the line time, but not for a delay applied twice:
  // at 3000 ms the answer would be missing and the comparison below would fail.
  const PcEnd::Arrived arrived = pc.Read(7, milliseconds(2500));
  ASSERT_EQ(Hex(arrived.bytes), Hex(Concat({kAckByte, Frame({0xED, 0x01})})));
  // The ACK at once, the answer after the delay (not twice the delay).
  EXPECT_LT(arrived.times[0] - sent, milliseconds(750));
  // times[0] is the ACK and times[1] the answer's opening 02. The comparison above is an ASSERT
  // because these indexes need all seven bytes to be there.
  EXPECT_GE(arrived.times[1] - sent, milliseconds(1500));
  EXPECT_LT(arrived.times[1] - sent, milliseconds(2250));
}

// ---------------------------------------------------------------------------
// The radio's power key: presses needed, the time it takes to come on.

TEST(SimRadioTest, PowerKeyTurnsTheRadioOnAfterPressesAndDelay) {
  Scenario scenario;
  scenario.presses_to_power_on = 2;
  scenario.power_on_delay_ms = 200;
  BoxSimulator box(scenario);
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath());
  // The reply is 06 02 02 ED xx, the checksum and 03, so index 4 is the state: 00 on, 01 off. 0xFF
  // stands for a reply of the wrong length, and no check expects it. The silence is cut to 5 ms
  // because the default 60 ms after each exchange would eat into the 200 ms in which the radio
  // must still read as off.
  auto status = [&pc] {
    pc.Write(Frame({0xEC}));
    const Bytes bytes = pc.Read(7, milliseconds(500), milliseconds(5)).bytes;
    pc.Write(kAckByte);
    return bytes.size() == 7 ? bytes[4] : 0xFF;
  };
  auto press = [&pc] {
    pc.Write(Frame({0xDE}));
    return pc.Read(1, milliseconds(500), milliseconds(5)).bytes == kAckByte;
  };
  EXPECT_EQ(status(), 0x01);
  ASSERT_TRUE(press());
  EXPECT_EQ(status(), 0x01) << "one press of two";
  ASSERT_TRUE(press());
  EXPECT_EQ(status(), 0x01) << "still coming on";
  // 250 ms is past the 200 ms power-on delay counted from the second press.
  usleep(250'000);
  EXPECT_EQ(status(), 0x00);
  EXPECT_TRUE(box.RadioOn());
  // Two presses were needed to switch on, but one is enough to switch off.
  ASSERT_TRUE(press());
  EXPECT_EQ(status(), 0x01) << "a press switches it off";
  EXPECT_EQ(box.PowerKeyPresses(), 3);
}

// How a write lands in the radio: fixed lengths and the storing scenarios.
// The engine is driven directly here, without a line.
class RecordingLine : public BoxLine {
 public:
  // Collects what the engine sends instead of passing it on. TransmitDoneMicros() stays at 0, so
  // the line counts as free at once and the test's own time values alone decide when something is
  // due.
  void Transmit(const Bytes& bytes) override {
    sent.insert(sent.end(), bytes.begin(), bytes.end());
  }
  std::int64_t TransmitDoneMicros() const override { return 0; }
  void SetBaud(int new_baud) override { baud = new_baud; }
  void HangUp() override { hung_up = true; }
  Bytes sent;
  int baud = 0;
  bool hung_up = false;
};

TEST(SimRadioTest, WriteStoresByTheElementsRules) {
  // For before and after, nullopt means that the element does not exist, while Bytes{} is an
  // element that exists with no data. The box treats them differently: an empty write to an empty
  // element is answered E0, a write to a missing one F2 unless create is set.
  struct Case {
    const char* name;
    int length_delta;
    int corrupt_byte;
    bool create;
    std::optional<Bytes> before;  // the element's contents before the write
    Bytes written;
    std::uint8_t answer;
    std::optional<Bytes> after;
  };
  // Without a delta the old length stays: four bytes over six replace the first four and keep 5 6,
  // and three bytes over two lose the third. A delta changes the stored length, +2 adding two
  // zeros and -1 dropping the last byte. corrupt_byte is an index, with -1 for none; index 1 turns
  // 08 into F7. The answer is E0 even when the stored data differs from what was written.
  const Case cases[] = {
      {"same length", 0, -1, false, Bytes{1, 2, 3}, {7, 8, 9}, 0xE0, Bytes{7, 8, 9}},
      {"short write keeps the tail",
       0,
       -1,
       false,
       Bytes{1, 2, 3, 4, 5, 6},
       {7, 8, 9, 10},
       0xE0,
       Bytes{7, 8, 9, 10, 5, 6}},
      {"long write is cut", 0, -1, false, Bytes{1, 2}, {7, 8, 9}, 0xE0, Bytes{7, 8}},
      {"empty element", 0, -1, false, Bytes{}, {}, 0xE0, Bytes{}},
      {"stored two longer",
       2,
       -1,
       false,
       Bytes{1, 2, 3, 4},
       {7, 8, 9, 10},
       0xE0,
       Bytes{7, 8, 9, 10, 0, 0}},
      {"stored one shorter", -1, -1, false, Bytes{1, 2, 3}, {7, 8, 9}, 0xE0, Bytes{7, 8}},
      {"second byte stored inverted",
       0,
       1,
       false,
       Bytes{1, 2, 3},
       {7, 8, 9},
       0xE0,
       Bytes{7, 0xF7, 9}},
      {"missing element refused", 0, -1, false, std::nullopt, {7}, 0xF2, std::nullopt},
      {"missing element created", 0, -1, true, std::nullopt, {7, 8}, 0xE0, Bytes{7, 8}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Scenario scenario;
    scenario.radio_on = true;
    scenario.stored_length_delta = test.length_delta;
    scenario.corrupt_stored_byte = test.corrupt_byte;
    scenario.create_on_write = test.create;
    scenario.answer_delay_ms = 0;
    RecordingLine line;
    BoxEngine engine(scenario, line);
    const ElementAddress address{0x40, Area::kMap1, 1};
    // Placed straight into the engine's map, so the starting contents don't pass through the write
    // rules under test.
    if (test.before) engine.eeprom()[address] = *test.before;
    Bytes content{0xD8, 0x40, 0x00, 0x01};
    content.insert(content.end(), test.written.begin(), test.written.end());
    // All bytes arrive at time 0, and with an answer delay of 0 a single Tick(0) is enough to
    // bring out the answer.
    for (std::uint8_t byte : Frame(content)) engine.Received(byte, 0);
    engine.Tick(0);
    EXPECT_EQ(Hex(line.sent), Hex(Concat({kAckByte, Frame({test.answer})})));
    const auto stored = engine.eeprom().find(address);
    // Existence is compared first and with ASSERT, because stored may only be dereferenced when
    // the element was found.
    ASSERT_EQ(stored != engine.eeprom().end(), test.after.has_value());
    if (test.after) {
      EXPECT_EQ(Hex(stored->second), Hex(*test.after));
    }
  }
}

// The box's own faults: a late ACK (and its answer after it), an answer
// sent twice, and a stray frame after an answer.
TEST(SimFaultTest, LateAcksAnswersTwiceAndStrayFrames) {
  const Bytes answer = Frame({0xED, 0x00});
  struct Case {
    const char* name;
    void (*fault)(Scenario&);
    std::int64_t at;  // when the box is asked what it sent
    Bytes sent;       // empty: the ACK, the answer and one more frame
  };
  // The first two rows fix the moment of the late ACK: nothing has been sent at 299,000
  // microseconds, the ACK and the answer both at 300,000. A rate of 1,000,000 ppm makes the stray
  // frame certain, so no row depends on chance.
  const Case cases[] = {
      {"late ACK, nothing yet", [](Scenario& s) { s.late_ack_of_request = 1; }, 299'000, Bytes{}},
      {"late ACK, then all of it", [](Scenario& s) { s.late_ack_of_request = 1; }, 300'000,
       Concat({kAckByte, answer})},
      {"answered twice", [](Scenario& s) { s.answer_twice_of_request = 1; }, 0,
       Concat({kAckByte, answer, answer})},
      {"a stray frame after the answer",
       [](Scenario& s) { s.noise.stray_frame_ppm = 1'000'000; },
       0,
       {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Scenario scenario;
    scenario.radio_on = true;
    scenario.answer_delay_ms = 0;
    test.fault(scenario);
    RecordingLine line;
    BoxEngine engine(scenario, line);
    for (std::uint8_t byte : Frame({0xEC})) engine.Received(byte, 0);
    engine.Tick(0);
    engine.Tick(test.at);
    // The stray-frame row is recognised by its scenario and not by its empty sent, because the
    // first row also has an empty sent and there it means that nothing may have gone out.
    if (scenario.noise.stray_frame_ppm == 0) {
      EXPECT_EQ(Hex(line.sent), Hex(test.sent));
      continue;
    }
    const Bytes first = Concat({kAckByte, answer});
    // At least five more bytes are required, the size of a frame with one content byte, so the
    // length byte read below is there.
    ASSERT_GT(line.sent.size(), first.size() + 4);
    EXPECT_EQ(Hex(Bytes(line.sent.begin(), line.sent.begin() + static_cast<long>(first.size()))),
              Hex(first));
    const std::size_t stray = first.size();
    EXPECT_EQ(line.sent[stray], 0x02);
    // The stray frame's own length byte gives its size: a length of 1 means 5 bytes. Anything
    // beyond that would be a second frame or loose bytes.
    EXPECT_EQ(line.sent.size(), stray + line.sent[stray + 1] + 4u) << "one whole frame more";
  }
}

TEST(SimFaultTest, AByteDoubledArrivesTwiceEitherWay) {
  RecordingLine recording;
  LineNoise noise;
  // At 1,000,000 ppm each byte is doubled. The counters count doublings, not resulting bytes: 02
  // 13 goes out as four bytes and counts 2, the one byte heard counts 1.
  noise.double_ppm = 1'000'000;
  auto counts = std::make_shared<LineFaultCounts>();
  noise.counts = counts;
  NoisyLine line(recording, noise);
  line.Transmit({0x02, 0x13});
  EXPECT_EQ(Hex(recording.sent), Hex(Bytes{0x02, 0x02, 0x13, 0x13}));
  const NoisyLine::Passed heard = line.Heard(0x11);
  ASSERT_EQ(heard.count, 2);
  EXPECT_EQ(heard.bytes[0], 0x11);
  EXPECT_EQ(heard.bytes[1], 0x11);
  EXPECT_EQ(counts->doubled_to_pc, 2);
  EXPECT_EQ(counts->doubled_to_box, 1);
}

// ---------------------------------------------------------------------------
// The line: bytes leave at 10 bits a byte, bytes from the PC take their line
// time before the box acts, and a speed mismatch turns bytes into noise.

TEST(SimLineTest, BytesArePacedAtTenBitsAByte) {
  for (const int baud : {9600, 19200, 38400}) {
    SCOPED_TRACE("baud " + std::to_string(baud));
    Scenario scenario;
    scenario.radio_on = true;
    scenario.start_baud = baud;
    BoxSimulator box(scenario);
    // 254 data bytes and the code D9 make 255, the largest value the one-byte length can hold, so
    // this is the longest answer there is.
    box.SetElement({0x50, Area::kMap1, 1}, Bytes(254, 0x5A));
    ASSERT_TRUE(box.Start());
    PcEnd pc(box.SlavePath(), baud);
    // Ten bits a byte: 10,000,000 / 9600 is about 1042 microseconds, and at 38400 about 260.
    const double byte_micros = 10e6 / baud;

    // A read of 254 bytes: the answer frame (LEN 255) is 259 bytes long.
    const Bytes request = Frame({0xD9, 0x50, 0x00, 0x01});
    const Clock::time_point written = Clock::now();
    pc.Write(request);
    const PcEnd::Arrived arrived = pc.Read(1 + 259, milliseconds(3000));
    ASSERT_EQ(arrived.bytes.size(), 260u) << Hex(arrived.bytes);
    const double ack_micros =
        std::chrono::duration<double, std::micro>(arrived.times[0] - written).count();
    // The request is 8 bytes, so at 9600 the ACK is complete after 9 byte times, about 9.4 ms. The
    // 5 % taken off allows for small differences between the two clocks' starting points.
    EXPECT_GE(ack_micros, (request.size() + 1) * byte_micros * 0.95)
        << "the ACK comes once the request and the ACK itself have crossed the line";
    // The last byte never comes before the request, the ACK and the answer
    // have crossed the line; late only by the scheduler's wake-up, never by
    // a second line time.
    const double last_micros =
        std::chrono::duration<double, std::micro>(arrived.times.back() - written).count();
    // At 9600 this is 268 byte times, about 279 ms, so the last byte must arrive between 276 and
    // 419 ms. Charging the line time twice would take about 558 ms and fail the upper limit.
    EXPECT_GE(last_micros, (request.size() + 260) * byte_micros * 0.99);
    EXPECT_LE(last_micros, (request.size() + 260) * byte_micros * 1.5);

    // The log holds the same timing.
    pc.Write(kAckByte);
    ASSERT_TRUE(box.Log().WaitForCount(Direction::kPcToBox, request.size() + 1, milliseconds(500)));
    std::vector<std::int64_t> answer_times;
    for (const LoggedByte& entry : box.Log().Entries()) {
      if (entry.direction == Direction::kBoxToPc) answer_times.push_back(entry.micros);
    }
    ASSERT_EQ(answer_times.size(), 260u);
    // Entry 0 is the ACK, so the pause before the answer is left out. Entries 1 to 259 have 258
    // gaps between them, and their mean must be within 1 % of a byte time. The log can be held to
    // this where the PC's arrival times, which depend on the scheduler, can't.
    EXPECT_NEAR(static_cast<double>(answer_times.back() - answer_times[1]) / 258, byte_micros,
                byte_micros * 0.01);
  }
}

TEST(SimLineTest, LongRequestIsAcknowledgedAfterItsLineTime) {
  Scenario scenario;
  scenario.radio_on = true;
  // Element 60 is not set up in this box, so the write creates it.
  scenario.create_on_write = true;
  BoxSimulator box(scenario);
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath());
  Bytes content{0xD8, 0x60, 0x00, 0x01};
  // Four bytes of code and address and 251 of data fill the content to the 255 that a frame can
  // carry.
  content.resize(255, 0xA5);
  const Bytes request = Frame(content);  // 259 bytes, about 270 ms at 9600
  const Clock::time_point written = Clock::now();
  pc.Write(request);
  const PcEnd::Arrived arrived = pc.Read(1, milliseconds(1000), milliseconds(1));
  ASSERT_FALSE(arrived.bytes.empty());
  EXPECT_EQ(arrived.bytes[0], kAck);
  const double ack_ms =
      std::chrono::duration<double, std::milli>(arrived.times[0] - written).count();
  // 259 request bytes and the ACK make 260 byte times of 1.0417 ms, about 271 ms. The limits are
  // about 265 and 406 ms, and a request timed twice, at some 540 ms, falls outside.
  EXPECT_GE(ack_ms, 260 * 1.0417 * 0.98);
  EXPECT_LE(ack_ms, 260 * 1.0417 * 1.5) << "the request's line time counted twice";
}

TEST(SimLineTest, WrongSpeedIsNoiseBothWays) {
  Scenario scenario;
  scenario.radio_on = true;
  scenario.start_baud = 19200;
  scenario.start_in_monitor = true;
  BoxSimulator box(scenario);
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath(), 9600);

  // The box's prompt at 19200 read at 9600.
  box.SendRaw(Text("\r\n>\r\n>\r\n>"));
  const Bytes noise = pc.Read(9, milliseconds(300)).bytes;
  EXPECT_FALSE(noise.empty());
  EXPECT_NE(Hex(noise), Hex(Text("\r\n>\r\n>\r\n>")));
  // One '>' among the noise could be taken for the monitor's prompt, so its absence is checked
  // apart from the bytes merely being different.
  EXPECT_EQ(std::count(noise.begin(), noise.end(), '>'), 0) << Hex(noise);

  // The PC's frame at 9600 means nothing to the box at 19200.
  pc.Write(Frame({0xEC}));
  // At the right speed this text would bring three prompts. The read asks for far more than could
  // come and so listens for its whole 300 ms.
  pc.Write(Text("FLASH\r\r\r"));
  const Bytes reply = pc.Read(100, milliseconds(300)).bytes;
  EXPECT_EQ(std::count(reply.begin(), reply.end(), kAck), 0) << Hex(reply);
  EXPECT_EQ(std::count(reply.begin(), reply.end(), '>'), 0) << Hex(reply);
  EXPECT_TRUE(box.Requests().empty());
  // The log is filled before the speed mismatch is applied: it shows the PC's frame intact
  // although the box recognised no request in it.
  const Bytes logged = box.Log().Bytes(Direction::kPcToBox);
  ASSERT_GE(logged.size(), 5u);
  EXPECT_EQ(Hex(Bytes(logged.begin(), logged.begin() + 5)), Hex(Frame({0xEC})))
      << "the log holds what the PC sent";

  // At the box's speed the same line works (the noise may have left a
  // half line in the monitor, which the first CR ends).
  pc.SetBaud(19200);
  usleep(20'000);
  pc.Write(Text("\r"));
  const Bytes prompt = pc.Read(3, milliseconds(300)).bytes;
  ASSERT_GE(prompt.size(), 3u);
  // Only the last three bytes are compared, since a half line left by the noise may draw a reply
  // of its own before the prompt. The second CR starts from an empty line and must bring the
  // prompt and nothing else.
  EXPECT_EQ(Hex(Bytes(prompt.end() - 3, prompt.end())), Hex(Text("\r\n>")));
  pc.Write(Text("\r"));
  EXPECT_EQ(Hex(pc.Read(3, milliseconds(300)).bytes), Hex(Text("\r\n>")));
}

TEST(SimLineTest, UartModelDecodesEqualSpeedsExactlyAndOthersAsNoise) {
  Bytes all(256);
  std::iota(all.begin(), all.end(), 0);
  struct Case {
    int sender;
    int receiver;
  };
  for (const Case speeds : {Case{9600, 9600}, Case{38400, 38400}, Case{19200, 9600},
                            Case{38400, 9600}, Case{9600, 19200}, Case{9600, 38400}}) {
    SCOPED_TRACE(std::to_string(speeds.sender) + " -> " + std::to_string(speeds.receiver));
    std::vector<LineByte> sent;
    double begin = 1000;
    for (std::uint8_t byte : all) {
      sent.push_back({static_cast<std::int64_t>(begin), byte});
      // The exact time is added up as a double and rounded only for each entry. Adding rounded
      // byte times would drift: 1041 instead of 1041.67 is off by about 170 microseconds after 256
      // bytes.
      begin += ByteMicros(speeds.sender);
    }
    const std::vector<LineByte> received = ReceiveAtSpeed(sent, speeds.sender, speeds.receiver);
    Bytes bytes;
    for (const LineByte& byte : received) bytes.push_back(byte.byte);
    if (speeds.sender == speeds.receiver) {
      EXPECT_EQ(Hex(bytes), Hex(all));
      // After the loop begin is the end of the last byte, so a received byte is stamped when it is
      // complete, one byte time after the start given in sent. At 9600 that is 1000 + 256 x
      // 1041.67, about 267,667.
      EXPECT_NEAR(static_cast<double>(received.back().micros), begin, 2.0);
    } else {
      EXPECT_NE(bytes.size(), all.size()) << "a wrong speed changes the number of bytes";
      // Looks for the four bytes 3C 3D 3E 3F in a row, because single bytes may turn up in noise
      // by chance.
      EXPECT_EQ(std::search(bytes.begin(), bytes.end(), all.begin() + 60, all.begin() + 64),
                bytes.end())
          << "no run of the bytes sent survives";
    }
    for (std::size_t i = 1; i < received.size(); ++i) {
      EXPECT_GE(received[i].micros, received[i - 1].micros);
    }
  }
}

// ---------------------------------------------------------------------------
// The monitor: the bring-up of a box left at 38400 in its monitor, then the
// frame side at 9600, and the speed request EF.

TEST(SimMonitorTest, BringUpFromMonitorAt38400) {
  Scenario scenario;
  scenario.start_baud = 38400;
  scenario.start_in_monitor = true;
  scenario.radio_on = true;
  BoxSimulator box(scenario);
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath(), 38400);

  // Each CR draws one prompt of three bytes, so three of them give the nine read here; the word
  // FLASH adds no text of its own.
  pc.WriteSlowly(Text("FLASH\r\r\r"), 10);
  EXPECT_EQ(Hex(pc.Read(9, milliseconds(300)).bytes), Hex(Text("\r\n>\r\n>\r\n>")));
  pc.WriteSlowly(Text("Baud 9600\r"), 10);
  // The PC may change its speed only after the command has crossed the line at the old one. The
  // flush then drops whatever came back meanwhile, so the next read starts with bytes sent at
  // 9600.
  usleep(100'000);
  pc.FlushInput();
  pc.SetBaud(9600);
  EXPECT_EQ(box.BoxBaud(), 9600);

  // Four lines end here but only three prompts come back: VEXO leaves the monitor without one.
  pc.WriteSlowly(Text("\r\r\rVEXO\r"), 10);
  EXPECT_EQ(Hex(pc.Read(9, milliseconds(300)).bytes), Hex(Text("\r\n>\r\n>\r\n>")));
  EXPECT_FALSE(box.InMonitor()) << "VEXO hands the line back to frames";

  pc.Write(Frame({0xEB, 0x13, 0x04}));
  EXPECT_EQ(Hex(pc.Read(4, milliseconds(300)).bytes), Hex(Concat({kAckByte, Text("\r\n>")})));
  EXPECT_TRUE(box.InMonitor());
  pc.Write(Frame({0xEC}));
  EXPECT_EQ(Hex(pc.Read(7, milliseconds(300)).bytes), Hex(Concat({kAckByte, Frame({0xED, 0x00})})))
      << "frames are served in the monitor too";
  pc.Write(kAckByte);

  // Both commands go out in one write, and the replies come back in order. The refused speed
  // changes nothing, or the second reply would not be readable at 9600. The two replies are 28 and
  // 20 bytes, together the 48 asked for.
  pc.Write(Text("Baud 4800\rHELP\r"));
  EXPECT_EQ(Hex(pc.Read(48, milliseconds(300)).bytes),
            Hex(Text("\r\nBaud rate not supported\r\n>\r\nUnknown command\r\n>")));
}

TEST(SimMonitorTest, FramesModeIgnoresTextButFlash) {
  BoxSimulator box;
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath());
  // In frames mode neither the CRs nor the commands may bring a byte back, so the read below waits
  // out its whole 200 ms. The speed is checked as well, since a command obeyed in silence would
  // show only there.
  pc.Write(Text("\r\rBaud 19200\rCS\r"));
  EXPECT_TRUE(pc.Read(1, milliseconds(200)).bytes.empty());
  EXPECT_EQ(box.BoxBaud(), 9600);
  pc.Write(Text("flash\r"));
  EXPECT_EQ(Hex(pc.Read(3, milliseconds(300)).bytes), Hex(Text("\r\n>")));
  EXPECT_TRUE(box.InMonitor());
}

TEST(SimMonitorTest, SpeedRequestSwitchesAfterItsAck) {
  BoxSimulator box;
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath());
  pc.Write(Frame({0xEF, 0x02}));
  EXPECT_EQ(Hex(pc.Read(1, milliseconds(300)).bytes), Hex(kAckByte)) << "the ACK at the old speed";
  EXPECT_EQ(box.BoxBaud(), 38400);
  // The order matters: the ACK is still sent at 9600, so the PC must read it before changing its
  // own speed, and the next exchange works only at 38400.
  pc.SetBaud(38400);
  pc.Write(Frame({0xEC}));
  EXPECT_EQ(Hex(pc.Read(7, milliseconds(300)).bytes), Hex(Concat({kAckByte, Frame({0xED, 0x01})})));
}

// ---------------------------------------------------------------------------
// Flow control and the end of the line.

TEST(SimFlowTest, XoffAfterAFrameThenXonAfterTheHold) {
  Scenario scenario;
  scenario.xoff_after_frames = 1;
  scenario.xoff_hold_ms = 150;
  scenario.radio_on = true;
  BoxSimulator box(scenario);
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath());
  pc.Write(Frame({0xDE}));
  const PcEnd::Arrived arrived = pc.Read(3, milliseconds(500));
  ASSERT_EQ(Hex(arrived.bytes), Hex({kAck, kXoff, kXon}));
  // The hold is measured in the box's log, where 20 ms of tolerance is enough; the PC's arrival
  // times would add the scheduler's delays.
  std::vector<std::int64_t> times;
  for (const LoggedByte& entry : box.Log().Entries()) {
    if (entry.direction == Direction::kBoxToPc) times.push_back(entry.micros);
  }
  ASSERT_EQ(times.size(), 3u);
  EXPECT_GE(times[2] - times[1], 150'000);
  EXPECT_LE(times[2] - times[1], 170'000);

  // A hold of -1 has no end of its own. The read below listens for 100 ms after the XOFF to show
  // that no XON follows until ReleaseXoff().
  scenario.xoff_hold_ms = -1;
  box.SetScenario(scenario);
  box.HoldXoff();
  EXPECT_EQ(Hex(pc.Read(1, milliseconds(300), milliseconds(100)).bytes), Hex({kXoff}))
      << "held until released";
  box.ReleaseXoff();
  EXPECT_EQ(Hex(pc.Read(1, milliseconds(300)).bytes), Hex({kXon}));
}

TEST(SimFlowTest, HangUpAfterFramesClosesTheLine) {
  Scenario scenario;
  scenario.hangup_after_frames = 2;
  BoxSimulator box(scenario);
  ASSERT_TRUE(box.Start());
  PcEnd pc(box.SlavePath());
  pc.Write(Frame({0xDE}));
  EXPECT_EQ(Hex(pc.Read(1, milliseconds(300)).bytes), Hex(kAckByte));
  EXPECT_TRUE(box.Running());
  pc.Write(Frame({0xEC}));
  // The silence is only 1 ms so that the PC's ACK goes out promptly. This is the second frame,
  // after which the box closes the line, and the count checked at the end needs that ACK to have
  // arrived.
  EXPECT_EQ(Hex(pc.Read(7, milliseconds(300), milliseconds(1)).bytes),
            Hex(Concat({kAckByte, Frame({0xED, 0x01})})));
  pc.Write(kAckByte);
  EXPECT_TRUE(pc.WaitHangUp(milliseconds(1000)));
  EXPECT_TRUE(box.WaitUntilStopped(milliseconds(500)));
  EXPECT_FALSE(box.Running());
  EXPECT_EQ(box.AcknowledgedAnswers(), 1u) << "the last answer was completed before the hang-up";
}

TEST(SimFlowTest, PcMayCloseAndReopenTheLine) {
  Scenario scenario;
  scenario.radio_on = true;
  BoxSimulator box(scenario);
  ASSERT_TRUE(box.Start());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // pc is destroyed at the end of each round, which closes the slave. The box must take that as
    // the PC leaving and go on serving the same path. The 20 ms pause lets the ACK cross the line
    // before the close.
    PcEnd pc(box.SlavePath());
    pc.Write(Frame({0xEC}));
    EXPECT_EQ(Hex(pc.Read(7, milliseconds(500)).bytes),
              Hex(Concat({kAckByte, Frame({0xED, 0x00})})));
    pc.Write(kAckByte);
    usleep(20'000);
  }
  EXPECT_TRUE(box.Running());
}

// ---------------------------------------------------------------------------
// The EEPROM as a Flex-file.

std::string TempPath(const std::string& name) {
  // The process ID in the name keeps test runs going on at the same time out of each other's
  // files. Nothing is created here, and each test removes its own files.
  return (std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()) + ".flx"))
      .string();
}

TEST(SimFlexImageTest, ReaderTakesWhatTheFormatAllows) {
  const std::string path = TempPath("sim_reader");
  {
    std::ofstream file(path, std::ios::binary);
    // A header is '#', an optional area digit, the ID in hex, an optional ':' and record, then '/'
    // and the length, also in hex. "#22A:02/01" is area 2, ID 2A, record 2, one byte; "#2E/11" is
    // 17 bytes, spread over two lines. Area 0 and record 1 are taken when left out.
    file << "$info line\r\n$  notice\r\n\r\n"
         << "#1/1\r\nFF\r\n"
         << "#2a:03/2\r\n0a0B\r\n"
         << "#12A/1\r\n77\r\n"
         << "#22A:02/01\r\n88\r\n"
         << "#2A/03\r\n01 02\r\n"  // too short: dropped, the next header still read
         << "#2B/01\r\n99\r\n"
         << "# 2C/01\r\n55\r\n"   // not a header
         << "#2D/02\n11 22 33\n"  // LF line ends, extra byte ignored
         << "#2E/11\r\n"
         << "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n10"
         << "\x1A#2F/01\r\n44\r\n";  // after Ctrl-Z nothing counts
  }
  const auto records = ReadFlexImage(path);
  std::filesystem::remove(path);
  ASSERT_TRUE(records.has_value());
  std::ostringstream got;
  // The numbers are printed in decimal, so ID 2A shows as 42. The list has no 44 or 47: 2C had a
  // space after '#', and 2F stood behind the Ctrl-Z.
  for (const EepromRecord& record : *records) {
    got << int(record.address.id) << "/" << int(record.address.area) << "/"
        << int(record.address.record) << ": " << Hex(record.data) << "| ";
  }
  EXPECT_EQ(got.str(),
            "1/0/1: FF | 42/0/3: 0A 0B | 42/1/1: 77 | 42/2/2: 88 | 43/0/1: 99 | "
            "45/0/1: 11 22 | 46/0/1: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 | ");
  EXPECT_FALSE(ReadFlexImage(path).has_value()) << "a missing file";
}

TEST(SimFlexImageTest, SavedEepromLoadsBackIntoAnotherRadio) {
  // The records sit at the edges of the format: the highest ID and record number, the longest
  // data, and an element with no data at all, which must come back as an existing empty element.
  std::vector<EepromRecord> records = {
      {{0x01, Area::kMap1, 1}, {0xFF}},       {{0x2A, Area::kSim, 2}, Bytes(16, 0x11)},
      {{0x51, Area::kMap1, 1}, {0x08, 0xC3}}, {{0xFF, Area::kMap2, 255}, Bytes(255, 0x7E)},
      {{0x30, Area::kMap2, 1}, {}},
  };
  BoxSimulator first;
  first.SetEeprom(records);
  const std::string path = TempPath("sim_image");
  ASSERT_TRUE(first.SaveEeprom(path));
  BoxSimulator second;
  ASSERT_TRUE(second.LoadEeprom(path));
  std::filesystem::remove(path);
  const std::vector<EepromRecord> loaded = second.Eeprom();
  ASSERT_EQ(loaded.size(), records.size());
  for (const EepromRecord& record : records) {
    // Each element is looked up by its address, so the order in which the file returns them
    // doesn't matter. The equal sizes above rule out extra ones.
    SCOPED_TRACE("element " + std::to_string(record.address.id));
    EXPECT_EQ(second.Element(record.address), record.data);
  }
}

// ---------------------------------------------------------------------------
// The vexobox-sim program: the slave's path on stdout, --log, --eeprom and
// --save-eeprom, --once, and SIGTERM.

// Where the build puts the program; without the target, beside the tests.
std::string ExpectedSimProgram() {
#ifdef VEXOBOX_SIM_PROGRAM
  return VEXOBOX_SIM_PROGRAM;
#else
  // Two levels up from the test binary: for build/tests/link_tests this gives build/vexobox-sim.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "vexobox-sim").string();
#endif
}

std::string SimProgram() {
  const std::string path = ExpectedSimProgram();
  return std::filesystem::exists(path) ? path : std::string();
}

// The cases run the program itself: one that is not there fails them.
class SimProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp() keeps the test body from running, so StartProgram() is not
    // reached without a program to start.
    ASSERT_FALSE(SimProgram().empty()) << "vexobox-sim is not at " << ExpectedSimProgram()
                                       << ": build the target vexobox-sim with link_tests";
  }
};

// pid stays -1 when no process was started. slave is empty when the program ended or kept silent
// without printing a path.
struct Program {
  pid_t pid = -1;
  std::string slave;
};

// Starts the program with its stdout on a pipe and returns once the first line, the slave's path,
// has come, so the caller can open the line at once. The process goes on running: each caller must
// collect it with WaitExit().
Program StartProgram(const std::vector<std::string>& arguments) {
  Program program;
  int out[2];
  if (pipe(out) != 0) return program;
  program.pid = fork();
  if (program.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // argv holds bare pointers into path and arguments, so both must stay alive and unchanged
    // until execv() has replaced the process.
    std::vector<char*> argv;
    const std::string path = SimProgram();
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only if execv() failed. _exit() ends the child without flushing the output buffers
    // or running the exit handlers it inherited from the test process.
    _exit(127);
  }
  // The parent must give up its own write end, or the read below would see no end of file when a
  // program exits without printing, as it may with a bad option, and would sit out the timeout.
  close(out[1]);
  pollfd fd{out[0], POLLIN, 0};
  char buffer[256];
  std::size_t length = 0;
  // The path may come in pieces, so reading goes on to the newline. The 2000 ms apply to each
  // wait, not to the whole, and one byte of the buffer is left unused.
  while (length < sizeof buffer - 1 && poll(&fd, 1, 2000) > 0) {
    const ssize_t got = read(out[0], buffer + length, sizeof buffer - 1 - length);
    if (got <= 0) break;
    length += static_cast<std::size_t>(got);
    if (std::string_view(buffer, length).find('\n') != std::string_view::npos) break;
  }
  close(out[0]);
  program.slave = std::string(buffer, length);
  if (!program.slave.empty() && program.slave.back() == '\n') program.slave.pop_back();
  return program;
}

// The exit status, or -1 when the program did not end in time.
int WaitExit(pid_t pid, milliseconds timeout) {
  // A pidfd becomes readable when its process ends, which gives a wait with a timeout that
  // waitpid() doesn't have. If none can be opened, the process is treated like one that ran out of
  // time.
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd fd{process, POLLIN, 0};
  const bool ended = process >= 0 && poll(&fd, 1, static_cast<int>(timeout.count())) > 0;
  if (process >= 0) close(process);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  // Called in both cases, after the kill as well, so that no zombie is left. An end by a signal is
  // returned as 128, which no test here accepts as a good exit.
  waitpid(pid, &status, 0);
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

TEST_F(SimProgramTest, OnceEndsWhenThePcLeavesAndKeepsLogAndEeprom) {
  const std::string eeprom = TempPath("sim_program_in");
  const std::string saved = TempPath("sim_program_out");
  const std::string log = TempPath("sim_program_log");
  ASSERT_TRUE(WriteFlexImage(eeprom, {{{0x2A, Area::kMap1, 1}, {0x01, 0x02}}}, "radio"));

  const Program program = StartProgram(
      {"--once", "--radio-on", "--log=" + log, "--eeprom=" + eeprom, "--save-eeprom=" + saved});
  ASSERT_GT(program.pid, 0);
  // rfind with position 0 tests for a prefix: the first line printed must be a device path.
  ASSERT_EQ(program.slave.rfind("/dev/", 0), 0u) << program.slave;
  {
    PcEnd pc(program.slave);
    ASSERT_TRUE(pc.ok());
    pc.Write(Frame({0xD8, 0x2A, 0x00, 0x01, 0xAB, 0xCD}));
    EXPECT_EQ(Hex(pc.Read(5, milliseconds(500)).bytes), Hex(Concat({kAckByte, Frame({0xE0})})));
    pc.Write(kAckByte);
    // Gives the ACK time to cross the line before the block's end closes the slave, which is what
    // makes a program started with --once finish. The log check below counts on that last byte.
    usleep(20'000);
  }
  EXPECT_EQ(WaitExit(program.pid, milliseconds(2000)), 0);

  // Read only after WaitExit(), when the program has finished writing the file.
  const auto records = ReadFlexImage(saved);
  ASSERT_TRUE(records.has_value());
  ASSERT_EQ(records->size(), 1u);
  EXPECT_EQ(Hex((*records)[0].data), Hex({0xAB, 0xCD}));

  std::ifstream file(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 10u + 6u + 1u);
  EXPECT_NE(lines[0].find(" pc>box 02"), std::string::npos) << lines[0];
  EXPECT_NE(lines[10].find(" box>pc 06"), std::string::npos) << lines[10];
  EXPECT_NE(lines.back().find(" pc>box 06"), std::string::npos) << lines.back();
  for (const std::string& path : {eeprom, saved, log}) std::filesystem::remove(path);
}

TEST_F(SimProgramTest, SigtermEndsTheProgramAndWithoutOnceItOutlivesThePc) {
  const Program program = StartProgram({"--baud=19200"});
  ASSERT_GT(program.pid, 0);
  for (int round = 0; round < 2; ++round) {
    PcEnd pc(program.slave, 19200);
    pc.Write(Text("\r"));
    EXPECT_EQ(Hex(pc.Read(3, milliseconds(500)).bytes), Hex(Text("\r\n>")));
  }
  usleep(50'000);
  // With WNOHANG a result of 0 means that the child exists and has not ended, even though the PC
  // has closed the line twice.
  EXPECT_EQ(waitpid(program.pid, nullptr, WNOHANG), 0) << "still running";
  kill(program.pid, SIGTERM);
  // An exit status of 0 shows that the program handled SIGTERM and ended by itself; dying from the
  // signal would give 128.
  EXPECT_EQ(WaitExit(program.pid, milliseconds(2000)), 0);
}

TEST_F(SimProgramTest, BadOptionIsRefused) {
  const Program program = StartProgram({"--baud=1234"});
  EXPECT_EQ(WaitExit(program.pid, milliseconds(2000)), 2);
}

}  // namespace
}  // namespace sim
