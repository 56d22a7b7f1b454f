#pragma once
// Remote control of the radio through the box: its keys pressed, its
// two-line display mirrored and four status fields (flip, last key event,
// SIM card, ringer) polled; and Test-Mode. The exchanges only: what they
// find goes to an observer, and the "Remote Radio Control" screen draws it.
//
// Every request goes to the session's box and leaves session.outcome as its
// last transfer set it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "link/box_session.h"
#include "link/run_observer.h"

namespace radio {

using boxlink::BoxSession;

// What the exchanges find, each as it is found.
class RemoteControlObserver : public boxlink::RunObserver {
 public:
  // A character of the radio's display (code page 437) at column (from 1,
  // not limited to the display's width) and line 1 or 2.
  virtual void DisplayChar(int /*column*/, int /*line*/, std::uint8_t /*screen_char*/) {}
  virtual void Ringer(bool /*active*/) {}
  // A flip event; it says nothing of the keys.
  virtual void Flip(bool /*closed*/) {}
  // A key event, or no event at all; it says nothing of the flip.
  virtual void KeyPressed(bool /*pressed*/) {}
  virtual void SimCard(bool /*inserted*/) {}
  // Test-Mode's trigger went out but the flag could not be put back into
  // element 13.
  virtual void TestModeFlagLeft() {}
};

// Presses radio key `key` (request 3A k). True when the request was
// acknowledged and no answer frame began before the tick counter next
// advanced: an answer in that moment means the radio did not take the key.
bool SendKey(BoxSession& session, std::uint8_t key);

// The Test-Mode flag: bit 4 of data byte 1 of element 13, record 1, Map 1.
inline constexpr std::uint8_t kTestModeElement = 13;
inline constexpr std::uint8_t kTestModeFlag = 0x10;

// Sets the flag, sends the trigger EE and puts the flag back, so that the
// radio's element 13 ends as it was: the flag is set only for the moment of
// the trigger, on every path that could write it. False when the element
// cannot be read or written or the trigger is not acknowledged; callers do
// not look at it. A put-back that fails after the trigger is reported as
// TestModeFlagLeft.
bool EnterTestMode(BoxSession& session, RemoteControlObserver& observer);

// The screen character (code page 437) for each display code of the radio.
const std::array<std::uint8_t, 256>& DisplayCharMap();

// The radio key for a PC key already upper-cased: digits their own codes,
// "#" and Enter 23h, "*" 2Ah, Backspace 08h, S 14h; nullopt for any other.
std::optional<std::uint8_t> RadioKeyFor(std::uint8_t character);

// Where the next display character goes: column from 1 (not limited to the
// display's width) and line 1 or 2; kept from one display answer to the
// next.
struct DisplayCursor {
  int column = 1;
  int line = 1;
};
using PutDisplayChar = std::function<void(int column, int line, std::uint8_t screen_char)>;
// The display codes of one answer (its content from byte 7 on): 00 home, 06
// nothing, 0A to 0D a new line (never below line 2), any other code its
// DisplayCharMap character at the cursor, which then moves one column on.
void ApplyDisplayCodes(std::span<const std::uint8_t> codes, DisplayCursor& cursor,
                       const PutDisplayChar& put);

// One remote control session with the box, from its start to its end; the
// display cursor and whether a display query went out live as long.
class RemoteControl {
 public:
  // Both are not owned and outlive the session.
  RemoteControl(BoxSession& session, RemoteControlObserver& observer)
      : session_(session), observer_(observer) {}

  // The status request EC.
  bool RadioOn();
  // EnsureRadioOn, reporting its text; a radio switched on is given a
  // second before its keys are pressed.
  bool SwitchRadioOn();
  // The start EB 18 and the set-up EB 17 01; false at the first that fails.
  bool Start();
  // The four exchanges of one pass (display, ringer, key and flip, SIM
  // card); false at the first that fails.
  bool Poll();
  bool PressKey(std::uint8_t key) { return SendKey(session_, key); }
  bool EnterTestMode() { return radio::EnterTestMode(session_, observer_); }
  // After a failed exchange: EB 15 00 with its answer awaited and EB 17 01,
  // their outcomes unheeded, when a display query started the box polling;
  // nothing otherwise.
  void EndAfterFailure();

 private:
  BoxSession& session_;
  RemoteControlObserver& observer_;
  DisplayCursor cursor_;
  // A display query went out: the clean-up requests are owed to the box.
  bool polled_ = false;
};

}  // namespace radio
