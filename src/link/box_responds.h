#pragma once
// The probe of whether the box handles frames at all.

#include "link/box_session.h"

namespace boxlink {

// The radio status request with a 1 s wait for the answer: true when both
// transfers succeed, whatever the answer says. The outcome stays in the
// session.
bool BoxResponds(BoxSession& session);

}  // namespace boxlink
