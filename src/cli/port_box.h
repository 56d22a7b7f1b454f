#pragma once
// The box for one run of vexo: the port of the settings opened and the box
// brought up to answering frames at 9600 baud, as vexoctrl's start does it,
// but without its questions: a port that does not open or a box that does
// not answer ends the run at once, with its reason.

#include <memory>
#include <string>
#include <utility>

#include "cli/invocation.h"
#include "link/box_session.h"
#include "platform/serial.h"

namespace cli {

// The device the settings' port opens: the path given, or the one of COM1 to
// COM4; empty for a port number outside them.
std::string PortDevice();
// The settings' port (--port) as a PortBox takes it.
PortChoice SettingsPort();

enum class RadioAtEnd : bool {
  kAsItIs = false,      // the download: the radio was not part of it
  kSwitchedOff = true,  // when it is on, as vexoctrl leaves it at its end
};

// A box on a port of its own, with a session of its own (the one box of a
// run, or one of several), used by one thread at a time. The port is
// closed at the latest when this goes.
class PortBox;
// The box brought up on its port; false with the reason (the port's, or the
// box's silence), which names the device tried.
bool ConnectBox(PortBox& box, std::string& reason);

class PortBox {
 public:
  explicit PortBox(PortChoice choice) : choice_(std::move(choice)) {}
  ~PortBox() { Release(RadioAtEnd::kAsItIs); }
  PortBox(const PortBox&) = delete;
  PortBox& operator=(const PortBox&) = delete;

  // ConnectBox on this port: the box answers frames at 9600 baud, or false
  // with the reason (which leaves naming the device to the caller's lines).
  bool Connect(std::string& reason);
  // The radio as asked, then the port closed; safe to call more than once.
  void Release(RadioAtEnd radio);
  boxlink::BoxSession& Session() { return session_; }
  const PortChoice& Choice() const { return choice_; }

 private:
  PortChoice choice_;
  std::unique_ptr<platform::SerialPort> port_;
  boxlink::BoxSession session_;
};

}  // namespace cli
