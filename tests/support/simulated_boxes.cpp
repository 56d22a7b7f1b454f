/*
 * Starts a row of simulators that share one set of EEPROM records and turns their slave paths into
 * program options. The constructor gives up at the first box that fails, while those started
 * before it stay in boxes_ until Stop ends them.
 */
#include "support/simulated_boxes.h"

namespace test_support {

namespace {

constexpr std::size_t kRecordLength = 16;
// Element 12 goes in a short form without read-back; Map 2 from 13 on.
constexpr std::uint8_t kFirstId = 13;

}  // namespace

SimulatedBoxes::SimulatedBoxes(std::size_t count, const std::vector<sim::EepromRecord>& radio,
                               sim::Scenario scenario) {
  for (std::size_t i = 0; i < count; ++i) {
    auto box = std::make_unique<sim::BoxSimulator>(scenario);
    box->SetEeprom(radio);
    // The failed box is not added, so Count() gives the number that did start; the message counts
    // boxes from 1.
    if (!box->Start()) {
      error_ = "box " + std::to_string(i + 1) + " did not start: " + box->ErrorText();
      return;
    }
    boxes_.push_back(std::move(box));
  }
}

SimulatedBoxes::~SimulatedBoxes() { Stop(); }

std::vector<std::string> SimulatedBoxes::PortArguments() const {
  std::vector<std::string> arguments;
  for (const auto& box : boxes_) {
    arguments.push_back("--port");
    arguments.push_back(box->SlavePath());
  }
  return arguments;
}

void SimulatedBoxes::Stop() {
  for (const auto& box : boxes_) box->Stop();
}

sim::Scenario SimulatedBoxes::RadioOn() {
  sim::Scenario scenario;
  scenario.radio_on = true;
  return scenario;
}

std::vector<sim::EepromRecord> Map2Elements(std::uint8_t fill, int count) {
  std::vector<sim::EepromRecord> records;
  for (int i = 0; i < count; ++i) {
    std::vector<std::uint8_t> data(kRecordLength, fill);
    // With fill 0xAA, i = 2 gives ID 15 holding 02 and then fifteen bytes of AA.
    data[0] = static_cast<std::uint8_t>(i);
    records.push_back({{static_cast<std::uint8_t>(kFirstId + i), sim::Area::kMap2, 1}, data});
  }
  return records;
}

}  // namespace test_support
