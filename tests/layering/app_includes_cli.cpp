// Compiled against the application's headers only: vexo is built on the
// application, never the other way round.
#include "cli/invocation.h"
