#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace platform {
namespace {

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

TEST(Cp437, EveryByteComesBackFromItsGlyph) {
  std::set<char32_t> glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE("byte " + Hex(static_cast<unsigned>(byte)));
    const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    // A glyph is never a control code, so video memory cannot reach the terminal as one.
    EXPECT_GE(glyph, 0x20u);
    EXPECT_FALSE(glyph >= 0x7F && glyph < 0xA0);
    glyphs.insert(glyph);
    // 00h is drawn as a blank and reads back as the ordinary space.
    const std::uint8_t expected = byte == 0 ? 0x20 : static_cast<std::uint8_t>(byte);
    EXPECT_EQ(UnicodeToCp437(glyph), expected);
  }
  EXPECT_EQ(glyphs.size(), 255u);  // only 00h and 20h share a glyph
}

TEST(Cp437, KnownGlyphsAndInputCharacters) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  };
  const Case cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x0A, U'\u25D9'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'},
      {0x14, U'\u00B6'}, {0x15, U'\u00A7'}, {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x84, U'\u00E4'}, {0x8E, U'\u00C4'}, {0x94, U'\u00F6'},
      {0x99, U'\u00D6'}, {0x9B, U'\u00A2'}, {0x9D, U'\u00A5'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'},
      {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'}, {0xCD, U'\u2550'},
      {0xDA, U'\u250C'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xF8, U'\u00B0'},
      {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("byte " + Hex(c.byte));
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph);
  }
}

// What reaches a terminal as plain text: each byte's glyph in UTF-8, of one
// to three bytes; 00h, whose glyph is blank, as a space.
TEST(Cp437, GlyphsInUtf8) {
  struct Case {
    std::uint8_t byte;
    std::string utf8;
  };
  const Case cases[] = {
      {0x00, " "},
      {0x41, "A"},
      {0x7E, "~"},
      {0x82, "\xc3\xa9"},
      {0xFF, "\xc2\xa0"},
      {0x01, "\xe2\x98\xba"},
      {0xC9, "\xe2\x95\x94"},
      {0x1B, "\xe2\x86\x90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("byte " + Hex(c.byte));
    EXPECT_EQ(GlyphUtf8(c.byte), c.utf8);
  }
  std::string beyond_the_plane;
  AppendAsUtf8(U'\U0001F600', beyond_the_plane);
  EXPECT_EQ(beyond_the_plane, "\xf0\x9f\x98\x80");
}

TEST(Cp437, TypedCharactersWithoutOwnGlyph) {
  struct Case {
    char32_t code_point;
    std::uint8_t byte;
  };
  // One case a line, so that each note stays beside its case.
  // clang-format off
  const Case cases[] = {
      {U'\u00F8', 0},  // ø and Ø: only code page 865 has them
      {U'\u00D8', 0},
      {U'\u00A2', 0x9B},
      {U'\u00A5', 0x9D},
      {U'\u20AC', 0},  // euro: not in the code page
      {U'\u0100', 0},
      {0x0000, 0},  // control codes are keys, not characters
      {0x0001, 0},
      {0x001B, 0},
      {0x007F, 0},
      {0x0085, 0},
      {0xFFFF, 0},
      {0x10FFFF, 0},
      {0x110000, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE("U+" + Hex(static_cast<unsigned>(c.code_point)));
    EXPECT_EQ(UnicodeToCp437(c.code_point), c.byte);
  }
}

}  // namespace
}  // namespace platform
