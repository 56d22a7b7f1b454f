#pragma once
// The "Remote Radio Control" screen (Alt+F7 of the browser): the radio's
// keys pressed from the PC keyboard, the radio's two-line display mirrored
// and the four status fields, as radio::RemoteControl finds them; and
// Test-Mode as the browser and the terminal enter it (Alt+F6).

#include "link/box_session.h"

namespace screens {

// Returns on Esc, after which nothing more is sent, or after the first
// failed exchange, whose screen sends the clean-up requests EB 15 00 and
// EB 17 01 when a display query went out.
void RemoteRadioControl(boxlink::BoxSession& session);

// radio::EnterTestMode with a beep when the flag could not be put back; a
// failure passes silently, and the result is not looked at.
bool EnterTestMode(boxlink::BoxSession& session);

}  // namespace screens
