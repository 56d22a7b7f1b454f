#pragma once
// The command line: options into Settings, messages about wrong ones, and the
// usage text with its long help.
//
// The arguments are joined into one line, each behind a "/", and split again
// at every "/" into upper-cased tokens KEYWORD[=value]. Two kinds of argument
// are taken whole, because "/" also separates directories here: D=path or
// DIR=path (the path as typed) and P=/device or PORT=/device; and so is an
// argument that names an existing directory.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/settings.h"

namespace app {

// One option off the joined line.
struct Option {
  std::string token;    // the whole token, upper case
  std::string keyword;  // upper case
  std::string value;    // upper case, at most 99 characters
};

// Takes the next token off the joined line (leading "/" removed); false when
// the line is exhausted.
bool NextOption(std::string& joined_line, Option& option);

// "+12", "-3", "  7" and "$3C" within the 32-bit signed range; nothing may
// follow the digits and an empty value is no number.
bool ParseNumber(std::string_view value, std::int32_t& number);

using IsDirectory = std::function<bool(const std::string& path)>;
// The real file system.
bool ExistingDirectory(const std::string& path);

struct CommandLineOutcome {
  // The wrong tokens, upper-cased, in order.
  std::vector<std::string> wrong_tokens;
  // The only argument was wrong: the usage text is shown and the program ends.
  bool show_usage = false;
};

// Applies the arguments (without the program name) to settings, later ones
// overriding earlier ones. Stops at the first wrong token when there is only
// one argument.
CommandLineOutcome ApplyCommandLine(const std::vector<std::string>& arguments,
                                    util::RunSettings& settings,
                                    const IsDirectory& is_directory = ExistingDirectory);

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
