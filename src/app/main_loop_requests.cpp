/*
 * Holds both flags as function-local statics, false at first and set through the reference.
 */
#include "app/main_loop_requests.h"

namespace app {

bool& QuitRequested() {
  static bool quit = false;
  return quit;
}

bool& RescanRequested() {
  static bool rescan = false;
  return rescan;
}

}  // namespace app
