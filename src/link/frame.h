#pragma once
// The frame protocol with the VEXO-Box: the frame buffer and its checksum, the
// two transfers SendFrame and GetFrame, the outcome they return (and leave in
// the box session), and the line test LineError.
//
// On the wire: STX, LEN (1..255), LEN content bytes (the command code first),
// CS, ETX. CS is the exclusive OR of STX, LEN and the content, so that the
// exclusive OR of every byte from STX to CS is zero. No byte is escaped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "link/box_session.h"
#include "platform/serial.h"

// Namespace boxlink, not link: POSIX declares a function link() that every
// standard header may bring in.
namespace boxlink {

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;

// Command codes of the requests to the box and of its answers (content
// byte 0, and the sub-codes of EB that follow it).
namespace request {
inline constexpr std::uint8_t kStatus = 0xEC;
inline constexpr std::uint8_t kStatusAnswer = 0xED;
inline constexpr std::uint8_t kPowerKey = 0xDE;
inline constexpr std::uint8_t kReadElement = 0xD9;
inline constexpr std::uint8_t kWriteElement = 0xD8;
inline constexpr std::uint8_t kStored = 0xE0;
inline constexpr std::uint8_t kBox = 0xEB;
inline constexpr std::uint8_t kBoxFlash = 0x13;
inline constexpr std::uint8_t kFlashStart = 0x03;
inline constexpr std::uint8_t kMonitorOn = 0x04;
inline constexpr std::uint8_t kFlashState = 0x09;
inline constexpr std::uint8_t kFlashStateAnswer = 0x14;
// The radio's software versions and their answer.
inline constexpr std::uint8_t kVersion = 0xBB;
inline constexpr std::uint8_t kVersionAnswer = 0xC4;
// Remote control of the radio: its keys (3A k), Test-Mode (EE), the ringer
// (38), and the sub-codes of EB: start (EB 18), set-up (EB 17 01), display
// (EB 15 01 asks, EB 15 00 ends), key and flip events (EB 01, answer EB 02)
// and the SIM card (EB 05, answer EB 06).
inline constexpr std::uint8_t kRadioKey = 0x3A;
inline constexpr std::uint8_t kTestModeTrigger = 0xEE;
inline constexpr std::uint8_t kRinger = 0x38;
inline constexpr std::uint8_t kRingerActive = 0x3C;
inline constexpr std::uint8_t kRemoteStart = 0x18;
inline constexpr std::uint8_t kRemoteSetUp = 0x17;
inline constexpr std::uint8_t kDisplay = 0x15;
inline constexpr std::uint8_t kEvent = 0x01;
inline constexpr std::uint8_t kEventAnswer = 0x02;
inline constexpr std::uint8_t kSimCard = 0x05;
inline constexpr std::uint8_t kSimCardAnswer = 0x06;
// The box's line speed: EF b, b = 0 for 9600, 1 for 19200, 2 for 38400.
inline constexpr std::uint8_t kBoxBaud = 0xEF;
// Answers of the box to an element request it could not carry out.
inline constexpr std::uint8_t kInternalFault = 0xF0;
inline constexpr std::uint8_t kNotRecognised = 0xF1;
inline constexpr std::uint8_t kRefused = 0xF2;
}  // namespace request

inline constexpr std::size_t kFrameSize = 262;
inline constexpr std::size_t kMaxContent = 255;

// The in-memory frame, laid out exactly like the wire frame: byte 0 the STX
// slot, byte 1 LEN, content byte k at byte k + 2, then CS and ETX.
struct LinkFrame {
  std::array<std::uint8_t, kFrameSize> bytes{};

  std::uint8_t& operator[](std::size_t index) { return bytes[index]; }
  std::uint8_t operator[](std::size_t index) const { return bytes[index]; }
  std::uint8_t Len() const { return bytes[1]; }
  // Content byte 0 is the command code.
  std::uint8_t Content(std::size_t k) const { return bytes[k + 2]; }
  std::uint8_t Command() const { return bytes[2]; }
  std::span<const std::uint8_t> ContentBytes() const { return {bytes.data() + 2, Len()}; }

  // LEN := the size, and the content in place. Content longer than 255 bytes
  // does not fit in LEN: LEN := 0 and false, so that SendFrame refuses the
  // request (kLinkNoReply) and sends nothing.
  bool SetContent(std::span<const std::uint8_t> content);
  bool SetContent(std::initializer_list<std::uint8_t> content) {
    return SetContent(std::span<const std::uint8_t>(content.begin(), content.size()));
  }
};

// A frame holding that content (see SetContent).
LinkFrame MakeFrame(std::initializer_list<std::uint8_t> content);

// The CS byte for LEN and the content in the frame.
std::uint8_t FrameChecksum(const LinkFrame& frame);

// Sends the request in frame (a copy; the caller's buffer stays as it is) in
// at most two attempts and waits for the box's ACK. No port gives kNoReply;
// so does an XOFF that holds the transmitter for 10 s. The outcome is also
// left in session.outcome.
LinkOutcome SendFrame(BoxSession& session, LinkFrame frame);
// Waits timeout_seconds for STX of an answer frame, receives it into frame
// (LEN := 0 on every failure; the bytes beyond what came keep their values)
// and acknowledges it.
LinkOutcome GetFrame(BoxSession& session, LinkFrame& frame, std::uint16_t timeout_seconds);

// A port opened anew has no exchange before it: the trace is cleared, and
// the next SendFrame does not wait for the line to fall quiet.
void ForgetLineHistory(BoxSession& session);

// Lets in and drops what comes, with 11h and 13h as data (a hold that an
// XOFF among them made is let go), until no byte has come for a second.
// False when the line did not fall quiet within five, or is lost. The
// SendFrame after an irregular exchange does the same, counting the second
// from the last request sent, answer taken or byte dropped.
bool SettleLine(BoxSession& session);

// A real serial error on this line: the status code is not 0 and, taken
// modulo 10000, not the UART framing error, which does not count here.
bool IsLineErrorCode(std::uint16_t status);
bool LineError(const platform::SerialPort* port);
// Of the session's port; true while it has none.
bool LineError(const BoxSession& session);

}  // namespace boxlink
