#include "link/frame.h"

#include <algorithm>

#include "link/link_port.h"
#include "platform/clock.h"
#include "platform/keyboard.h"

namespace boxlink {

namespace {

constexpr int kSendAttempts = 2;
constexpr int kSettleMs = 4;
constexpr int kDrainTicks = 10;
constexpr int kReplyTicks = 2;
constexpr int kInterByteTicks = 2;
constexpr int kBrokenFrameSettleMs = 100;
// While XOFF holds the transmitter, XON and keys wake the wait; this bounds
// it for a host that does not wake on either.
constexpr int kHeldPollMs = 55;
// No wait of the link is longer: an XOFF that holds the line past it is a
// box that is gone (or an XON lost on the line), not a box that is busy.
constexpr int kHeldLimitSeconds = 10;
// The line has fallen quiet when no byte came for the first answer wait of
// a read (1 s): a box answers a request well within it, a repeated request
// as well. A line that is not quiet after this long is given up on.
constexpr int kQuietTicks = 18;
constexpr int kSettleLimitTicks = 5 * kQuietTicks;

ExchangeTrace& Trace() {
  static ExchangeTrace trace;
  return trace;
}

// An exchange left something irregular on the line: the next one begins
// once the line has fallen quiet.
bool& Unsettled() {
  static bool unsettled = false;
  return unsettled;
}

void Irregular(bool ExchangeTrace::*what) {
  Trace().*what = true;
  Unsettled() = true;
}

// The rest of a broken frame is let in and thrown away.
void DropBrokenFrame(platform::SerialPort& port, LinkFrame& frame, std::int16_t status) {
  frame[1] = 0;
  LinkStatus() = status;
  Irregular(&ExchangeTrace::stray);
  platform::DelayMilliseconds(kBrokenFrameSettleMs);
  port.FlushInput();
}

// Runs for the quiet time from the last request that went out, the last
// answer taken and the last byte dropped: what an exchange before may still
// bring comes within it.
platform::TickTimer& LastActivity() {
  static platform::TickTimer since;
  return since;
}

// What is dropped is answers and noise: 11h and 13h in it are data, and a
// hold that one of them made is let go.
bool SettleLineSinceLastActivity(platform::SerialPort* port) {
  if (port == nullptr) return false;
  port->SetFlowControl(platform::FlowControl::kInputOnly, platform::kFlowFullMark,
                       platform::kFlowResumeMark);
  const platform::TickTimer limit = platform::TickTimer::Ticks(kSettleLimitTicks);
  for (;;) {
    if (port->LineLost()) return false;
    if (port->ByteReady()) {
      port->GetByte();
      LastActivity() = platform::TickTimer::Ticks(kQuietTicks);
    } else if (LastActivity().Expired()) {
      Unsettled() = false;
      return true;
    } else {
      port->WaitInput(std::max(1, LastActivity().MillisecondsLeft()));
    }
    if (limit.Expired()) return false;
  }
}

void BothWays(platform::SerialPort& port) {
  port.SetFlowControl(platform::FlowControl::kBothDirections, platform::kFlowFullMark,
                      platform::kFlowResumeMark);
}

}  // namespace

bool SettleLine(platform::SerialPort* port) {
  LastActivity() = platform::TickTimer::Ticks(kQuietTicks);
  return SettleLineSinceLastActivity(port);
}

const ExchangeTrace& LastExchange() { return Trace(); }

void ForgetLineHistory() {
  Trace() = {};
  Unsettled() = false;
}

bool LinkFrame::SetContent(std::span<const std::uint8_t> content) {
  if (content.size() > kMaxContent) {
    bytes[1] = 0;
    return false;
  }
  bytes[1] = static_cast<std::uint8_t>(content.size());
  std::copy(content.begin(), content.end(), bytes.begin() + 2);
  return true;
}

LinkFrame MakeFrame(std::initializer_list<std::uint8_t> content) {
  LinkFrame frame;
  frame.SetContent(content);
  return frame;
}

std::int16_t& LinkStatus() {
  static std::int16_t status = 0;
  return status;
}

std::uint8_t FrameChecksum(const LinkFrame& frame) {
  std::uint8_t sum = kStx;
  for (std::size_t i = 1; i <= std::size_t{frame.Len()} + 1; ++i) sum ^= frame[i];
  return sum;
}

void SendFrame(platform::SerialPort* port, LinkFrame frame) {
  LinkStatus() = kLinkNoReply;
  Trace() = {};
  std::size_t len = frame.Len();
  if (len == 0 || port == nullptr) return;
  if (Unsettled()) SettleLineSinceLastActivity(port);
  BothWays(*port);
  frame[0] = kStx;
  frame[len + 2] = FrameChecksum(frame);
  frame[len + 3] = kEtx;
  std::span<const std::uint8_t> wire(frame.bytes.data(), len + 4);

  LinkStatus() = kLinkEscAbandoned;
  platform::TickTimer held = platform::TickTimer::Seconds(kHeldLimitSeconds);
  while (!port->TransmitterReady()) {
    if (EscPressed()) {
      platform::Keyboard().ReadEntry();
      return;
    }
    if (held.Expired()) {
      LinkStatus() = kLinkNoReply;
      Irregular(&ExchangeTrace::held);
      return;
    }
    port->WaitOutput(std::clamp(held.MillisecondsLeft(), 1, kHeldPollMs));
  }

  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    // A request that goes out twice may be answered twice, even after
    // silence: an ACK that comes late.
    if (attempt > 0) Irregular(&ExchangeTrace::resent);
    platform::DelayMilliseconds(kSettleMs);
    // Bytes waiting now belong to no reply of this request: the end of an
    // answer before, or one that came twice. The rest of them is let in and
    // dropped before the request goes out.
    if (attempt == 0 && port->ByteReady()) {
      Irregular(&ExchangeTrace::stray_before);
      SettleLine(port);
      BothWays(*port);
    }
    port->FlushInput();
    port->PutString(wire);
    LinkStatus() = kLinkNoReply;
    platform::TickTimer drained = platform::TickTimer::Ticks(kDrainTicks);
    while (!port->TransmitterEmpty() && !drained.Expired()) {
      port->WaitOutput(std::max(1, drained.MillisecondsLeft()));
    }
    LastActivity() = platform::TickTimer::Ticks(kQuietTicks);
    if (!port->TransmitterEmpty()) {
      Irregular(&ExchangeTrace::held);
      return;
    }
    std::uint8_t reply = port->GetByte(kReplyTicks);
    if (LineError(port)) {
      LinkStatus() = kLinkNoReply;
    } else if (reply == kAck) {
      LinkStatus() = kLinkOk;
      return;
    } else if (reply == kNak) {
      LinkStatus() = kLinkNak;
    } else {
      LinkStatus() = kLinkStrayReply;
      // The box may have taken the request and still be answering it: what
      // it sends is let in and dropped until the line falls quiet, so that
      // neither a resend nor the next exchange reads it.
      Irregular(&ExchangeTrace::stray);
      SettleLine(port);
      BothWays(*port);
    }
  }
}

void GetFrame(platform::SerialPort* port, LinkFrame& frame, std::uint16_t timeout_seconds) {
  struct LastActivityAtEnd {
    ~LastActivityAtEnd() { LastActivity() = platform::TickTimer::Ticks(kQuietTicks); }
  } at_end;
  frame[1] = 0;
  if (port == nullptr) {
    LinkStatus() = kLinkNoReply;
    return;
  }
  port->SetFlowControl(platform::FlowControl::kInputOnly, platform::kFlowFullMark,
                       platform::kFlowResumeMark);
  LinkStatus() = kLinkOk;

  // The STX hunt: everything before it is noise or monitor text.
  platform::TickTimer start = platform::TickTimer::Seconds(timeout_seconds);
  for (;;) {
    bool got = false;
    std::uint8_t byte = 0;
    if (port->ByteReady()) {
      byte = port->GetByte();
      got = true;
      if (LineError(port)) port->FlushInput();
    }
    if (start.Expired()) {
      LinkStatus() = kLinkNoReply;
      return;
    }
    if (got && byte == kStx) break;
    if (got) Irregular(&ExchangeTrace::stray);
    if (!got) port->WaitInput(std::max(1, start.MillisecondsLeft()));
  }

  // The body up to the ETX position, or until the line falls silent.
  int index = -1;
  int expected = 0;
  platform::TickTimer silence = platform::TickTimer::Ticks(kInterByteTicks);
  do {
    if (port->ByteReady()) {
      silence = platform::TickTimer::Ticks(kInterByteTicks);
      std::uint8_t byte = port->GetByte();
      if (LineError(port)) {
        DropBrokenFrame(*port, frame, 1);
        return;
      }
      ++index;
      frame[static_cast<std::size_t>(index) + 1] = byte;
      if (index == 0) {
        expected = byte;
        if (byte == 0) {
          DropBrokenFrame(*port, frame, 3);
          return;
        }
      }
    } else {
      port->WaitInput(std::max(1, silence.MillisecondsLeft()));
    }
  } while (index < expected + 2 && !silence.Expired());

  if (index < 0) {
    frame[1] = 0;
    LinkStatus() = kLinkNoReply;
    return;
  }
  std::size_t len = frame.Len();
  // The ETX byte is not checked: a frame is whole once its CS is right.
  if (static_cast<std::size_t>(index) <= len || frame[len + 2] != FrameChecksum(frame)) {
    frame[1] = 0;
    LinkStatus() = kLinkBadFrame;
    Irregular(&ExchangeTrace::stray);
    return;
  }
  // Taken all the same, but a lost or doubled byte may have made the
  // checksum come out right.
  if (index != expected + 2 || frame[len + 3] != kEtx) Irregular(&ExchangeTrace::stray);
  if (port->TransmitterReady()) {
    port->PutByte(kAck);
    LinkStatus() = kLinkOk;
  } else {
    LinkStatus() = kLinkAckNotSent;
  }
}

bool IsLineErrorCode(std::uint16_t status) {
  return status != 0 && status % platform::kSerialReportedOffset != platform::kSerialFramingError;
}

bool LineError(const platform::SerialPort* port) {
  return port == nullptr || IsLineErrorCode(port->Status());
}

bool LineError() { return LineError(LinkPort()); }

bool EscPressed() { return platform::LastKeyIsEsc(); }

}  // namespace boxlink
