#include "flash/radio_flash.h"

#include "link/frame.h"
#include "link/monitor.h"
#include "platform/clock.h"
#include "radio/radio_access.h"

namespace flash {

namespace {

using boxlink::BoxSession;
using boxlink::LinkFrame;

namespace request = boxlink::request;
constexpr std::uint16_t kFlashStateSeconds = 3;

// The box takes the command that starts the flashing only this slowly.
constexpr int kFlashCommandPaceMs = 100;
constexpr std::uint16_t kDescriptionSeconds = 4;
constexpr int kRadioSettleMs = 1000;
constexpr int kFlashStartSettleMs = 100;

bool SendBoxFlashRequest(BoxSession& session, std::uint8_t flash_request) {
  return boxlink::SendFrame(
             session, boxlink::MakeFrame({request::kBox, request::kBoxFlash, flash_request})) ==
         boxlink::LinkOutcome::kOk;
}

}  // namespace

bool SendFlashStart(BoxSession& session) {
  return SendBoxFlashRequest(session, request::kFlashStart);
}

int QueryFlashState(BoxSession& session) {
  LinkFrame frame = boxlink::MakeFrame({request::kBox, request::kBoxFlash, request::kFlashState});
  if (boxlink::SendFrame(session, frame) != boxlink::LinkOutcome::kOk) return kFlashStateNoAnswer;
  if (boxlink::GetFrame(session, frame, kFlashStateSeconds) != boxlink::LinkOutcome::kOk ||
      frame.Len() != 3 || frame.Content(0) != request::kBox ||
      frame.Content(1) != request::kFlashStateAnswer) {
    return kFlashStateNoAnswer;
  }
  return frame.Content(2);
}

bool SendMonitorOn(BoxSession& session) {
  return SendBoxFlashRequest(session, request::kMonitorOn);
}

RadioFlashOutcome StartRadioFlash(BoxSession& session, RadioFlashObserver& observer) {
  RadioFlashOutcome outcome;
  if (!radio::RadioIsOn(session)) {
    observer.RadioOff();
    if (!radio::EnsureRadioOn(session, &observer)) {
      outcome.result = RadioFlashResult::kRadioNotOn;
      return outcome;
    }
    platform::DelayMilliseconds(kRadioSettleMs);
    observer.Line("OK");
  }

  SendFlashStart(session);  // the box's answer tells nothing the state query does not
  platform::DelayMilliseconds(kFlashStartSettleMs);
  outcome.state = QueryFlashState(session);

  if (outcome.state == kFlashStateReady) {
    observer.BoxReady();
    if (!SendMonitorOn(session)) {
      outcome.result = RadioFlashResult::kNotStarted;
      return outcome;
    }
    boxlink::SendText(session.port, "P\r", kFlashCommandPaceMs);
    outcome.result = RadioFlashResult::kStarted;
    return outcome;
  }
  radio::RadioIsOn(session);  // one more exchange; its answer is not needed
  return outcome;
}

FlashInfoResult ReadFlashInfo(BoxSession& session, boxlink::RunObserver& echo) {
  boxlink::SendText(session.port, "\r", boxlink::kMonitorPaceMs);
  if (session.port != nullptr) session.port->FlushInput();
  if (!boxlink::EnterFlashMode(session, nullptr)) return FlashInfoResult::kNoMonitor;
  boxlink::SendText(session.port, "CS\r", boxlink::kMonitorPaceMs);
  if (!boxlink::WaitForText(session, boxlink::kMonitorPrompt, {}, kDescriptionSeconds, &echo)) {
    return FlashInfoResult::kNoAnswer;
  }
  return FlashInfoResult::kShown;
}

}  // namespace flash
