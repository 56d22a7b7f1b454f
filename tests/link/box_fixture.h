#pragma once
// The program's side of the link against the simulated box over a real pty:
// the headless host, LinkPort opened the way the program opens it, and the
// box's byte log to hold the line to its exact bytes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/bring_up.h"
#include "link/frame.h"
#include "link/link_port.h"
#include "support/headless_host.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "link/error_text.h"
#include "sim/box_sim.h"
#include "support/hex_dump.h"
#include "support/timing.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace linktest {

using Bytes = std::vector<std::uint8_t>;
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

using test_support::NowMillis;

class BoxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetHost(&host_);
    platform::Keyboard().Clear();
    boxlink::LinkStatus() = 0;
    util::Settings() = util::RunSettings{};
    boxlink::SetErrorText({});
    ui::ResetScreen();
    ui::ClearScreen();
  }

  void TearDown() override {
    boxlink::CloseLinkPort();
    if (sim_) sim_->Stop();
    sim_.reset();
    ui::ResetScreen();
    platform::Keyboard().Clear();
    platform::SetHost(nullptr);
  }

  // The box, and LinkPort opened on it as the program opens its port.
  void StartBox(const sim::Scenario& scenario) {
    StartSimulatorOnly(scenario);
    ASSERT_TRUE(boxlink::OpenComPort(1, sim_->SlavePath())) << ScreenRow(1);
  }

  void StartSimulatorOnly(const sim::Scenario& scenario) {
    sim_ = std::make_unique<sim::BoxSimulator>(scenario);
    ASSERT_TRUE(sim_->Start()) << sim_->ErrorText();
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
  Bytes PcBytesSettled(std::size_t count, int quiet_ms = 150) const {
    sim_->Log().WaitForCount(sim::Direction::kPcToBox, count, milliseconds(3000));
    std::this_thread::sleep_for(milliseconds(quiet_ms));
    return PcBytes();
  }
  void ClearLog() {
    // What is still on its way belongs to the exchange before.
    std::this_thread::sleep_for(milliseconds(30));
    if (boxlink::LinkPort()) boxlink::LinkPort()->FlushInput();
    sim_->Log().Clear();
  }
  std::vector<Bytes> RequestContents() const {
    std::vector<Bytes> contents;
    for (const sim::RequestFrame& request : sim_->Requests()) contents.push_back(request.content);
    return contents;
  }

  platform::HeadlessHost host_;
  std::unique_ptr<sim::BoxSimulator> sim_;
};

}  // namespace linktest
