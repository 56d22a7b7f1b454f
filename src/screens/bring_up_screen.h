#pragma once
// The start's screen of the bring-up: the port's failure to open, and each
// attempt on a cleared page with its failure question (Enter tries again, B
// bypasses, any other key ends).

#include <string_view>

#include "link/box_session.h"
#include "link/bring_up.h"

namespace screens {

// Saves the screen as the bottom level of the window stack (it stays there
// for the whole run); what follows is written white on black.
void BeginStartPage();

// Why the port did not open, at the cursor, then "Press any key to
// continue..." and one key is read; the reason also goes to standard output,
// so that it is still there after the program.
void ShowOpenFailure(std::string_view reason);

// The bring-up of the session's box, its failure question asked on the
// screen.
boxlink::BringUp BringUpBox(boxlink::BoxSession& session);

}  // namespace screens
