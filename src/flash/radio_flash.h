#pragma once
// Starting the box's flashing of a radio, the box's description of the code
// in its RAM, and the three frame exchanges with the box about flashing.

#include <cstdint>

#include "link/box_session.h"
#include "link/run_observer.h"

namespace flash {

// Flash states as the box reports them.
inline constexpr int kFlashStateNoAnswer = -1;
inline constexpr int kFlashStateIdle = 0;
inline constexpr int kFlashStateNoCode = 2;
inline constexpr int kFlashStateReady = 3;

// What starting a flashing tells besides RunObserver's reports (the text of
// EnsureRadioOn, then the line "OK" once the radio is on).
class RadioFlashObserver : public boxlink::RunObserver {
 public:
  // The radio is off: it is switched on next.
  virtual void RadioOff() {}
  // The box is ready to flash: its monitor is asked for next.
  virtual void BoxReady() {}
};

enum class RadioFlashResult : std::uint8_t {
  kStarted,     // the box took "P\r": its notices tell the rest
  kRadioNotOn,  // the reason in session.error_text
  kNotStarted,  // ready, but the box did not take the monitor request
  kNotReady,    // the box's flash state says why (not kFlashStateReady)
};

struct RadioFlashOutcome {
  RadioFlashResult result = RadioFlashResult::kNotReady;
  int state = kFlashStateNoAnswer;  // the flash state the box reported
};

// The browser's "Start Radio Flash": the radio on, the box's flash state,
// and when the box is ready its monitor and the command "P\r".
RadioFlashOutcome StartRadioFlash(boxlink::BoxSession& session, RadioFlashObserver& observer);

enum class FlashInfoResult : std::uint8_t {
  kShown,      // the description up to the box's prompt was told
  kNoMonitor,  // the reason in session.error_text
  kNoAnswer,   // no prompt within 4 s of "CS\r"
};

// The browser's "Flash Info": the box's own description of the code in its
// RAM (monitor command "CS\r"), told to echo as it comes; the box is left in
// its monitor.
FlashInfoResult ReadFlashInfo(boxlink::BoxSession& session, boxlink::RunObserver& echo);

// The request EB 13 03, sent before the flash state is asked: true when
// acknowledged.
bool SendFlashStart(boxlink::BoxSession& session);

// The request EB 13 09 and its answer EB 14 s within 3 s: s (0..255), or
// kFlashStateNoAnswer when a transfer fails or the answer is another.
int QueryFlashState(boxlink::BoxSession& session);

// The request EB 13 04: true when acknowledged; the box then talks its text
// monitor.
bool SendMonitorOn(boxlink::BoxSession& session);

}  // namespace flash
