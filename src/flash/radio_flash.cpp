#include "flash/radio_flash.h"

namespace flash {

void StartRadioFlash() {}
void ShowFlashInfo() {}
bool SendFlashStart() { return false; }
int QueryFlashState() { return kFlashStateNoAnswer; }
bool SendMonitorOn() { return false; }

}  // namespace flash
