#pragma once
// A port of its own to a box, opened the way the program opens its port,
// and the session on it: what a test or a benchmark below app hands the runs
// it calls, in place of the program's own (app/program_box.h).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/box_session.h"
#include "platform/serial.h"

namespace test_support {

class PortSession {
 public:
  PortSession() = default;
  ~PortSession() { Close(); }
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  // Opens the device as the program opens its port (boxlink::OpenBoxPort of
  // COM1 or device_path, at Settings().BaudRate), replacing a port opened
  // before, with the line's history forgotten; the session keeps its outcome
  // and error text. False with OpenBoxPort's reason.
  bool Open(std::string_view device_path, std::string& reason);
  // Safe to call more than once.
  void Close();

  // nullptr while none is open.
  platform::SerialPort* Port() const { return port_.get(); }
  boxlink::BoxSession& Session() { return session_; }

 private:
  std::unique_ptr<platform::SerialPort> port_;
  boxlink::BoxSession session_;
};

}  // namespace test_support
