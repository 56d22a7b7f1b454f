#pragma once
// The start's screen of the bring-up: the port's failure to open, and each
// attempt on a cleared page with its failure question (Enter tries again, B
// bypasses, any other key ends).

#include <cstdint>
#include <string_view>

#include "link/box_session.h"
#include "link/bring_up.h"

namespace screens {

// Saves the screen as the bottom level of the window stack (it stays there
// for the whole run); what follows is written white on black.
void BeginStartPage();

// Opens and installs LinkPort as boxlink::OpenLinkPort does. On failure the
// reason is written at the cursor, then "Press any key to continue..." and
// one key is read; the reason also goes to standard output, so that it is
// still there after the program; the caller then ends the program.
bool OpenComPort(std::uint8_t port_number, std::string_view device_path);

// The bring-up of the session's box, its failure question asked on the
// screen.
boxlink::BringUp BringUpBox(boxlink::BoxSession& session);

}  // namespace screens
