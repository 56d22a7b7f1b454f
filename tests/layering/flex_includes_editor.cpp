// Compiled against the Flex-file library's headers only: the editor above
// it, which calls its savers, must not be found.
#include "editor/eeprom_editor.h"
