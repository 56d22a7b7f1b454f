#pragma once
// The simulated box behind an in-memory serial line on virtual time, made
// fresh for each input so that no input depends on the one before: waits of
// seconds take no time, and the box's log holds every byte both ways.

#include <memory>

#include "fuzz_input.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "sim/box_sim.h"
#include "support/fake_host.h"
#include "support/memory_line.h"
#include "support/virtual_time_host.h"

namespace fuzz {

class VirtualBoxLine {
 public:
  explicit VirtualBoxLine(platform::FlowControl flow = platform::FlowControl::kOff) {
    platform::SetHost(&host_);
    platform::Keyboard().Clear();
    line_ = std::make_unique<test_support::MemoryLine>(host_, sim::Scenario{});
    Check(port_.Open(line_->SlavePath(), platform::LineSettings{}), "the port opens on the line");
    port_.SetFlowControl(flow);
  }
  ~VirtualBoxLine() {
    port_.Close();
    line_->Stop();
    line_.reset();
    platform::SetHost(nullptr);
  }
  VirtualBoxLine(const VirtualBoxLine&) = delete;
  VirtualBoxLine& operator=(const VirtualBoxLine&) = delete;

  platform::SerialPort& Port() { return port_; }
  test_support::MemoryLine& Box() { return *line_; }
  test_support::VirtualTimeHost& Host() { return host_; }

 private:
  platform::FakeHost clock_;
  test_support::VirtualTimeHost host_{clock_};
  std::unique_ptr<test_support::MemoryLine> line_;
  platform::SerialPort port_;
};

}  // namespace fuzz
