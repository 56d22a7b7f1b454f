#pragma once
// The box's text monitor: command lines ended by a carriage return, answered
// with text and the prompt ">". The primitives every monitor sequence is built
// from, and the frame request that switches the box from frames to monitor.

#include <cstdint>
#include <string_view>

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

enum class Echo : bool { kOff = false, kOn = true };

// Reads what the box sends until the text since the last carriage return
// holds target (true), or holds abort (empty: none), outgrows 255 characters,
// or timeout_seconds (in the serial library's ticks) pass (false). With echo,
// what arrives is written at the cursor, a carriage return ending the screen
// line. Blocks in the host between characters; reads no key.
bool WaitForText(platform::SerialPort* port, std::string_view target, std::string_view abort,
                 std::uint16_t timeout_seconds, Echo echo);

// The Flash-mode request EB 13 04 over LinkPort, then the prompt within 1 s.
// The reason for a failure stays in boxlink::ErrorText; empty on success.
bool EnterFlashMode(Echo echo);

}  // namespace boxlink
