#pragma once
// Where the running program and its data are, as both programs find them.

#include <string>
#include <string_view>

namespace util {

// The directory of the running program, with its trailing "/".
std::string ProgramDirectory(std::string_view argv0);

// Where the data directory is when none is given: the program's own
// directory, or, for a program installed in <prefix>/bin, the sample data
// and help file installed beside it in <prefix>/share/vexoctrl/.
std::string DefaultDataDirectory(std::string_view program_directory);

}  // namespace util
