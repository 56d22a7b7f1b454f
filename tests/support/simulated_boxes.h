#pragma once
// Several simulated boxes at once, as a production rig has them: each box a
// simulator on a pty of its own, run on a thread of this process, each with
// a radio that is on and holds the same EEPROM. For the tests and the
// benchmark of vexo driving several boxes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/box_sim.h"

namespace test_support {

class SimulatedBoxes {
 public:
  // Started at once; Started() says whether all of them did.
  SimulatedBoxes(std::size_t count, const std::vector<sim::EepromRecord>& radio,
                 sim::Scenario scenario = RadioOn());
  ~SimulatedBoxes();  // stops every box
  SimulatedBoxes(const SimulatedBoxes&) = delete;
  SimulatedBoxes& operator=(const SimulatedBoxes&) = delete;

  bool Started() const { return error_.empty(); }
  // Why a box did not start.
  const std::string& ErrorText() const { return error_; }

  std::size_t Count() const { return boxes_.size(); }
  sim::BoxSimulator& Box(std::size_t index) { return *boxes_.at(index); }
  std::string SlavePath(std::size_t index) const { return boxes_.at(index)->SlavePath(); }
  // vexo's options for them all: --port and each box's slave, in order.
  std::vector<std::string> PortArguments() const;
  // Joins every box's thread, so that their logs are complete.
  void Stop();

  static sim::Scenario RadioOn();

 private:
  std::vector<std::unique_ptr<sim::BoxSimulator>> boxes_;
  std::string error_;
};

// `count` elements of Map 2 from ID 13 on, record 1, 16 bytes each: the
// first byte the element's index, the rest `fill`. Elements that go in one
// write each, with a read-back.
std::vector<sim::EepromRecord> Map2Elements(std::uint8_t fill, int count);

}  // namespace test_support
