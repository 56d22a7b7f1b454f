#pragma once
// The text of the last failed radio or box operation, program-wide. Failing
// operations put their reason here and the calling screen shows it; what it
// holds after a success is stated by each operation.

#include <cstddef>
#include <string>
#include <string_view>

namespace boxlink {

// A length-prefixed string on the box's side of things: longer texts are cut.
inline constexpr std::size_t kMaxErrorText = 255;

const std::string& ErrorText();
// Keeps at most kMaxErrorText characters; empty clears it.
void SetErrorText(std::string_view text);

}  // namespace boxlink
