#include "flex/flex_radio.h"

namespace flex {

bool& MakeUndo() {
  static bool make_undo = false;
  return make_undo;
}

bool FlexRadio(std::string_view, Display) { return false; }

}  // namespace flex
