#include "link/frame.h"

#include <algorithm>

#include "platform/clock.h"

namespace boxlink {

namespace {

constexpr int kSendAttempts = 2;
constexpr int kSettleMs = 4;
constexpr int kDrainTicks = 10;
constexpr int kReplyTicks = 2;
constexpr int kInterByteTicks = 2;
constexpr int kBrokenFrameSettleMs = 100;
// After its STX, the shortest frame still has LEN, one byte, CS and ETX to come.
constexpr int kShortestFrameRest = 4;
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

// The whole milliseconds the line takes to carry this many bytes (8N1: ten
// bits each).
int LineMillis(const platform::SerialPort& port, int bytes) {
  const std::int64_t bits_per_second = std::max<std::int32_t>(port.Baud(), 1);
  return static_cast<int>(std::int64_t{bytes} * 10 * 1000 / bits_per_second);
}

void Irregular(BoxSession& session, bool ExchangeTrace::*what) {
  session.history.trace.*what = true;
  session.history.unsettled = true;
}

void Quiet(BoxSession& session) {
  session.history.since_activity = platform::TickTimer::Ticks(kQuietTicks);
}

// The rest of a broken frame is let in and thrown away.
LinkOutcome DropBrokenFrame(BoxSession& session, LinkFrame& frame, LinkOutcome outcome) {
  frame[1] = 0;
  Irregular(session, &ExchangeTrace::stray);
  platform::DelayMilliseconds(kBrokenFrameSettleMs);
  session.port->FlushInput();
  return outcome;
}

// What is dropped is answers and noise: 11h and 13h in it are data, and a
// hold that one of them made is let go.
bool SettleLineSinceLastActivity(BoxSession& session) {
  platform::SerialPort* port = session.port;
  if (port == nullptr) return false;
  port->SetFlowControl(platform::FlowControl::kInputOnly, platform::kFlowFullMark,
                       platform::kFlowResumeMark);
  const platform::TickTimer limit = platform::TickTimer::Ticks(kSettleLimitTicks);
  for (;;) {
    if (port->LineLost()) return false;
    if (port->ByteReady()) {
      port->GetByte();
      Quiet(session);
    } else if (session.history.since_activity.Expired()) {
      session.history.unsettled = false;
      return true;
    } else {
      port->WaitInput(std::max(1, session.history.since_activity.MillisecondsLeft()));
    }
    if (limit.Expired()) return false;
  }
}

void BothWays(platform::SerialPort& port) {
  port.SetFlowControl(platform::FlowControl::kBothDirections, platform::kFlowFullMark,
                      platform::kFlowResumeMark);
}

}  // namespace

bool SettleLine(BoxSession& session) {
  Quiet(session);
  return SettleLineSinceLastActivity(session);
}

void ForgetLineHistory(BoxSession& session) {
  session.history.trace = {};
  session.history.unsettled = false;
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

std::uint8_t FrameChecksum(const LinkFrame& frame) {
  std::uint8_t sum = kStx;
  for (std::size_t i = 1; i <= std::size_t{frame.Len()} + 1; ++i) sum ^= frame[i];
  return sum;
}

namespace {

LinkOutcome SendFrameOnce(BoxSession& session, LinkFrame& frame) {
  session.history.trace = {};
  platform::SerialPort* port = session.port;
  std::size_t len = frame.Len();
  if (len == 0 || port == nullptr) return LinkOutcome::kNoReply;
  if (session.history.unsettled) SettleLineSinceLastActivity(session);
  BothWays(*port);
  frame[0] = kStx;
  frame[len + 2] = FrameChecksum(frame);
  frame[len + 3] = kEtx;
  std::span<const std::uint8_t> wire(frame.bytes.data(), len + 4);

  platform::TickTimer held = platform::TickTimer::Seconds(kHeldLimitSeconds);
  while (!port->TransmitterReady()) {
    if (session.abandon_held_send != nullptr && session.abandon_held_send()) {
      return LinkOutcome::kEscAbandoned;
    }
    if (held.Expired()) {
      Irregular(session, &ExchangeTrace::held);
      return LinkOutcome::kNoReply;
    }
    port->WaitOutput(std::clamp(held.MillisecondsLeft(), 1, kHeldPollMs));
  }

  LinkOutcome outcome = LinkOutcome::kNoReply;
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    // A request that goes out twice may be answered twice, even after
    // silence: an ACK that comes late.
    if (attempt > 0) Irregular(session, &ExchangeTrace::resent);
    platform::DelayMilliseconds(kSettleMs);
    // Bytes waiting now belong to no reply of this request: the end of an
    // answer before, or one that came twice. The rest of them is let in and
    // dropped before the request goes out.
    if (attempt == 0 && port->ByteReady()) {
      Irregular(session, &ExchangeTrace::stray_before);
      SettleLine(session);
      BothWays(*port);
    }
    port->FlushInput();
    port->PutString(wire);
    outcome = LinkOutcome::kNoReply;
    platform::TickTimer drained = platform::TickTimer::Ticks(kDrainTicks);
    while (!port->TransmitterEmpty() && !drained.Expired()) {
      port->WaitOutput(std::max(1, drained.MillisecondsLeft()));
    }
    Quiet(session);
    if (!port->TransmitterEmpty()) {
      Irregular(session, &ExchangeTrace::held);
      return outcome;
    }
    std::uint8_t reply = port->GetByte(kReplyTicks);
    if (LineError(port)) {
      outcome = LinkOutcome::kNoReply;
    } else if (reply == kAck) {
      return LinkOutcome::kOk;
    } else if (reply == kNak) {
      outcome = LinkOutcome::kNak;
    } else {
      outcome = LinkOutcome::kStrayReply;
      // The box may have taken the request and still be answering it: what
      // it sends is let in and dropped until the line falls quiet, so that
      // neither a resend nor the next exchange reads it.
      Irregular(session, &ExchangeTrace::stray);
      SettleLine(session);
      BothWays(*port);
    }
  }
  return outcome;
}

}  // namespace

LinkOutcome SendFrame(BoxSession& session, LinkFrame frame) {
  session.outcome = SendFrameOnce(session, frame);
  return session.outcome;
}

namespace {

LinkOutcome GetFrameOnce(BoxSession& session, LinkFrame& frame, std::uint16_t timeout_seconds) {
  frame[1] = 0;
  platform::SerialPort* port = session.port;
  if (port == nullptr) return LinkOutcome::kNoReply;
  port->SetFlowControl(platform::FlowControl::kInputOnly, platform::kFlowFullMark,
                       platform::kFlowResumeMark);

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
    if (start.Expired()) return LinkOutcome::kNoReply;
    if (got && byte == kStx) break;
    if (got) Irregular(session, &ExchangeTrace::stray);
    if (!got) port->WaitInput(std::max(1, start.MillisecondsLeft()));
  }

  // The body up to the ETX position, or until the line falls silent.
  int index = -1;
  int expected = 0;
  platform::TickTimer silence = platform::TickTimer::Ticks(kInterByteTicks);
  while (index < expected + 2) {
    if (port->ByteReady()) {
      silence = platform::TickTimer::Ticks(kInterByteTicks);
      std::uint8_t byte = port->GetByte();
      if (LineError(port)) return DropBrokenFrame(session, frame, LinkOutcome::kReceiveError);
      ++index;
      frame[static_cast<std::size_t>(index) + 1] = byte;
      if (index == 0) {
        expected = byte;
        if (byte == 0) return DropBrokenFrame(session, frame, LinkOutcome::kBadFrame);
      }
      continue;
    }
    if (silence.Expired()) break;
    // The rest of the frame comes a character time a byte: all but its last
    // byte is let in with one wait instead of a wake-up each, and the last
    // ends the wait as it arrives; what came during a wait is taken before
    // the silence is judged.
    const int silence_left = std::max(1, silence.MillisecondsLeft());
    const int rest = index < 0 ? kShortestFrameRest : expected + 2 - index;
    const int all_but_last = LineMillis(*port, rest - 1);
    if (all_but_last > 0) {
      platform::DelayMilliseconds(std::min(all_but_last, silence_left));
    } else {
      port->WaitInput(silence_left);
    }
  }

  if (index < 0) {
    frame[1] = 0;
    return LinkOutcome::kNoReply;
  }
  std::size_t len = frame.Len();
  // The ETX byte is not checked: a frame is whole once its CS is right.
  if (static_cast<std::size_t>(index) <= len || frame[len + 2] != FrameChecksum(frame)) {
    frame[1] = 0;
    Irregular(session, &ExchangeTrace::stray);
    return LinkOutcome::kBadFrame;
  }
  // Taken all the same, but a lost or doubled byte may have made the
  // checksum come out right.
  if (index != expected + 2 || frame[len + 3] != kEtx) Irregular(session, &ExchangeTrace::stray);
  if (!port->TransmitterReady()) return LinkOutcome::kAckNotSent;
  port->PutByte(kAck);
  return LinkOutcome::kOk;
}

}  // namespace

LinkOutcome GetFrame(BoxSession& session, LinkFrame& frame, std::uint16_t timeout_seconds) {
  session.outcome = GetFrameOnce(session, frame, timeout_seconds);
  // What an exchange before may still bring comes within the quiet time
  // from the last answer taken.
  Quiet(session);
  return session.outcome;
}

bool IsLineErrorCode(std::uint16_t status) {
  return status != 0 && status % platform::kSerialReportedOffset != platform::kSerialFramingError;
}

bool LineError(const platform::SerialPort* port) {
  return port == nullptr || IsLineErrorCode(port->Status());
}

bool LineError(const BoxSession& session) { return LineError(session.port); }

}  // namespace boxlink
