/*
 * Prompts at the cursor and waits for a key, leaving the foreground red.
 */
#include "ui/press_any_key.h"

#include "ui/colours.h"
#include "ui/screen.h"

namespace ui {

WholeKey PressAnyKey(const IdleProcedure& idle) {
  SetForeground(colours::kRed);
  Write(kPressAnyKey);
  return WaitWholeKey(ReturnOnShift::kNo, idle);
}

}  // namespace ui
