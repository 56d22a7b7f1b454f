#pragma once
// The command line of the full-screen program: messages about wrong options,
// and the usage text with its long help. The options themselves go into
// Settings as util/command_options.h reads them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/command_options.h"
#include "util/settings.h"

namespace app {

// The step of the start-up: fills util::Settings(), writes "Incorrect
// parameter:" lines at the cursor (and to standard output, so that they are
// still there after the program), or shows the usage text. False when the
// program is to end.
bool ParseCommandLine(const std::vector<std::string>& arguments, std::string_view program_name);

// The usage text at the cursor, one key, the long help on H. Also given to
// standard output as plain text for after the program.
void ShowUsage(std::string_view program_name);

// The usage text and the long help as plain text, then where the keys and
// the scripting command are: what --help prints, and the usage shown where
// there is no terminal to wait for a key on.
std::string UsageText(std::string_view program_name);
// "<name> Version 1.00" and a line end.
std::string VersionText(std::string_view program_name);

// What a command line asks for that needs no screen at all: --help or
// --version as its only argument (any other argument goes to the options).
enum class PlainRequest : std::uint8_t { kNone, kHelp, kVersion };
PlainRequest PlainRequestOf(const std::vector<std::string>& arguments);

// The name part of the program's file: no directory, no extension.
std::string ProgramName(std::string_view program_path);

}  // namespace app
