#pragma once
// The link-speed selector (F2 of the browser): the three speeds of the box
// cycled with the space bar, then the selector's switch of both ends
// (boxlink::SwitchLineSpeed) on Enter, a refusal said with its reason.
// Unlike the terminal's change it does not check the link afterwards and
// does not roll back.

#include <cstdint>

#include "link/box_session.h"

namespace screens {

// 9600 -> 19200 -> 38400 -> 9600; any other rate stays as it is.
std::int32_t NextBaudRate(std::int32_t baud);

// The selector on the session's box. Settings().BaudRate is edited in place
// and put back on Esc.
void SelectBaudRate(boxlink::BoxSession& session);

}  // namespace screens
