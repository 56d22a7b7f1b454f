#pragma once
// The one-line text field.

#include <cstdint>
#include <string>

#include "ui/key_wait.h"

namespace ui {

// How an edit ended.
enum InputResult : int {
  kInputCancelled = 0,  // Esc: the text is as it was on entry
  kInputAccepted = 1,
  kInputUp = -1,   // Up within the first row of the field
  kInputHelp = 9,  // F1
};

enum class Interactive : bool { kNo = false, kYes = true };
enum class UpperCase : bool { kNo = false, kYes = true };
enum class CommaToPoint : bool { kNo = false, kYes = true };

// Edits text in place at the cursor of the current window.
int InputLine(int max_length, int background, std::string& text, Interactive interactive,
              UpperCase upper_case, CommaToPoint comma_to_point, const IdleProcedure& idle);

// Insert mode, kept from one field to the next.
bool InsertMode();
void SetInsertMode(bool insert);

}  // namespace ui
