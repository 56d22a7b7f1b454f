// Compiled against the editor library's headers only: the application that
// starts it, and that decides on the rescan, must not be found.
#include "app/main_loop_requests.h"
