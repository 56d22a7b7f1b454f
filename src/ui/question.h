#pragma once
// The yes/no question box.

#include <string_view>

#include "ui/key_wait.h"

namespace ui {

enum class DefaultAnswer : bool { kNo = false, kYes = true };

// True for yes. The question may hold CR LF line breaks.
bool AskQuestion(std::string_view question, DefaultAnswer default_answer,
                 const IdleProcedure& idle);

}  // namespace ui
