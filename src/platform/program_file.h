#pragma once
// Where the running program's own file is, as the system tells it.

#include <string>
#include <string_view>

namespace platform {

// The path of the running program's file; argv0 made absolute when the
// system cannot tell (no /proc), empty when neither gives one.
std::string ProgramFile(std::string_view argv0);

}  // namespace platform
