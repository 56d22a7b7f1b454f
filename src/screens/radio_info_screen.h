#pragma once
// The "Radio information" window (F5 of the browser, I of remote control):
// the radio switched on, what radio::ReadRadioInformation reads in black
// labels and red values with its key waits, and the offer to clear the
// stored fault.

#include "link/box_session.h"

namespace screens {

// The whole command: window, radio power-up, the information; the window is
// gone when it returns.
void RadioInfoWindow(boxlink::BoxSession& session);

}  // namespace screens
