#pragma once
// One box on one port, as a run sees it: the port, what the last transfer
// came to and why a failed operation failed, the line speed, and what the
// line has shown that the next exchange must know. Every run and radio
// routine takes the session of its box, so that two boxes never share one:
// a program that keeps one session for its whole life holds it itself.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/serial.h"

namespace boxlink {

// What a SendFrame or GetFrame came to; the numbers are the box link's own
// and are shown to the technician.
enum class LinkOutcome : std::int16_t {
  // SendFrame got ACK; GetFrame got a valid frame and sent ACK.
  kOk = 0,
  // GetFrame: receive error after STX.
  kReceiveError = 1,
  // No usable reply in time (SendFrame also: LEN 0, transmitter did not
  // drain, no port).
  kNoReply = 2,
  // GetFrame: bad frame (LEN 0, CS missing or wrong).
  kBadFrame = 3,
  // GetFrame: good frame, but no ACK sent as the transmitter was not ready.
  kAckNotSent = 4,
  // SendFrame: the reply byte was neither ACK nor NAK.
  kStrayReply = 5,
  // SendFrame: the reply byte was NAK.
  kNak = 6,
  // SendFrame: abandoned with Esc while waiting for the transmitter.
  kEscAbandoned = -1,
};

// The number the technician is shown.
constexpr std::int16_t OutcomeNumber(LinkOutcome outcome) {
  return static_cast<std::int16_t>(outcome);
}

// What an exchange (a SendFrame and the GetFrames after it) saw on the line
// besides its outcome. The frames carry no sequence number: an answer can be
// taken as the reply to its own request only when nothing else was on the
// line around it. Every irregularity also has the next SendFrame begin once
// the line has fallen quiet (SettleLine).
struct ExchangeTrace {
  bool stray_before = false;  // bytes were waiting before the request went out
  bool resent = false;        // the request went out twice: it may be answered twice
  bool stray = false;         // a reply neither ACK nor NAK, noise before STX, a broken
                              // frame, or a frame not ended by ETX in its place
  bool held = false;          // the transmitter was held (XOFF) or did not drain
  bool Clean() const { return !stray_before && !resent && !stray && !held; }
};

// What the line showed that outlives one exchange.
struct LineHistory {
  // Of the exchange that the last SendFrame began.
  ExchangeTrace trace;
  // An exchange left something irregular: the next one begins once the
  // line has fallen quiet.
  bool unsettled = false;
  // Runs for the quiet time from the last request sent, answer taken or
  // byte dropped.
  platform::TickTimer since_activity;
};

// A length-prefixed string on the box's side of things: longer texts are cut.
inline constexpr std::size_t kMaxErrorText = 255;

struct BoxSession {
  BoxSession() = default;
  explicit BoxSession(platform::SerialPort* serial_port) : port(serial_port) {}

  // Not owned; nullptr while the box has no port (every transfer fails).
  platform::SerialPort* port = nullptr;
  LinkOutcome outcome = LinkOutcome::kOk;
  // The reason of the last failed operation; what it holds after a success
  // is stated by each operation.
  std::string error_text;
  // The line speed the port and the box were last set to.
  std::int32_t line_speed = 9600;
  LineHistory history;
  // While the box holds the line (XOFF), a send is abandoned (kEscAbandoned)
  // once this says so: the technician's Esc where one sits at the keys.
  // nullptr: only the held limit ends the wait.
  bool (*abandon_held_send)() = nullptr;

  bool Ok() const { return outcome == LinkOutcome::kOk; }
  // Keeps at most kMaxErrorText characters; empty clears it.
  void SetErrorText(std::string_view text) { error_text.assign(text.substr(0, kMaxErrorText)); }
};

}  // namespace boxlink
