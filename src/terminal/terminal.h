#pragma once
// The terminal to the box (F3 of the browser): a character window onto the
// line, typed characters out and the box's characters in, with its service
// keys: sending a text file line by line, a one-string macro, a verified
// change of both ends' line speed, the radio's power key, a radio-on query,
// Test-Mode, and a hexadecimal view of what arrives. It sends nothing on
// entry and leaves the box in whatever mode it finds it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/box_session.h"

namespace terminal {

// Program-wide, empty at start and kept for the whole run (never on disk):
// at most 255 characters, defined with Alt+F10 or taken from a sent file.
std::string& TerminalMacro();
inline constexpr std::size_t kMaxMacro = 255;

// The terminal's key bar, its hint the macro ("Macro:" and the text) or "No
// Macro Stored.".
void ShowMacroStatus();

// The macro a line of a sent file defines: when its upper-cased text holds
// "FLEX IDENTIFIER", the upper-cased text between its first single quote and
// the next; nullopt when there is none or it is empty.
std::optional<std::string> MacroFromLine(std::string_view line);

// The terminal to the session's box until Esc; the screen is as before
// afterwards.
void RunTerminal(boxlink::BoxSession& session);

}  // namespace terminal
