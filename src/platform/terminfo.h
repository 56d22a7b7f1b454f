#pragma once
// The one terminfo capability the console needs, read from the compiled
// terminfo database without a curses library: how many colours a terminal
// type announces.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// max_colors of a compiled terminfo entry (legacy or extended number
// format): the number, 0 when the entry has none, nullopt when the bytes are
// not an entry. Pure.
std::optional<int> TerminfoColours(std::span<const std::uint8_t> entry);

// The entry of a terminal type as the terminfo library finds it: $TERMINFO,
// ~/.terminfo, each of $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo,
// /usr/share/terminfo, in letter or hexadecimal subdirectories. Its
// max_colors, or nullopt when no entry is found or the type is not a plain
// name.
std::optional<int> TerminalColours(std::string_view term);

}  // namespace platform
