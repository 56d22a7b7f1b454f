#pragma once
// Locking a radio (Alt+F10 of the browser): its window, with everything the
// run says in red and the key prompt under it.

#include "flex/lock_radio.h"
#include "link/box_session.h"

namespace screens {

flex::LockResult LockRadioScreen(boxlink::BoxSession& session, const flex::LockOptions& options);

}  // namespace screens
