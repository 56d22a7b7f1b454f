#include "link/line_speed.h"

#include "link/box_responds.h"
#include "link/frame.h"
#include "platform/clock.h"

namespace boxlink {

namespace {

constexpr int kSettleMs = 100;

void SettleAndFlush(BoxSession& session) {
  platform::DelayMilliseconds(kSettleMs);
  if (session.port != nullptr) session.port->FlushInput();
}

void SetBothEnds(BoxSession& session, std::int32_t baud) {
  SetLineBaud(session, baud);
  session.line_speed = baud;
}

// Why the box did not take the rate request, by the outcome of SendFrame
// (no frame operation leaves a text of its own).
std::string_view RefusalText(LinkOutcome outcome) {
  switch (outcome) {
    case LinkOutcome::kNak: return "VEXO refused the baud rate request";
    case LinkOutcome::kEscAbandoned: return "Baud rate request abandoned with Esc";
    default: return "VEXO doesn't respond, check connections";
  }
}

}  // namespace

std::uint8_t RateRequestCode(std::int32_t baud) {
  switch (baud) {
    case 19200: return 1;
    case 38400: return 2;
    default: return 0;
  }
}

bool SetLineBaud(platform::SerialPort* port, std::int32_t baud) {
  return port != nullptr && port->SetBaud(baud);
}

bool SetLineBaud(BoxSession& session, std::int32_t baud) {
  if (!SetLineBaud(session.port, baud)) return false;
  session.line_speed = baud;
  return true;
}

bool SetBoxBaud(BoxSession& session, std::int32_t baud) {
  if (baud != 9600 && baud != 19200 && baud != 38400) return false;
  return SendFrame(session, MakeFrame({request::kBoxBaud, RateRequestCode(baud)})) ==
         LinkOutcome::kOk;
}

bool SwitchLineSpeed(BoxSession& session, std::int32_t baud, LineSpeedObserver& observer) {
  const LinkOutcome outcome =
      SendFrame(session, MakeFrame({request::kBoxBaud, RateRequestCode(baud)}));
  if (outcome != LinkOutcome::kOk) {
    session.SetErrorText(RefusalText(outcome));
    observer.Refused(outcome, session.error_text);
  }
  SetLineBaud(session, baud);
  return outcome == LinkOutcome::kOk;
}

SpeedChange ChangeLineSpeed(BoxSession& session, std::int32_t new_baud) {
  const std::int32_t old_baud = session.port != nullptr ? session.port->Baud() : session.line_speed;
  // A rate the PC's port refuses goes no further.
  SetLineBaud(session, new_baud);
  const bool refused = LineError(session);
  SetLineBaud(session, old_baud);
  SettleAndFlush(session);
  if (refused) return SpeedChange::kPcRefused;

  if (!SetBoxBaud(session, new_baud)) {
    platform::DelayMilliseconds(kSettleMs);
    // In case the box did switch: the old rate asked for at the new one.
    SetLineBaud(session, new_baud);
    SetBoxBaud(session, old_baud);
    SetBothEnds(session, old_baud);
    platform::DelayMilliseconds(kSettleMs);
    return SpeedChange::kBoxRefused;
  }
  SetBothEnds(session, new_baud);
  SettleAndFlush(session);
  if (BoxResponds(session)) return SpeedChange::kChanged;
  SetBoxBaud(session, old_baud);
  SetBothEnds(session, old_baud);
  SettleAndFlush(session);
  return SpeedChange::kNoAnswer;
}

}  // namespace boxlink
