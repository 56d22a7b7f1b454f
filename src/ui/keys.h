#pragma once
// The keys the screens dispatch on: the characters of Backspace, Tab,
// Ctrl+Enter, Enter and Esc (ui::keys), and the scan codes of the keys that
// have none (ui::scan). The platform makes the keys, so both are its own; a
// screen takes them from here and declares no key of its own.

#include "platform/keyboard.h"

namespace ui {

namespace keys = platform::keys;
namespace scan = platform::scan;

}  // namespace ui
