#pragma once
// What vexo says: results on standard output, one line each, for the script
// that reads them; failures, warnings and questions on standard error,
// prefixed with the program's name. Each line is out before the command
// goes on.

#include <string>
#include <string_view>

namespace cli {

// One line of standard output; the line end is added.
void Say(std::string_view line);
// "vexo: " and the text on standard error, one line for each of its lines.
void Complain(std::string_view text);
// Text on standard error as it stands (a prompt, a progress bar).
void Prompt(std::string_view text);

// The box's and the screen's line breaks (CR LF) as this side's (LF).
std::string PlainLines(std::string_view text);

}  // namespace cli
