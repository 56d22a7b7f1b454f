#pragma once
// vexobox-sim as a process of its own on a pty, with its byte log in a file:
// the box that vexoctrl is started against in end-to-end tests.

#include <cstdint>
#include <string>
#include <vector>

#include "support/hex_dump.h"
#include "support/simulator_program.h"

namespace e2e {

using Bytes = std::vector<std::uint8_t>;

class SimulatorProcess {
 public:
  // `program` is the path of vexobox-sim; the arguments follow --log=.
  SimulatorProcess(const std::string& program, std::vector<std::string> arguments);
  // Stops the simulator and removes its log.
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // The pty's slave path the simulator printed; empty when it did not start.
  const std::string& SlavePath() const { return program_.SlavePath(); }
  // SIGTERM and wait, so that the log is complete.
  void Stop();

  // The bytes of one direction ("pc>box" or "box>pc") from the log so far.
  Bytes Logged(const std::string& direction) const;

 private:
  std::string log_path_;  // before program_: the program is started with it
  test_support::SimulatorProgram program_;
};

// How often needle stands in haystack (overlapping counted).
int Occurrences(const Bytes& haystack, const Bytes& needle);
// The logged bytes as "02 01 EC EF 03 " for failure messages.
using test_support::Hex;

}  // namespace e2e
