/*
 * Checks the console from both of its ends: a thread on the master side of a pseudo-terminal plays
 * the terminal, while the test opens a ConsoleHost on the slave side. Typed bytes go through the
 * pty to the console and come out as entries in the key buffer; cells put into Video() come back
 * as escape sequences in the collected output. Video(), Keyboard() and the environment belong to
 * the process, so tests blank the cells they drew and set variables before opening a console.
 * Signal, crash and hangup tests fork a child, because it has to end, and judge it by exit status
 * and a report pipe. The last two tests need no terminal.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/video.h"
#include "support/fresh_program.h"
#include "support/pty_pair.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The primary device attributes request. Terminals commonly answer it, and in order, so its answer
// also marks the end of the answers to queries sent before it.
constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
// Compared byte for byte, order included: key reporting off, scroll region, colours and cursor
// shape reset, cursor shown, and the alternate screen left last.
constexpr std::string_view kLeaveLegacy = "\x1b[>4m\x1b[r\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
// Differs from the legacy ending only at the start, where the pushed kitty keyboard flags are
// popped.
constexpr std::string_view kLeaveKitty = "\x1b[<u\x1b[r\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
// A terminal with left and right margins has them put back as well.
constexpr std::string_view kLeaveMargins =
    "\x1b[>4m\x1b[r\x1b[?69l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
// The first part reports mode 69, left and right margins, as known but off; the device attributes
// follow.
constexpr std::string_view kMarginsAnswer = "\x1b[?69;2$y\x1b[?62;22c";
// Attributes with nothing before them mean that the terminal does not know the kitty keyboard
// query.
constexpr std::string_view kNoKittyAnswer = "\x1b[?62;22c";
// The kitty flags come before the attributes, so a console that stops at the attributes has
// already seen them.
constexpr std::string_view kKittyAnswer = "\x1b[?1u\x1b[?62;22c";

// Cuts off fractions: 99.9 ms reads as 99. A lower limit equal to the requested time could
// therefore miss by one.
std::int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Compares field by field, because the structure may hold padding or fields that mean nothing
// here. The speeds go through their accessors, as where they are stored depends on the platform.
bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A pseudo-terminal whose master side plays the terminal: it collects what
// the program writes and answers the device-attributes query.
class Terminal {
 public:
  // An empty answer makes a terminal that stays silent. If the pty could not be made, the test is
  // marked as failed and no thread starts, which StopReading copes with.
  explicit Terminal(std::string answer = std::string(kNoKittyAnswer)) : answer_(std::move(answer)) {
    if (!pty_.Ok()) {
      ADD_FAILURE() << pty_.Error();
      return;
    }
    // Started in the body, when all members exist: Read uses the pty, the mutex and the stop flag
    // at once.
    reader_ = std::thread([this] { Read(); });
  }
  // The thread has to be joined before the members go; destroying a joinable std::thread would end
  // the whole test program.
  ~Terminal() { StopReading(); }

  int slave() const { return pty_.slave(); }
  int master() const { return pty_.master(); }

  // Returns a copy taken under the lock, so a caller can search it while the reader goes on
  // appending.
  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  std::size_t OutputSize() { return Output().size(); }
  // `start` is normally an earlier OutputSize, which gives just what was written since. A start at
  // or past the end gives an empty string, where substr would throw for one past it.
  std::string OutputFrom(std::size_t start) {
    std::string all = Output();
    return start < all.size() ? all.substr(start) : std::string();
  }
  // Waits up to timeout_ms for the text to appear after `start`.
  bool AwaitOutput(std::string_view text, std::size_t start = 0, int timeout_ms = 1000) {
    auto begin = Clock::now();
    // The time is checked before the first look, so a timeout of 0 returns false even if the text
    // is there.
    while (MillisecondsSince(begin) < timeout_ms) {
      // Searches everything since `start` each time, so a text that arrived split over two reads
      // is still found.
      if (OutputFrom(start).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Bytes written to the master are what the slave reads as typed input. A failed assertion leaves
  // only this function; the calling test goes on.
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(pty_.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // The kernel signals a size change only to the foreground group of a controlling terminal, so
  // the tests raise SIGWINCH themselves after this call.
  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(pty_.master(), TIOCSWINSZ, &size);
  }
  // The terminal window closes: the program's side gets EIO from now on.
  void Hangup() {
    // The reader stops first; otherwise it could poll a closed descriptor, or one whose number has
    // been given to something else.
    StopReading();
    pty_.CloseMaster();
  }

 private:
  // Can run twice, as it does when a destructor follows Hangup: after the join the thread is no
  // longer joinable.
  void StopReading() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }
  void Read() {
    // Kept across reads, so that each query is answered once however the output is divided.
    std::size_t queries_answered = 0;
    while (!stop_) {
      pollfd master{pty_.master(), POLLIN, 0};
      // The 10 ms limit bounds how long StopReading waits for a quiet terminal's thread to notice
      // the flag.
      if (poll(&master, 1, 10) <= 0 || (master.revents & POLLIN) == 0) continue;
      char buffer[4096];
      ssize_t count = read(pty_.master(), buffer, sizeof buffer);
      if (count <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(count));
      // Counts afresh over the whole output, because a query may be split between two reads. With
      // one already answered and two now found, one more answer goes out.
      std::size_t queries = 0;
      for (std::size_t at = output_.find(kDeviceAttributesQuery); at != std::string::npos;
           at = output_.find(kDeviceAttributesQuery, at + 1)) {
        ++queries;
      }
      for (; queries_answered < queries; ++queries_answered) {
        // A silent terminal still counts the query as dealt with; it just sends nothing.
        if (!answer_.empty()) {
          [[maybe_unused]] ssize_t written = write(pty_.master(), answer_.data(), answer_.size());
        }
      }
    }
  }

  test_support::PtyPair pty_{test_support::kTerminalWindow};
  std::string answer_;
  std::mutex mutex_;
  std::string output_;
  // Atomic because the test's thread sets it while the reader's thread tests it.
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// Starts every test on a fresh program, its cursor hidden, ESCDELAY unset.
class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    Video().cursor_start = kCursorHiddenBit;
    // A value from the shell that started the tests would otherwise change how long a lone Esc
    // waits.
    unsetenv("ESCDELAY");
  }
  test_support::FreshProgram fresh_program_;
};

// Waits on the console until `count` keys are in the buffer or timeout_ms passed.
std::vector<BiosKey> CollectKeys(ConsoleHost& console, std::size_t count, int timeout_ms) {
  // Returns early with what it has once `count` is reached, and with fewer keys, possibly none,
  // when time runs out. Callers check the size themselves.
  std::vector<BiosKey> keys;
  auto start = Clock::now();
  for (;;) {
    while (!Keyboard().Ring().Empty()) keys.push_back(Keyboard().ReadEntry());
    // Tested after the buffer has been emptied, so keys already there need no wait, and surplus
    // keys are returned too instead of being hidden from the caller's size check.
    if (keys.size() >= count || MillisecondsSince(start) >= timeout_ms) break;
    // A wait may end before enough keys are there, so each round waits only for the rest: with a
    // limit of 500 and 120 ms gone, 380.
    console.Wait(timeout_ms - static_cast<int>(MillisecondsSince(start)));
  }
  return keys;
}

TEST_F(ConsoleTest, OpenAndCloseGiveTheTerminalBackExactly) {
  struct Case {
    const char* name;
    std::string answer;
    bool kitty;
    // What opening sends to ask for the fuller key reports: the kitty form or the legacy one.
    std::string_view push;
    std::string_view leave;
    int min_ms, max_ms;  // how long opening may take
  };
  // The time limits work as a pair. The silent terminal must take at least 290 ms, the time the
  // console gives it, and the answering ones at most 280, which shows that the answer ended the
  // wait and not the time limit.
  const std::vector<Case> cases = {
      {"device attributes only", std::string(kNoKittyAnswer), false, "\x1b[>4;1m", kLeaveLegacy, 0,
       280},
      {"kitty flags before the attributes", std::string(kKittyAnswer), true, "\x1b[>27u",
       kLeaveKitty, 0, 280},
      {"a terminal that never answers", "", false, "\x1b[>4;1m", kLeaveLegacy, 290, 1000},
      {"left and right margins reported", std::string(kMarginsAnswer), false, "\x1b[>4;1m",
       kLeaveMargins, 0, 280},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Terminal terminal(test_case.answer);
    termios before{};
    ASSERT_EQ(tcgetattr(terminal.slave(), &before), 0);

    auto start = Clock::now();
    auto console = ConsoleHost::Open(terminal.slave(), terminal.slave(), ColourDepth::kDirect);
    auto opening_ms = MillisecondsSince(start);
    ASSERT_TRUE(console) << console.error().Text();
    EXPECT_GE(opening_ms, test_case.min_ms);
    EXPECT_LE(opening_ms, test_case.max_ms);
    EXPECT_EQ(console->KittyKeyboard(), test_case.kitty);

    termios raw{};
    ASSERT_EQ(tcgetattr(terminal.slave(), &raw), 0);
    // Without these flags bytes arrive before Enter is pressed, are not echoed, and Ctrl+C comes
    // as the byte 0x03 instead of a signal.
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
    // ICRNL off keeps Enter as 0x0D; IXON off lets Ctrl+S and Ctrl+Q through as keys.
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0U);
    EXPECT_EQ(raw.c_oflag & OPOST, 0U);
    EXPECT_TRUE(terminal.AwaitOutput(test_case.push));
    std::string opened = terminal.Output();
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix.
    EXPECT_EQ(opened.rfind("\x1b[?1049h", 0), 0U) << "the alternate screen comes first";

    console->Close();
    // A second Close must leave the settings and the end of the output as the first one left them.
    console->Close();
    termios after{};
    ASSERT_EQ(tcgetattr(terminal.slave(), &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    // The settings change at once, but the output passes through the reader's thread and has to be
    // waited for.
    ASSERT_TRUE(terminal.AwaitOutput(test_case.leave));
    std::size_t closed_size = terminal.OutputSize();
    std::string all = terminal.Output();
    // The text has just been found, so the output is at least that long and the subtraction cannot
    // wrap around.
    EXPECT_EQ(all.substr(all.size() - test_case.leave.size()), test_case.leave);

    // A closed console draws nothing on the user's screen any more.
    Video().Put(1, 1, 'Q', 0x4F);
    console->Present();
    console->Wait(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(terminal.OutputSize(), closed_size);
    // Video() outlives this console; the cell is blanked so that the next case starts from the
    // same screen.
    Video().Put(1, 1, ' ', 0x07);
  }
}

TEST_F(ConsoleTest, RefusesWhatIsNoTerminalAndASecondConsole) {
  // A pipe has valid descriptors but is no terminal, so Open must fail with ENOTTY and name the
  // check that failed.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  auto not_a_terminal = ConsoleHost::Open(pipe_ends[0], pipe_ends[1]);
  EXPECT_FALSE(not_a_terminal);
  EXPECT_EQ(not_a_terminal.error().error_number, ENOTTY);
  EXPECT_NE(not_a_terminal.error().Text().find("isatty"), std::string::npos);
  close(pipe_ends[0]);
  close(pipe_ends[1]);

  Terminal first_terminal;
  Terminal second_terminal;
  termios second_before{};
  tcgetattr(second_terminal.slave(), &second_before);
  auto first = ConsoleHost::Open(first_terminal.slave(), first_terminal.slave());
  ASSERT_TRUE(first);
  // One process may have one console open. The second Open has to be refused before it changes the
  // settings or writes anything, which the checks below confirm.
  auto second = ConsoleHost::Open(second_terminal.slave(), second_terminal.slave());
  EXPECT_FALSE(second);
  EXPECT_EQ(second.error().error_number, EBUSY);
  termios second_after{};
  tcgetattr(second_terminal.slave(), &second_after);
  EXPECT_TRUE(SameSettings(second_before, second_after));
  // Output that must not come cannot be awaited, so the reader gets a moment to collect any stray
  // bytes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(second_terminal.OutputSize(), 0U) << "the refused terminal was not touched";
}

TEST_F(ConsoleTest, TypedBytesArriveAsBiosKeys) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<BiosKey> keys;  // scan 0 in an expected ordinary key: any scan code
  };
  // Expected characters are code page 437 codes: a-umlaut is typed as the two bytes C3 A4 and
  // arrives as the single code 0x84. Keys without a character have 0 there and are told apart by
  // their scan code.
  const std::vector<Case> cases = {
      {"letters", "ab", {{'a', 0}, {'b', 0}}},
      {"Ctrl+C is a key, not a signal", "\x03", {{0x03, 0}}},
      {"Enter", "\r", {{0x0D, 0}}},
      {"F1 (SS3)", "\x1bOP", {{0, scan::kF1}}},
      {"cursor up then Home", "\x1b[A\x1b[H", {{0, scan::kUp}, {0, scan::kHome}}},
      {"F5 (CSI 15~)", "\x1b[15~", {{0, scan::kF5}}},
      {"a-umlaut in UTF-8", "\xc3\xa4", {{0x84, 0}}},
  };
  Terminal terminal;
  auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
  ASSERT_TRUE(console);
  for (const Case& test_case : cases) {
    // Each case runs in one piece and then in single bytes, so the decoder also has to keep an
    // unfinished sequence from one read to the next.
    for (bool byte_by_byte : {false, true}) {
      SCOPED_TRACE(testing::Message() << test_case.name << (byte_by_byte ? " byte by byte" : ""));
      if (byte_by_byte) {
        // Slower than a program reads, faster than the Esc delay.
        for (char byte : test_case.bytes) {
          terminal.Type(std::string(1, byte));
          console->Sleep(5);
        }
      } else {
        terminal.Type(test_case.bytes);
      }
      std::vector<BiosKey> keys = CollectKeys(*console, test_case.keys.size(), 500);
      ASSERT_EQ(keys.size(), test_case.keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].character, test_case.keys[i].character) << "key " << i;
        // For 'a' with scan 0 the scan is not compared; F1 has character 0, so its scan is.
        if (test_case.keys[i].character == 0 || test_case.keys[i].scan != 0) {
          EXPECT_EQ(keys[i].scan, test_case.keys[i].scan) << "key " << i;
        }
      }
      // Nothing more arrives late.
      console->Wait(40);
      EXPECT_TRUE(Keyboard().Ring().Empty());
      // The console and the buffer serve all cases. Clearing keeps a key left over from a failed
      // check out of the next one.
      Keyboard().Clear();
    }
  }
}

TEST_F(ConsoleTest, ALoneEscBecomesEscAfterTheDelay) {
  struct Case {
    const char* escdelay;  // nullptr: not set
    int min_ms, max_ms;
  };
  // Unset, the delay is long enough for a terminal over a network.
  const std::vector<Case> cases = {{nullptr, 90, 350}, {"120", 110, 400}, {"0", 0, 150}};
  // An Esc alone looks like the start of a sequence until the delay has passed. The variable is
  // set before Open so that the new console has it from the beginning.
  for (const Case& test_case : cases) {
    SCOPED_TRACE(testing::Message()
                 << "ESCDELAY " << (test_case.escdelay ? test_case.escdelay : "unset"));
    if (test_case.escdelay) {
      setenv("ESCDELAY", test_case.escdelay, 1);
    } else {
      unsetenv("ESCDELAY");
    }
    Terminal terminal;
    auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
    ASSERT_TRUE(console);
    terminal.Type("\x1b");
    // The clock starts after the byte is sent, so part of the delay may already be over; \"120\"
    // therefore has to last only 110 ms here.
    auto start = Clock::now();
    std::vector<BiosKey> keys = CollectKeys(*console, 1, 1000);
    auto elapsed = MillisecondsSince(start);
    ASSERT_EQ(keys.size(), 1U);
    EXPECT_EQ(keys[0], (BiosKey{0x1B, scan::kEscScan}));
    EXPECT_GE(elapsed, test_case.min_ms);
    EXPECT_LE(elapsed, test_case.max_ms);
  }
  unsetenv("ESCDELAY");
}

// A terminal over a network delivers a sequence in pieces.
TEST_F(ConsoleTest, ASequenceWhoseBytesComeFiftyMillisecondsApartIsOneKey) {
  Terminal terminal;
  auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
  ASSERT_TRUE(console);
  terminal.Type("\x1b");
  // Lets the console take in the Esc alone, so that the next byte really comes in a separate read.
  console->Wait(0);
  // Sleeps outside the console. At the next wait the Esc is about 50 ms old, which must still be
  // within the delay used when ESCDELAY is unset.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  terminal.Type("[");
  console->Wait(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  terminal.Type("A");
  std::vector<BiosKey> keys = CollectKeys(*console, 1, 500);
  // Waits on past the Esc delay: had the sequence been broken up, the rest of it would show as
  // additional keys.
  console->Wait(150);
  while (!Keyboard().Ring().Empty()) keys.push_back(Keyboard().ReadEntry());
  ASSERT_EQ(keys.size(), 1U);
  EXPECT_EQ(keys[0], (BiosKey{0, scan::kUp}));
}

// ø and Ø are not in code page 437; nothing may be stored for them.
TEST_F(ConsoleTest, ACharacterWithoutACodeIsRefusedWithTheBell) {
  Terminal terminal;
  auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
  ASSERT_TRUE(console);
  console->Wait(0);
  // Taken after a first wait has sent the pending drawing, so the bell looked for below belongs to
  // the typed text.
  const std::size_t mark = terminal.OutputSize();
  // Both characters go out in one write. Getting exactly one key, the second, shows that the first
  // left nothing in the buffer.
  terminal.Type("\xC3\xB8\xC3\xA4");  // ø, then ä
  std::vector<BiosKey> keys = CollectKeys(*console, 1, 500);
  ASSERT_EQ(keys.size(), 1U);
  EXPECT_EQ(keys[0].character, 0x84);
  EXPECT_TRUE(terminal.AwaitOutput("\a", mark));
}

TEST_F(ConsoleTest, KittyModifierEventsKeepTheShiftState) {
  Terminal terminal{std::string(kKittyAnswer)};
  auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
  ASSERT_TRUE(console);
  ASSERT_TRUE(console->KittyKeyboard());
  struct Step {
    const char* bytes;
    std::uint16_t state;
  };
  // The steps build on each other. The first number names the key, the second is one more than the
  // modifier bits (Shift 1, Alt 2, Ctrl 4), and \":3\" marks a release. \"57448;6\" is right Ctrl
  // with 6 - 1 = 5, Shift and Ctrl; releasing left Shift in the next step must leave both Ctrl
  // bits set.
  const std::vector<Step> steps = {
      {"\x1b[57441;2u", shift::kLeftShift},
      {"\x1b[57448;6u", shift::kLeftShift | shift::kCtrl | shift::kRightCtrl},
      {"\x1b[57441;5:3u", shift::kCtrl | shift::kRightCtrl},
      {"\x1b[57443;7u", shift::kCtrl | shift::kRightCtrl | shift::kAlt | shift::kLeftAlt},
      {"\x1b[57448;3:3u", shift::kAlt | shift::kLeftAlt},
      {"\x1b[57443;1:3u", 0},
  };
  for (const Step& step : steps) {
    // Skips the Esc byte, so that a failure message does not send a control sequence to the
    // screen.
    SCOPED_TRACE(step.bytes + 1);
    terminal.Type(step.bytes);
    auto start = Clock::now();
    // A wait may return before the event has been decoded, so the state itself is what ends the
    // loop.
    while (Keyboard().ShiftState() != step.state && MillisecondsSince(start) < 500) {
      console->Wait(500);
    }
    EXPECT_EQ(Keyboard().ShiftState(), step.state);
    EXPECT_TRUE(Keyboard().Ring().Empty()) << "a modifier alone is no key";
  }
}

// That they block rather than spin is measured by bench/console_wait_cpu.
TEST_F(ConsoleTest, WaitsSleepsAndBeepsLastTheirTime) {
  Terminal terminal;
  auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
  ASSERT_TRUE(console);
  struct Case {
    const char* name;
    // The lambdas refer to the console above, which must stay open until the last case has run.
    std::function<void()> wait;
    int wall_ms;
  };
  const std::vector<Case> cases = {
      {"Wait(1000)", [&] { console->Wait(1000); }, 1000},
      {"Sleep(500)", [&] { console->Sleep(500); }, 500},
      {"Beep(100, 300)", [&] { console->Beep(100, 300); }, 300},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    auto start = Clock::now();
    test_case.wait();
    auto elapsed = MillisecondsSince(start);
    // Five milliseconds allow for rounding, and the 200 above for a machine that is slow to run
    // the thread again.
    EXPECT_GE(elapsed, test_case.wall_ms - 5);
    EXPECT_LE(elapsed, test_case.wall_ms + 200);
  }
  // Beep lasted 300 ms, which gave the reader time to collect the byte.
  EXPECT_NE(terminal.Output().find('\a'), std::string::npos) << "the beep is a BEL";
}

TEST_F(ConsoleTest, WatchedDescriptorsWakeTheWaitAndADeadOneDoesNotSpin) {
  Terminal terminal;
  auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
  ASSERT_TRUE(console);
  int line[2];
  ASSERT_EQ(pipe(line), 0);
  int drains = 0;
  std::string drained;
  // The callback has to read the pipe, as unread bytes would keep it ready. At the end of the data
  // read gives 0: the call is counted but nothing is appended.
  console->WatchDescriptor(line[0], [&] {
    ++drains;
    char buffer[64];
    ssize_t count = read(line[0], buffer, sizeof buffer);
    if (count > 0) drained.append(buffer, static_cast<std::size_t>(count));
  });

  // Writes from another thread, because this one is blocked in the wait at that moment.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    [[maybe_unused]] ssize_t written = write(line[1], "OK", 2);
  });
  auto start = Clock::now();
  // With no time limit, the descriptor has to be what ends this wait. The lower limit below is 140
  // and not 150 because the writer may start before the clock does.
  console->Wait(kWaitForever);
  auto woke_after = MillisecondsSince(start);
  writer.join();
  EXPECT_EQ(drained, "OK");
  EXPECT_GE(woke_after, 140);
  EXPECT_LE(woke_after, 400);

  // Sleep is a delay: the line does not cut it short.
  [[maybe_unused]] ssize_t written = write(line[1], "X", 1);
  start = Clock::now();
  console->Sleep(100);
  EXPECT_GE(MillisecondsSince(start), 95);
  // The \"X\" is still in the pipe: Sleep neither returned early nor ran the callback.
  EXPECT_EQ(drained, "OK");

  // The far end goes away: drained once, then no longer a reason to wake.
  console->Wait(0);
  // Once the write end is closed, the read end counts as ready for good, so a console that kept
  // polling it would return from each wait at once.
  close(line[1]);
  console->Wait(200);
  // Taken after a wait in which the hangup could be handled; from here on the count must not
  // change.
  int drains_after_hangup = drains;
  start = Clock::now();
  console->Wait(300);
  EXPECT_GE(MillisecondsSince(start), 295);
  EXPECT_EQ(drains, drains_after_hangup);
  // Unwatched before it is closed, as the number may soon stand for another open file.
  console->UnwatchDescriptor(line[0]);
  close(line[0]);
}

TEST_F(ConsoleTest, DrawingReachesTheTerminalWhileTheProgramOnlyPollsKeys) {
  Terminal terminal;
  auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
  ASSERT_TRUE(console);
  console->Wait(0);
  // Hiding the cursor is part of the first drawing. Once it has come, the short sleep lets the
  // rest arrive before anything is measured.
  ASSERT_TRUE(terminal.AwaitOutput("\x1b[?25l"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  // A long operation that only polls keys still shows its screen, though
  // not on every poll.
  console->Wait(0);
  // The wait before this has just presented, so the next cell falls inside the current frame and
  // polling has to hold it back.
  auto presented = Clock::now();
  std::size_t mark = terminal.OutputSize();
  Video().Put(10, 5, 'W', 0x1E);
  // Within a frame of 20 ms; on a busy machine the terminal's reader may
  // see it later.
  bool shown = false;
  while (!shown && MillisecondsSince(presented) < 1000) {
    console->PollInput();
    shown = terminal.OutputFrom(mark).find('W') != std::string::npos;
  }
  auto shown_after = MillisecondsSince(presented);
  EXPECT_TRUE(shown);
  // A frame is 20 ms; 15 leaves room for the clock having started slightly after the last
  // presentation.
  EXPECT_GE(shown_after, 15);
  // A full repaint starts by clearing the screen, so its absence shows that just the changes were
  // sent.
  EXPECT_EQ(terminal.OutputFrom(mark).find("\x1b[2J"), std::string::npos) << "no full repaint";

  // A wait presents at once.
  mark = terminal.OutputSize();
  Video().Put(11, 5, 'V', 0x1E);
  console->Wait(0);
  EXPECT_TRUE(terminal.AwaitOutput("V", mark, 200));
  // Blanks both cells again, since the screen contents are shared by the process.
  Video().Put(10, 5, ' ', 0x07);
  Video().Put(11, 5, ' ', 0x07);
}

TEST_F(ConsoleTest, ATooSmallWindowShowsOneLineUntilItGrows) {
  Terminal terminal;
  auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
  ASSERT_TRUE(console);
  console->Wait(0);

  std::size_t mark = terminal.OutputSize();
  terminal.Resize(60, 20);
  // The handler has run by the time raise returns, so the very next poll can act on the new size.
  raise(SIGWINCH);
  console->PollInput();
  EXPECT_TRUE(console->TooSmall());
  ASSERT_TRUE(terminal.AwaitOutput(TooSmallMessage(60, 20), mark));
  EXPECT_EQ(TooSmallMessage(60, 20), "The window is 60 x 20; vexoctrl needs at least 80 x 25.");

  mark = terminal.OutputSize();
  // Drawing while the window is too small still goes into Video(). It must stay off the terminal
  // now and appear after the window has grown.
  Video().Put(1, 1, 'Z', 0x1E);
  console->Wait(30);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(terminal.OutputFrom(mark), "") << "nothing else while too small";

  terminal.Resize(100, 30);
  raise(SIGWINCH);
  console->Wait(0);
  EXPECT_FALSE(console->TooSmall());
  // The repaint may reach the terminal in more than one write (a pty that
  // is full takes the rest at the next wait): its last row is waited for as
  // well as its first.
  for (int wait = 0; wait < 100 && !terminal.AwaitOutput("\x1b[25;1H", mark, 10); ++wait) {
    console->Wait(10);
  }
  // The cell drawn while the window was too small has been kept and is part of the repaint.
  ASSERT_TRUE(terminal.AwaitOutput("Z", mark));
  std::string repaint = terminal.OutputFrom(mark);
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(repaint.find("\x1b[25;1H"), std::string::npos) << "every row is drawn again";
  Video().Put(1, 1, ' ', 0x07);
}

// Nothing acts unseen: Right and Enter at 79 x 25 must not reach the program.
TEST_F(ConsoleTest, KeysTypedWhileTheWindowIsTooSmallAreRefused) {
  Terminal terminal;
  auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
  ASSERT_TRUE(console);
  console->Wait(0);
  // One column short of the 80 that are needed, with just enough rows.
  terminal.Resize(79, 25);
  raise(SIGWINCH);
  console->PollInput();
  ASSERT_TRUE(console->TooSmall());

  const std::size_t mark = terminal.OutputSize();
  terminal.Type("\x1b[C\r");
  console->Wait(50);
  console->Wait(50);
  EXPECT_TRUE(Keyboard().Ring().Empty());
  EXPECT_TRUE(terminal.AwaitOutput("\a", mark)) << "refused with the bell";

  // Exactly the minimum has to count as large enough.
  terminal.Resize(80, 25);
  raise(SIGWINCH);
  console->Wait(0);
  ASSERT_FALSE(console->TooSmall());
  terminal.Type("y");
  // Only \"y\" arrives: the refused keys were dropped, not kept for when the window fits again.
  std::vector<BiosKey> keys = CollectKeys(*console, 1, 500);
  ASSERT_EQ(keys.size(), 1U);
  EXPECT_EQ(keys[0].character, 'y');
}

// What a child process did with its console, seen from the terminal.
struct ChildEnd {
  // As waitpid gives it; the WIFEXITED and WIFSIGNALED macros take it apart.
  int status = 0;
  std::int64_t milliseconds = 0;
  std::string report;  // what the child wrote to its report pipe
};

// The child is forked from a process with threads: exit's own handlers
// registered before the fork (the leak checker's among them) could wait for a
// lock that another thread held at the fork. The child's exit ends with _exit
// once the handlers it registered itself (the console's) have run.
void EndForkedChild(int status, void*) { _exit(status); }

// Runs body in a child process that has opened a console on the terminal;
// the child writes to `report` to tell the parent something.
ChildEnd RunChild(Terminal& terminal, const std::function<void(ConsoleHost&, int, int)>& body,
                  const std::function<void()>& parent_action = {}) {
  int report[2];
  EXPECT_EQ(pipe(report), 0);
  // Text still in these buffers would be copied by the fork and could be printed twice.
  std::fflush(stdout);
  std::fflush(stderr);
  auto start = Clock::now();
  // Only the calling thread lives on in the child. The terminal's reader stays in the parent and
  // goes on collecting what the child draws.
  pid_t child = fork();
  if (child == 0) {
    // Exit handlers run in reverse order. Registered before the console is opened, this one runs
    // after the console's own and before those inherited from the parent, which it cuts off.
    on_exit(EndForkedChild, nullptr);
    close(report[0]);
    rlimit no_core{0, 0};
    // The cases that crash would otherwise be able to leave core files behind.
    setrlimit(RLIMIT_CORE, &no_core);
    // A pty hangs up when the last copy of its master is closed. With this one open, Hangup in the
    // parent would have no effect on the child.
    if (terminal.master() >= 0) close(terminal.master());
    auto console = ConsoleHost::Open(terminal.slave(), terminal.slave());
    // Status 90 means that the console did not open, 91 below that the body returned when it
    // should have ended the process.
    if (!console) _exit(90);
    SetHost(console.get());
    [[maybe_unused]] ssize_t ready = write(report[1], "open;", 5);
    body(*console, report[1], terminal.slave());
    _exit(91);
  }
  // As long as the parent holds a write end, its reads would never see the end of the pipe.
  close(report[1]);
  ChildEnd end;
  char buffer[256];
  // The child says when it has the terminal.
  while (end.report.find("open;") == std::string::npos) {
    ssize_t count = read(report[0], buffer, sizeof buffer);
    // The child ended before it had a console; the exit status tells the test why.
    if (count <= 0) break;
    end.report.append(buffer, static_cast<std::size_t>(count));
  }
  // Runs when the child's console is known to be open, so a hangup hits a running program and not
  // its start.
  if (parent_action) parent_action();
  // Reads until the pipe ends, which happens when the child is gone; only then is it waited for.
  for (ssize_t count; (count = read(report[0], buffer, sizeof buffer)) > 0;) {
    end.report.append(buffer, static_cast<std::size_t>(count));
  }
  close(report[0]);
  waitpid(child, &end.status, 0);
  end.milliseconds = MillisecondsSince(start);
  return end;
}

// Line mode (ICANON) is off while a console is open, so \"raw;\" in a report shows that it had not
// yet been closed.
void ReportTerminalMode(int fd, int report) {
  termios now{};
  tcgetattr(fd, &now);
  const char* mode = (now.c_lflag & ICANON) ? "cooked;" : "raw;";
  [[maybe_unused]] ssize_t written = write(report, mode, std::strlen(mode));
}

TEST_F(ConsoleTest, SignalsAndCrashesGiveTheTerminalBack) {
  struct Case {
    const char* name;
    std::function<void(ConsoleHost&, int, int)> body;
    int exit_code;  // -1: ended by `signal_number`
    int signal_number;
    std::int64_t min_ms, max_ms;
    std::string report;  // all the child wrote to its report pipe
  };
  // What is missing counts too: \"returned;\" in no expected report means that the wait must not
  // come back after the signal. Where a signal number is expected, the child has to die by that
  // signal after restoring the terminal, so that its parent can see the cause.
  const std::vector<Case> cases = {
      {"SIGTERM halts at the next wait, program procedures first",
       [](ConsoleHost& console, int report, int tty) {
         AddExitProcedure([report, tty] { ReportTerminalMode(tty, report); });
         raise(SIGTERM);
         console.Wait(5000);
         [[maybe_unused]] ssize_t written = write(report, "returned;", 9);
       },
       // The program's own exit procedure ran while the console was still open.
       0, 0, 0, 3000, "open;raw;"},
      {"SIGHUP while polling keys",
       [](ConsoleHost& console, int, int) {
         raise(SIGHUP);
         // Has no exit of its own: the halt has to come from inside PollInput.
         for (;;) console.PollInput();
       },
       0, 0, 0, 3000, "open;"},
      {"SIGTERM with no wait: restored after 2 seconds",
       [](ConsoleHost&, int, int) {
         raise(SIGTERM);
         // A signal cuts a sleep short, so one long sleep could end early and let the body return.
         // Ten short ones keep the child busy past the two seconds.
         for (int i = 0; i < 10; ++i) sleep(1);
       },
       -1, SIGTERM, 1900, 5000, "open;"},
      {"a second SIGINT ends at once",
       [](ConsoleHost&, int, int) {
         raise(SIGINT);
         raise(SIGINT);
         sleep(10);
       },
       -1, SIGINT, 0, 1500, "open;"},
      {"segmentation fault", [](ConsoleHost&, int, int) { raise(SIGSEGV); }, -1, SIGSEGV, 0, 1500,
       "open;"},
      {"abort", [](ConsoleHost&, int, int) { std::abort(); }, -1, SIGABRT, 0, 3000, "open;"},
      {"normal Halt", [](ConsoleHost&, int, int) { Halt(0); }, 0, 0, 0, 3000, "open;"},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    Terminal terminal;
    termios before{};
    tcgetattr(terminal.slave(), &before);
    ChildEnd end = RunChild(terminal, test_case.body);

    if (test_case.exit_code >= 0) {
      ASSERT_TRUE(WIFEXITED(end.status)) << "status " << end.status;
      EXPECT_EQ(WEXITSTATUS(end.status), test_case.exit_code);
    } else {
      ASSERT_TRUE(WIFSIGNALED(end.status)) << "status " << end.status;
      EXPECT_EQ(WTERMSIG(end.status), test_case.signal_number);
    }
    EXPECT_GE(end.milliseconds, test_case.min_ms);
    EXPECT_LE(end.milliseconds, test_case.max_ms);
    EXPECT_EQ(end.report, test_case.report);
    termios after{};
    tcgetattr(terminal.slave(), &after);
    EXPECT_TRUE(SameSettings(before, after));
    // The result is not needed: this gives the reader time to catch up, and the check below fails
    // if the text did not come.
    terminal.AwaitOutput(kLeaveLegacy);
    std::string all = terminal.Output();
    // Nothing may follow the leaving sequence, or it would land on the user's own screen.
    EXPECT_TRUE(all.ends_with(kLeaveLegacy)) << "the screen is left last";
  }
}

TEST_F(ConsoleTest, ATerminalThatGoesAwayEndsTheProgramWithoutSpinning) {
  Terminal terminal;
  ChildEnd end = RunChild(
      terminal,
      [](ConsoleHost& console, int report, int) {
        // Left alone this takes about 100 x 100 ms, ten seconds, so ending within three shows that
        // the hangup stopped it. The column moves from 1 to 80, which gives the first 80 rounds
        // something new to write.
        for (int i = 0; i < 100; ++i) {
          Video().Put(1 + i % 80, 1, 'x', 0x1F);
          console.Wait(100);
        }
        [[maybe_unused]] ssize_t written = write(report, "returned;", 9);
      },
      [&terminal] {
        // Falls in the first 100 ms wait, while the console is idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        terminal.Hangup();
      });
  ASSERT_TRUE(WIFEXITED(end.status)) << "status " << end.status;
  // Losing the terminal is an ordinary halt, not a death by signal.
  EXPECT_EQ(WEXITSTATUS(end.status), 0);
  EXPECT_LT(end.milliseconds, 3000);
  EXPECT_EQ(end.report, "open;");
}

TEST(ConsoleEnvironment, VideoModeAndColourDepthFollowTheTerminal) {
  struct Case {
    const char* term;  // nullptr: unset
    const char* colorterm;
    const char* vexo_colours;
    std::uint8_t mode;
    ColourDepth depth;
  };
  // The rows also settle which source wins. VEXO_COLOURS beats the terminal's name in both
  // directions: \"xterm-kitty\" with \"16\" drops to sixteen colours and \"linux\" with \"24\"
  // rises to direct. \"vt100x\" is in colour, so beginning like a monochrome type is not enough.
  const std::vector<Case> cases = {
      {nullptr, nullptr, nullptr, kVideoModeMonochrome, ColourDepth::kSixteen},
      {"", nullptr, nullptr, kVideoModeMonochrome, ColourDepth::kSixteen},
      {"dumb", nullptr, nullptr, kVideoModeMonochrome, ColourDepth::kSixteen},
      {"vt100", nullptr, nullptr, kVideoModeMonochrome, ColourDepth::kSixteen},
      {"vt220-8bit", nullptr, nullptr, kVideoModeMonochrome, ColourDepth::kSixteen},
      {"vt52", nullptr, nullptr, kVideoModeMonochrome, ColourDepth::kSixteen},
      {"ansi-mono", nullptr, nullptr, kVideoModeMonochrome, ColourDepth::kSixteen},
      {"vt100x", nullptr, nullptr, kVideoModeColour, ColourDepth::kSixteen},
      // terminfo decides where it knows the type: 256 colours, or none.
      {"xterm-256color", nullptr, nullptr, kVideoModeColour, ColourDepth::k256},
      {"xterm-mono", nullptr, nullptr, kVideoModeMonochrome, ColourDepth::kSixteen},
      {"xterm", nullptr, nullptr, kVideoModeColour, ColourDepth::kSixteen},
      {"xterm-256color", nullptr, "16", kVideoModeColour, ColourDepth::kSixteen},
      {"xterm", nullptr, "256", kVideoModeColour, ColourDepth::k256},
      {"xterm-256color", "truecolor", nullptr, kVideoModeColour, ColourDepth::kDirect},
      {"screen", "24bit", nullptr, kVideoModeColour, ColourDepth::kDirect},
      {"xterm-direct", nullptr, nullptr, kVideoModeColour, ColourDepth::kDirect},
      {"xterm-kitty", nullptr, nullptr, kVideoModeColour, ColourDepth::kDirect},
      {"linux", nullptr, nullptr, kVideoModeColour, ColourDepth::kSixteen},
      {"xterm-kitty", nullptr, "16", kVideoModeColour, ColourDepth::kSixteen},
      {"linux", nullptr, "24", kVideoModeColour, ColourDepth::kDirect},
  };
  // A null pointer removes the variable, which is not the same as setting it to an empty string;
  // TERM is tested both ways. Each case sets all three, so nothing carries over from the one
  // before.
  auto set = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(testing::Message()
                 << "TERM=" << (test_case.term ? test_case.term : "(unset)")
                 << " COLORTERM=" << (test_case.colorterm ? test_case.colorterm : "")
                 << " VEXO_COLOURS=" << (test_case.vexo_colours ? test_case.vexo_colours : ""));
    set("TERM", test_case.term);
    set("COLORTERM", test_case.colorterm);
    set("VEXO_COLOURS", test_case.vexo_colours);
    // Both functions have to look at the environment on each call, as the cases change it within
    // one process.
    EXPECT_EQ(DetectVideoMode(), test_case.mode);
    EXPECT_EQ(DetectColourDepth(), test_case.depth);
  }
}

TEST(ConsoleShiftState, LinuxConsoleAndKittyModifiersGiveBiosBits) {
  struct LinuxCase {
    std::uint8_t linux_shift;
    std::uint16_t bios;
  };
  // A general bit without a side counts as the left key: 0x01 is left Shift, with 0x20 it is right
  // Shift, and with 0x10 and 0x20 it is both. 0x0F has no side bits, so Shift, Ctrl and Alt come
  // out as left, and its 0x02 adds right Alt.
  const std::vector<LinuxCase> linux_cases = {
      {0x00, 0},
      {0x01, shift::kLeftShift},
      {0x01 | 0x20, shift::kRightShift},
      {0x01 | 0x10 | 0x20, shift::kLeftShift | shift::kRightShift},
      {0x04, shift::kCtrl | shift::kLeftCtrl},
      {0x04 | 0x80, shift::kCtrl | shift::kRightCtrl},
      {0x08, shift::kAlt | shift::kLeftAlt},
      {0x02, shift::kAlt | shift::kRightAlt},
      {0x0F, shift::kLeftShift | shift::kCtrl | shift::kLeftCtrl | shift::kAlt | shift::kLeftAlt |
                 shift::kRightAlt},
  };
  for (const LinuxCase& test_case : linux_cases) {
    SCOPED_TRACE(testing::Message() << "Linux shift state " << int{test_case.linux_shift});
    EXPECT_EQ(BiosShiftFromLinux(test_case.linux_shift), test_case.bios);
    // No bit outside the mask may be set, so a caller can replace just the masked part of the
    // shift state.
    EXPECT_EQ(BiosShiftFromLinux(test_case.linux_shift) & ~ModifierState::kMask, 0);
  }

  ModifierState modifiers;
  modifiers.Press(Modifier::kRightShift);
  modifiers.Press(Modifier::kLeftCtrl);
  modifiers.Press(Modifier::kRightCtrl);
  EXPECT_EQ(modifiers.BiosBits(),
            shift::kRightShift | shift::kCtrl | shift::kLeftCtrl | shift::kRightCtrl);
  // Right Ctrl is still held, so the general Ctrl bit has to stay; it goes when the second one is
  // released.
  modifiers.Release(Modifier::kLeftCtrl);
  EXPECT_EQ(modifiers.BiosBits(), shift::kRightShift | shift::kCtrl | shift::kRightCtrl);
  modifiers.Release(Modifier::kRightCtrl);
  modifiers.Press(Modifier::kRightAlt);
  EXPECT_EQ(modifiers.BiosBits(), shift::kRightShift | shift::kAlt | shift::kRightAlt);

  // Lock keys held count as held keys (they wake the dark screen); their
  // on/off states are not this state's.
  ModifierState locks;
  locks.Press(Modifier::kCapsLock);
  locks.Press(Modifier::kNumLock);
  locks.Press(Modifier::kScrollLock);
  EXPECT_EQ(locks.BiosBits(), shift::kCapsLockHeld | shift::kNumLockHeld | shift::kScrollLockHeld);
  EXPECT_EQ(locks.BiosBits() & ~ModifierState::kMask, 0);
  // Letting go of one lock key must leave the other two as held.
  locks.Release(Modifier::kNumLock);
  EXPECT_EQ(locks.BiosBits(), shift::kCapsLockHeld | shift::kScrollLockHeld);
}

}  // namespace
}  // namespace platform
