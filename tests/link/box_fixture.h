#pragma once
// The program's side of the link against the simulated box, on the line a
// case chooses: the box engine behind an in-memory port on virtual time, or
// the simulator over a real pty on the real clock. Either way the box's byte
// log holds the line to its exact bytes, and the case's clock (NowMillis)
// is the one the program runs on.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "link/bring_up.h"
#include "link/frame.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "sim/box_sim.h"
#include "support/fake_host.h"
#include "support/fresh_program.h"
#include "support/headless_host.h"
#include "support/hex_dump.h"
#include "support/memory_line.h"
#include "support/port_session.h"
#include "support/timing.h"
#include "support/virtual_time_host.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace linktest {

using Bytes = std::vector<std::uint8_t>;
using Beeps = std::vector<std::pair<int, int>>;
using std::chrono::milliseconds;

using test_support::Hex;

inline Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The wire form of a request, with its checksum worked out here.
inline Bytes Wire(const Bytes& content) {
  Bytes wire{0x02, static_cast<std::uint8_t>(content.size())};
  std::uint8_t checksum = 0x02 ^ static_cast<std::uint8_t>(content.size());
  for (std::uint8_t byte : content) {
    wire.push_back(byte);
    checksum ^= byte;
  }
  wire.push_back(checksum);
  wire.push_back(0x03);
  return wire;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

inline constexpr std::uint8_t kAck = 0x06;

// A row of the screen as its characters.
inline std::string ScreenRow(int row) {
  std::string text;
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    text.push_back(static_cast<char>(platform::Video().CharAt(column, row)));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The line a case runs on.
enum class Line {
  // The box engine behind an in-memory port; time moves only while the
  // program waits, so waits of seconds take no time, and a program that
  // would wait or spin for ever fails the case with a message.
  kVirtualTime,
  // The simulator over a real pty on the real clock: for what only a real
  // line shows (the tty's speed, XON and XOFF through it, FFh marks, a
  // hang-up).
  kPty,
};

// A case's host, clock and box on its line.
class LineFixture : public ::testing::Test {
 protected:
  explicit LineFixture(Line line) : line_(line) {}

  // The program as at start before and after each case: what one case
  // leaves behind (the radio a journal line names, say) is not the next's.
  void SetUp() override {
    test_support::ResetProgramState();
    platform::SetHost(&BaseHost());
  }

  void TearDown() override {
    StopBox();
    test_support::ResetProgramState();
  }

  // The box, replacing one started before (whose port must be closed).
  void StartSimulatorOnly(const sim::Scenario& scenario) {
    StopBox();
    if (line_ == Line::kPty) {
      auto simulator = std::make_unique<sim::BoxSimulator>(scenario);
      ASSERT_TRUE(simulator->Start()) << simulator->ErrorText();
      sim_ = std::move(simulator);
    } else {
      sim_ = std::make_unique<test_support::MemoryLine>(virtual_, scenario);
    }
  }
  // A line with nobody at the other end; the log keeps what the PC sends.
  void StartUnconnectedLine() {
    ASSERT_EQ(line_, Line::kVirtualTime);
    StopBox();
    sim_ = test_support::MemoryLine::Unconnected(virtual_);
  }
  void StopBox() {
    if (sim_) sim_->Stop();
    sim_.reset();
  }

  // The host under the tests' own: headless on the pty, virtual otherwise.
  platform::Host& BaseHost() {
    if (line_ == Line::kPty) return headless_;
    return virtual_;
  }
  // The key reaches the keyboard buffer after_ms from now, as if typed then.
  void TypeKey(platform::BiosKey key, int after_ms = 0) {
    if (line_ == Line::kPty) {
      headless_.TypeKey(key, after_ms);
    } else {
      virtual_.TypeKey(key, after_ms);
    }
  }
  // The case's clock.
  std::int64_t NowMillis() {
    if (line_ == Line::kPty) return test_support::NowMillis();
    return virtual_.NowMicros() / 1000;
  }
  // The test waits while the program does not run.
  void Pass(int ms) {
    if (line_ == Line::kPty) {
      std::this_thread::sleep_for(milliseconds(ms));
    } else {
      virtual_.Pass(std::int64_t{ms} * 1000);
    }
  }
  const Beeps& BeepsHeard() const {
    return line_ == Line::kPty ? headless_.beeps() : virtual_.beeps();
  }
  // The host's wake-ups (poll returns, or waits on virtual time).
  std::int64_t Wakeups() const {
    return line_ == Line::kPty ? headless_.wakeups() : virtual_.wakeups();
  }
  test_support::MemoryLine& Memory() {
    EXPECT_EQ(line_, Line::kVirtualTime);
    return dynamic_cast<test_support::MemoryLine&>(*sim_);
  }

  void SetScenario(const std::function<void(sim::Scenario&)>& change) {
    sim::Scenario scenario = sim_->CurrentScenario();
    change(scenario);
    sim_->SetScenario(scenario);
  }
  Bytes PcBytes() const { return sim_->Log().Bytes(sim::Direction::kPcToBox); }
  Bytes BoxBytes() const { return sim_->Log().Bytes(sim::Direction::kBoxToPc); }
  // The PC's bytes once count of them are on the line, and a quiet while
  // after, so that a byte too many shows.
  Bytes PcBytesSettled(std::size_t count, int quiet_ms = 150) {
    sim_->WaitForLog(sim::Direction::kPcToBox, count, milliseconds(3000));
    Pass(quiet_ms);
    return PcBytes();
  }
  std::vector<Bytes> RequestContents() const {
    std::vector<Bytes> contents;
    for (const sim::RequestFrame& request : sim_->Requests()) contents.push_back(request.content);
    return contents;
  }

  const Line line_;
  platform::HeadlessHost headless_;
  platform::FakeHost clock_;
  test_support::VirtualTimeHost virtual_{clock_};
  std::unique_ptr<sim::BoxControls> sim_;
};

// A port of the case's own, opened the way the program opens its port, the
// case's session on it, and the program's settings, screen and keyboard as
// at start. The runs and screens under test are handed Session(); the
// program's own port and session (app/program_box.h) are for tests of app.
class BoxFixture : public LineFixture {
 protected:
  explicit BoxFixture(Line line = Line::kVirtualTime) : LineFixture(line) {}

  void SetUp() override {
    LineFixture::SetUp();
    box_.emplace();
    util::Settings() = util::RunSettings{};
    ui::ResetScreen();
    ui::ClearScreen();
  }

  void TearDown() override {
    box_.reset();
    ui::ResetScreen();
    LineFixture::TearDown();
  }

  // The box, and the case's port opened on it.
  void StartBox(const sim::Scenario& scenario) {
    StartSimulatorOnly(scenario);
    OpenPort();
  }
  // The case's port opened (again) on the box's line (PortSession::Open).
  void OpenPort() {
    std::string reason;
    ASSERT_TRUE(box_->Open(sim_->SlavePath(), reason)) << reason;
  }
  void ClosePort() { box_->Close(); }
  // nullptr while none is open.
  platform::SerialPort* BoxPort() const { return box_->Port(); }
  boxlink::BoxSession& Session() { return box_->Session(); }

  void ClearLog() {
    // What is still on its way belongs to the exchange before.
    Pass(30);
    if (BoxPort()) BoxPort()->FlushInput();
    sim_->Log().Clear();
  }

 private:
  // Made afresh for each case, closed before the case's host goes.
  std::optional<test_support::PortSession> box_;
};

}  // namespace linktest
