#pragma once
// Windows: the program's text is UTF-8, the system's is UTF-16. Every path
// and name crosses here, so that a file named in any script opens.

#include <string>
#include <string_view>

namespace platform {

std::wstring WideText(std::string_view utf8);
std::string Utf8Text(std::wstring_view wide);
// The system's message for an error code of GetLastError, in UTF-8 and
// without its line end.
std::string WindowsErrorText(unsigned long code);
// errno for an error code of GetLastError, as the CRT maps the file errors.
int ErrnoOfWindowsError(unsigned long code);

}  // namespace platform
