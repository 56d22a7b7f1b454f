#include "link/error_text.h"

#include "link/link_port.h"

namespace boxlink {

const std::string& ErrorText() { return ProgramSession().error_text; }

void SetErrorText(std::string_view text) { ProgramSession().SetErrorText(text); }

}  // namespace boxlink
