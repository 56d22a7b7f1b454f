#pragma once
// The browser's "Start Radio Flash" and "Flash Info": the radio flashing box
// with what the run reports, and the box's description of the code in its
// RAM. Both save and restore the screen; their key waits serve the box's
// notices.

#include "link/box_session.h"

namespace screens {

// When the box is ready nothing is drawn: FlashRequestMonitor reports the
// flashing that follows.
void StartRadioFlash(boxlink::BoxSession& session);

void ShowFlashInfo(boxlink::BoxSession& session);

}  // namespace screens
