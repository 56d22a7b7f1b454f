#pragma once
// The box's text monitor: command lines ended by a carriage return, answered
// with text and the prompt ">". The primitives every monitor sequence is built
// from, and the frame request that switches the box from frames to monitor.

#include <cstdint>
#include <string_view>

#include "link/box_session.h"
#include "link/run_observer.h"
#include "platform/serial.h"

namespace boxlink {

inline constexpr std::string_view kMonitorPrompt = ">";
// The pause after each character sent to the monitor, which takes no more
// than one at a time.
inline constexpr int kMonitorPaceMs = 10;

// Sends the characters one at a time, waiting delay_ms after each, the last
// one included. No check of the transmitter or of errors; a null port sends
// nothing.
void SendText(platform::SerialPort* port, std::string_view text, int delay_ms);
void SendText(BoxSession& session, std::string_view text, int delay_ms);

// Reads what the box sends until the text since the last carriage return
// holds target (true), or holds abort (empty: none), outgrows 255 characters,
// or timeout_seconds (in the serial library's ticks) pass (false). With an
// echo, what arrives is reported to it as it comes: a carriage return as an
// empty Line (the end of the screen line), a line feed not at all, any other
// character as Text. Blocks in the host between characters; reads no key.
bool WaitForText(platform::SerialPort* port, std::string_view target, std::string_view abort,
                 std::uint16_t timeout_seconds, RunObserver* echo);
bool WaitForText(BoxSession& session, std::string_view target, std::string_view abort,
                 std::uint16_t timeout_seconds, RunObserver* echo);

// The Flash-mode request EB 13 04, then the prompt within 1 s (echoed as
// WaitForText does). The reason for a failure stays in the session's error
// text; empty on success.
bool EnterFlashMode(BoxSession& session, RunObserver* echo);

// A caller's choice of whether a wait of its own is echoed to its observer.
enum class Echo : bool { kOff = false, kOn = true };

}  // namespace boxlink
