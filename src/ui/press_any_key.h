#pragma once
// The end of a message: "Press any key to continue..." and one whole key.

#include <string_view>

#include "ui/key_wait.h"

namespace ui {

inline constexpr std::string_view kPressAnyKey = "Press any key to continue...";

// kPressAnyKey in red at the cursor, then the whole key through WaitKey with
// the idle procedure; the key is given back for screens that look at it.
WholeKey PressAnyKey(const IdleProcedure& idle);

}  // namespace ui
