// Compiled against the link library's headers only: the application's header
// must not be found.
#include "app/startup.h"
