/*
 * Translates between code page 437 bytes, Unicode code points, UTF-8 and plain terminal characters
 * by table lookup. The byte-to-glyph table is put together at compile time from the low glyphs,
 * ASCII and the high glyphs, and the sorted reverse table is derived from it, so a change to a
 * glyph reaches both directions. The tables for narrow terminals are written out separately and
 * agree with the glyphs only by position. Everything shared is constant, so the functions may be
 * called in any order.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace platform {
namespace {

// The glyph of each byte as the VGA character generator draws it.
constexpr std::array<char32_t, 256> kGlyphs = [] {
  constexpr char32_t kLow[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
      0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
      0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
  };
  constexpr char32_t kHigh[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
      0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
      0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
      0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
      0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
      0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
      0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
      0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
      0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
      0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
      0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
      0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
      0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
      0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
      0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
  };
  std::array<char32_t, 256> glyphs{};
  for (std::size_t i = 0; i < 32; ++i) glyphs[i] = kLow[i];
  // Printable ASCII stands for itself. The loop stops before 7Fh, which has a glyph of its own.
  for (std::size_t i = 0x20; i < 0x7F; ++i) glyphs[i] = static_cast<char32_t>(i);
  glyphs[0x7F] = 0x2302;
  // The index is the byte less 80h: kHigh[0], U+00C7, lands at 80h and kHigh[127], U+00A0, at FFh.
  for (std::size_t i = 0; i < 128; ++i) glyphs[0x80 + i] = kHigh[i];
  return glyphs;
}();

struct Reverse {
  char32_t code_point;
  std::uint8_t byte;
};

// Every glyph outside ASCII, sorted by code point for a binary search. Byte
// 00h is left out: its blank is the ordinary space.
constexpr auto kReverse = [] {
  // One for 7Fh, 31 for 01h-1Fh and 128 for 80h-FFh, 160 in all. This must equal the number of
  // bytes the loop lets through: a smaller count would index past the array and fail to compile, a
  // larger one would leave zero entries in the table.
  constexpr std::size_t kCount = 1 + 31 + 128;
  std::array<Reverse, kCount> table{};
  std::size_t n = 0;
  for (std::size_t byte = 1; byte < 256; ++byte) {
    // UnicodeToCp437 answers printable ASCII before it searches, so those bytes need no entry.
    if (byte >= 0x20 && byte < 0x7F) continue;
    table[n++] = {kGlyphs[byte], static_cast<std::uint8_t>(byte)};
  }
  // Byte order is not code point order: FFh is U+00A0 and comes first here, while 01h is U+263A.
  std::sort(table.begin(), table.end(),
            [](const Reverse& a, const Reverse& b) { return a.code_point < b.code_point; });
  return table;
}();

// Comparing neighbours is enough because the table is sorted. With a repeated glyph the search
// could return just one of its bytes, and the other would not survive a round trip.
static_assert(std::adjacent_find(kReverse.begin(), kReverse.end(),
                                 [](const Reverse& a, const Reverse& b) {
                                   return a.code_point == b.code_point;
                                 }) == kReverse.end(),
              "every glyph belongs to one byte");

// Bytes 00h-1Fh, 7Fh and 80h-FFh as a terminal without Unicode draws them;
// 20h-7Eh are themselves.
constexpr NarrowGlyph kNarrowLow[32] = {
    {0, ' '},   {0, 'o'},   {0, 'o'},   {0, '*'},   {'`', '*'}, {0, '*'}, {0, '*'},   {'~', '*'},
    {0, '#'},   {0, 'o'},   {0, '#'},   {0, '*'},   {0, '*'},   {0, '*'}, {0, '*'},   {0, '*'},
    {'+', '>'}, {',', '<'}, {0, '|'},   {0, '!'},   {0, 'P'},   {0, 'S'}, {0, '_'},   {0, '|'},
    {'-', '^'}, {'.', 'v'}, {'+', '>'}, {',', '<'}, {'m', 'L'}, {0, '-'}, {'-', '^'}, {'.', 'v'},
};
// Indexed by the byte less 80h, eight entries to each marked pair of rows: B0h is entry 48, {'a',
// ':'}.
constexpr NarrowGlyph kNarrowHigh[128] = {
    {0, 'C'},   {0, 'u'},   {0, 'e'},   {0, 'a'},
    {0, 'a'},   {0, 'a'},   {0, 'a'},   {0, 'c'},  // 80
    {0, 'e'},   {0, 'e'},   {0, 'e'},   {0, 'i'},
    {0, 'i'},   {0, 'i'},   {0, 'A'},   {0, 'A'},  // 88
    {0, 'E'},   {0, 'e'},   {0, 'E'},   {0, 'o'},
    {0, 'o'},   {0, 'o'},   {0, 'u'},   {0, 'u'},  // 90
    {0, 'y'},   {0, 'O'},   {0, 'U'},   {0, 'c'},
    {'}', 'L'}, {0, 'Y'},   {0, 'P'},   {0, 'f'},  // 98
    {0, 'a'},   {0, 'i'},   {0, 'o'},   {0, 'u'},
    {0, 'n'},   {0, 'N'},   {0, 'a'},   {0, 'o'},  // A0
    {0, '?'},   {0, '-'},   {0, '-'},   {0, '%'},
    {0, '%'},   {0, '!'},   {0, '<'},   {0, '>'},  // A8
    {'a', ':'}, {'a', '#'}, {'a', '#'}, {'x', '|'},
    {'u', '+'}, {'u', '+'}, {'u', '+'}, {'k', '+'},  // B0
    {'k', '+'}, {'u', '+'}, {'x', '|'}, {'k', '+'},
    {'j', '+'}, {'j', '+'}, {'j', '+'}, {'k', '+'},  // B8
    {'m', '+'}, {'v', '+'}, {'w', '+'}, {'t', '+'},
    {'q', '-'}, {'n', '+'}, {'t', '+'}, {'t', '+'},  // C0
    {'m', '+'}, {'l', '+'}, {'v', '+'}, {'w', '+'},
    {'t', '+'}, {'q', '='}, {'n', '+'}, {'v', '+'},  // C8
    {'v', '+'}, {'w', '+'}, {'w', '+'}, {'m', '+'},
    {'m', '+'}, {'l', '+'}, {'l', '+'}, {'n', '+'},  // D0
    {'n', '+'}, {'j', '+'}, {'l', '+'}, {'0', '#'},
    {'0', '#'}, {'0', '#'}, {'0', '#'}, {'0', '#'},  // D8
    {0, 'a'},   {0, 'B'},   {0, 'G'},   {'{', 'p'},
    {0, 'S'},   {0, 's'},   {0, 'u'},   {0, 't'},  // E0
    {0, 'F'},   {0, 'O'},   {0, 'O'},   {0, 'd'},
    {0, '8'},   {0, 'f'},   {0, 'e'},   {0, 'n'},  // E8
    {0, '='},   {'g', '+'}, {'z', '>'}, {'y', '<'},
    {0, '|'},   {0, '|'},   {0, '/'},   {0, '~'},  // F0
    {'f', 'o'}, {'~', '.'}, {'~', '.'}, {0, 'v'},
    {0, 'n'},   {0, '2'},   {0, '#'},   {0, ' '},  // F8
};

}  // namespace

// Looks up glyphs, not control codes: U+0001 and U+007F are in neither range and give 0, while
// U+00E9 gives 82h.
std::uint8_t UnicodeToCp437(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<std::uint8_t>(code_point);
  const auto* found = std::lower_bound(
      kReverse.begin(), kReverse.end(), code_point,
      [](const Reverse& entry, char32_t wanted) { return entry.code_point < wanted; });
  // The search stops at the first entry not below the wanted code point, which may be a different
  // glyph or the end, so equality has to be tested.
  if (found == kReverse.end() || found->code_point != code_point) return 0;
  return found->byte;
}

char32_t Cp437ToUnicode(std::uint8_t byte) { return kGlyphs[byte]; }

// Goes through the glyph table, then encodes: 41h gives one byte, 82h the two bytes C3h A9h.
std::string GlyphUtf8(std::uint8_t character) {
  const char32_t glyph = Cp437ToUnicode(character);
  std::string out;
  // A control code must never reach the terminal, whatever the table says.
  AppendAsUtf8(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0) ? U' ' : glyph, out);
  return out;
}

// C4h, the single horizontal line, takes entry 68 of the high table: 'q' in the line-drawing set,
// '-' without it.
NarrowGlyph Cp437ToNarrow(std::uint8_t byte) {
  if (byte < 0x20) return kNarrowLow[byte];
  if (byte < 0x7F) return {0, static_cast<char>(byte)};
  if (byte == 0x7F) return {0, '^'};
  return kNarrowHigh[byte - 0x80];
}

}  // namespace platform
