#pragma once
// The line speed of both ends: the PC's port alone, the box's rate request
// EF b, and the two ways of moving both ends to a new speed (the browser's
// selector, which trusts the request, and the terminal's change, which checks
// the link at the new speed and rolls back). The session's line_speed follows
// every speed set here; Settings().BaudRate is the caller's to keep.

#include <cstdint>
#include <string_view>

#include "link/box_session.h"
#include "link/run_observer.h"
#include "platform/serial.h"

namespace boxlink {

// The b of the rate request EF b: 1 for 19200, 2 for 38400, 0 for any other.
std::uint8_t RateRequestCode(std::int32_t baud);

// The PC port's bit rate alone. False (with the port's status) for a rate the
// port refuses or no port; the session's line_speed changes only on success.
bool SetLineBaud(platform::SerialPort* port, std::int32_t baud);
bool SetLineBaud(BoxSession& session, std::int32_t baud);

// The request EF b for 9600, 19200 or 38400: true when the box acknowledged
// it. Any other rate sends nothing and gives false.
bool SetBoxBaud(BoxSession& session, std::int32_t baud);

// What the selector's switch tells its screen besides the plain reports.
class LineSpeedObserver : public RunObserver {
 public:
  // The box did not acknowledge the rate request: the outcome of the
  // SendFrame and why, as the technician reads it. The PC side is set when
  // this returns.
  virtual void Refused(LinkOutcome /*outcome*/, std::string_view /*reason*/) {}
};

// The selector's switch: the rate request EF b for baud (RateRequestCode),
// then the PC side to baud even when the box did not acknowledge; no check of
// the link afterwards, no roll back. A refusal leaves its reason in the
// session's error text and goes to observer.Refused. True when acknowledged.
bool SwitchLineSpeed(BoxSession& session, std::int32_t baud, LineSpeedObserver& observer);

enum class SpeedChange : std::uint8_t {
  kChanged,     // both ends at the new rate, and the box answers there
  kPcRefused,   // the PC's port refused the rate: nothing changed
  kBoxRefused,  // the box did not acknowledge the request: both ends back
  kNoAnswer,    // the box took the request but does not answer at the new
                // rate: both ends back
};

// The terminal's change: both ends to new_baud, checked by a frame the box
// must answer at it. On every failure but the PC's refusal both ends go back
// to the port's old rate; the box then gets at most the request for the old
// rate, sent at the new. Unless the PC refused, the session's line_speed is
// the rate both ends were last set to.
SpeedChange ChangeLineSpeed(BoxSession& session, std::int32_t new_baud);

}  // namespace boxlink
