#pragma once
// Starting the box's flashing of a radio, the box's description of the code
// in its RAM, and the three frame exchanges with the box about flashing.

#include <cstdint>

namespace flash {

// The browser's "Start Radio Flash": the radio on, the box's flash state, and
// when the box is ready its monitor and the command "P\r". What follows is
// reported by FlashRequestMonitor. Saves and restores the screen.
void StartRadioFlash();

// The browser's "Flash Info": the box's own description of the code in its
// RAM (monitor command "CS\r"). Saves and restores the screen; the box is
// left in its monitor.
void ShowFlashInfo();

// The request EB 13 03, sent before the flash state is asked: true when
// acknowledged.
bool SendFlashStart();

// Flash states as the box reports them.
inline constexpr int kFlashStateNoAnswer = -1;
inline constexpr int kFlashStateIdle = 0;
inline constexpr int kFlashStateNoCode = 2;
inline constexpr int kFlashStateReady = 3;

// The request EB 13 09 and its answer EB 14 s within 3 s: s (0..255), or
// kFlashStateNoAnswer when a transfer fails or the answer is another.
int QueryFlashState();

// The request EB 13 04: true when acknowledged; the box then talks its text
// monitor.
bool SendMonitorOn();

}  // namespace flash
