#pragma once
// The text of the last failed radio or box operation of ProgramSession.
// Failing operations put their reason in their session and the calling
// screen shows it; what it holds after a success is stated by each
// operation. Going with ProgramSession: runs read their own session's.

#include <string>
#include <string_view>

#include "link/box_session.h"

namespace boxlink {

const std::string& ErrorText();
// Keeps at most kMaxErrorText characters; empty clears it.
void SetErrorText(std::string_view text);

}  // namespace boxlink
