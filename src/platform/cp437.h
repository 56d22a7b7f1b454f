#pragma once
// Code page 437, the character set of the text screen and of every string the
// program keeps: what a byte in video memory looks like, and which byte a
// typed Unicode character becomes.

#include <cstdint>
#include <string>

namespace platform {

// Unicode code point -> code page 437 byte; 0 when there is none. Covers the
// whole repertoire, the glyphs of the control codes included (U+263A -> 01h).
// A character the screen cannot show has no byte (ø and Ø among them), so
// that it is never stored as another one.
std::uint8_t UnicodeToCp437(char32_t code_point);

// Code page 437 byte -> the Unicode code point of its glyph. Every byte has a
// visible glyph: 00h is a blank cell (U+0020), 01h-1Fh and 7Fh are ☺..▼ and ⌂.
char32_t Cp437ToUnicode(std::uint8_t byte);

// UTF-8 of the glyph that shows this code page 437 byte; never a control code.
std::string GlyphUtf8(std::uint8_t character);

// The UTF-8 of a code point, appended.
inline void AppendAsUtf8(char32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// How a byte is drawn on a terminal whose locale is not UTF-8: the letter of
// the VT100 line-drawing set that shows its glyph (0 when none comes near:
// double lines are drawn single, shades as the checkerboard), and the nearest
// ASCII character, for a terminal without that set and for every other byte
// (an accent dropped, an arrow as > or ^). Both are printable ASCII.
struct NarrowGlyph {
  char line_drawing;
  char ascii;
};
NarrowGlyph Cp437ToNarrow(std::uint8_t byte);

}  // namespace platform
