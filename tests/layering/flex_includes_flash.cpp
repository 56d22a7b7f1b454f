// Compiled against the Flex-file library's headers only: flex and flash are
// side by side, neither sees the other.
#include "flash/flash_monitor.h"
