#pragma once
// Opening a serial port to the box, and the bring-up that takes the box,
// whether it handles frames or runs its monitor at 9600, 19200 or 38400
// baud, to the point where it answers frames at 9600 baud.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/box_session.h"
#include "link/run_observer.h"
#include "platform/serial.h"

namespace boxlink {

// The port's name in messages: "Com" and the number, or the device path when
// one was given.
std::string ComPortName(std::uint8_t port_number, std::string_view device_path);

// Why a port did not open, as the technician reads it: "Failed to open port
// <name>. (<the port's reason>)", and for a device the user may not use, the
// way to be let in (the dialout group) on a line of its own.
std::string OpenFailureText(std::string_view port_name, std::uint16_t status,
                            std::string_view status_text);

// Opens COM1..COM4 (platform::ComPortDevice), or device_path when it is not
// empty, at baud, 8N1, XON/XOFF both ways, DTR and RTS off. nullptr with the
// reason ("Wrong Comport specified. Use Com1-Com4." or the OpenFailureText)
// when it does not open.
std::unique_ptr<platform::SerialPort> OpenBoxPort(std::uint8_t port_number,
                                                  std::string_view device_path, std::int32_t baud,
                                                  std::string& reason);

// What the bring-up says when the box does not answer.
inline constexpr std::string_view kBoxSilent =
    "VEXO-box doesn't respond, check connections and/or restart VEXO-box.";

enum class BringUp : std::uint8_t {
  kBoxAnswers,  // the box answers frames at 9600 baud
  kBypassed,    // it does not, and the technician chose to go on without it
  kEnd,         // no port, or it does not answer and nobody chose to go on
};

// What the technician chose after an attempt that failed.
enum class AfterFailure : std::uint8_t { kTryAgain, kBypass, kEnd };

class BringUpObserver : public RunObserver {
 public:
  // An attempt begins (the full-screen program shows each on a page of its
  // own).
  virtual void AttemptBegins() {}
  // The question after a failed attempt; without anyone to ask, the end.
  virtual AfterFailure AskAfterFailure(std::string_view /*question*/) { return AfterFailure::kEnd; }
};

struct BringUpOptions {
  // Whether a failed attempt is followed by the question of what next, or
  // ends the bring-up (kEnd).
  enum class Retry : bool { kOnce = false, kAsk = true } retry = Retry::kAsk;
};

// The bring-up on the session's port: attempts, each the quick frame check,
// then (reporting "Initializing VEXO..." and, when it works, "OK") the
// monitor at 9600, 19200 or 38400 baud told to come down to 9600, then the
// frame check again. After a failed one, "Failed !" and kBoxSilent as lines,
// then the question of what next (with Retry::kAsk). No port: kEnd at once,
// without a word. The session's line_speed follows the port's.
BringUp BringUpBox(BoxSession& session, const BringUpOptions& options, BringUpObserver& observer);

}  // namespace boxlink
