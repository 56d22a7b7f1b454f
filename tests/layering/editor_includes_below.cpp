// The control: the editor sees the savers, the help viewer and every layer
// below them.
#include "editor/eeprom_editor.h"
#include "flex/eeprom_to_file.h"
#include "radio/radio_access.h"
#include "ui/help_viewer.h"
