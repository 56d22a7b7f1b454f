#pragma once
// The terminfo capabilities the console needs, read from the compiled
// terminfo database without a curses library: how many colours a terminal
// type announces, whether it erases with the background set, and its
// line-drawing character set.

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

// back_color_erase (bce) of an entry: what the terminal erases (a row that
// scrolling exposes too) takes the background colour set. Pure; nullopt when
// the bytes are not an entry.
std::optional<bool> TerminfoErasesWithColours(std::span<const std::uint8_t> entry);
// Of a terminal type, found as for TerminalColours; false when not found.
bool TerminalErasesWithColours(std::string_view term);

// The line-drawing set of an entry: acsc (pairs of a VT100 line-drawing
// letter and the character the terminal draws it with in its alternate set),
// smacs and rmacs (into and out of that set) and enacs (sent once to make it
// available); empty where the entry has none. Padding ($<..>) is removed.
struct LineDrawing {
  std::string pairs;
  std::string enter;
  std::string leave;
  std::string enable;
  friend bool operator==(const LineDrawing&, const LineDrawing&) = default;
};
// Pure; nullopt when the bytes are not an entry.
std::optional<LineDrawing> TerminfoLineDrawing(std::span<const std::uint8_t> entry);
// The entry of a terminal type, found as for TerminalColours.
std::optional<LineDrawing> TerminalLineDrawing(std::string_view term);

}  // namespace platform
