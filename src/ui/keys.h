#pragma once
// The keys the screens dispatch on: the characters of Backspace, Tab,
// Ctrl+Enter, Enter and Esc (ui::keys), and the scan codes of the keys that
// have none (ui::scan). The platform makes the keys, so both are its own; a
// screen takes them from here and declares no key of its own.

#include "platform/keyboard.h"

namespace ui {

namespace keys = platform::keys;
namespace scan = platform::scan;

// The key most recently typed, and not yet read, is Esc.
inline bool EscPressed() { return platform::LastKeyIsEsc(); }

// The same, the Esc then taken from the buffer: what abandons a send that
// the box holds.
inline bool TakeEsc() {
  if (!EscPressed()) return false;
  platform::Keyboard().ReadEntry();
  return true;
}

}  // namespace ui
