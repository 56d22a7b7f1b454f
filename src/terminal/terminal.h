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

namespace terminal {

// Program-wide, empty at start and kept for the whole run (never on disk):
// at most 255 characters, defined with Alt+F10 or taken from a sent file.
std::string& TerminalMacro();
inline constexpr std::size_t kMaxMacro = 255;

// The terminal's key bar, its hint the macro ("Macro:" and the text) or "No
// Macro Stored.".
void ShowMacroStatus();

// The request EF b for 9600, 19200 or 38400 (b = 0, 1, 2): true when the box
// acknowledged it. Any other rate sends nothing and gives false.
bool SetBoxBaud(std::int32_t baud);

// Both ends to the new rate, checked by a frame the box must answer at it.
// On every failure both ends go back to the old rate and BaudRate with them;
// the box then gets at most the request for the old rate, sent at the new.
bool ChangeBaud(std::int32_t new_baud);

// The macro a line of a sent file defines: when its upper-cased text holds
// "FLEX IDENTIFIER", the upper-cased text between its first single quote and
// the next; nullopt when there is none or it is empty.
std::optional<std::string> MacroFromLine(std::string_view line);

// The terminal until Esc; the screen is as before afterwards.
void RunTerminal();

}  // namespace terminal
