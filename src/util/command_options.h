#pragma once
// The command line's options into Settings, as both programs take them.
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

namespace util {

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
                                    RunSettings& settings,
                                    const IsDirectory& is_directory = ExistingDirectory);

}  // namespace util
