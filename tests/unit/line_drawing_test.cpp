// The screen on a terminal whose locale is not UTF-8: which locales are
// UTF-8, the line-drawing set read from terminfo, the nearest character of
// every code page 437 byte, and the renderer's output, which then holds
// only ASCII and the line-drawing set's own switches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/console_render.h"
#include "platform/cp437.h"
#include "platform/terminfo.h"
#include "support/escaped_bytes.h"

namespace platform {
namespace {

std::string Visible(const std::string& bytes) { return test_support::EscapedBytes(bytes); }

TEST(LineDrawing, TheLocaleInEffectDecidesOnUtf8) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {"", "", "C.UTF-8", true},
      {"", "", "en_US.UTF-8", true},
      {"", "", "de_DE.utf8", true},
      {"", "", "sr_RS.UTF-8@latin", true},
      {"", "", "C", false},
      {"", "", "POSIX", false},
      {"", "", "", false},
      {"", "", "en_US", false},
      {"", "", "de_DE.ISO-8859-1", false},
      {"", "", "ru_RU.KOI8-R", false},
      // LC_ALL over LC_CTYPE over LANG.
      {"C", "", "en_US.UTF-8", false},
      {"", "C", "en_US.UTF-8", false},
      {"", "en_US.UTF-8", "C", true},
      {"C.UTF-8", "C", "C", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleIsUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << "LC_ALL=" << c.lc_all << " LC_CTYPE=" << c.lc_ctype << " LANG=" << c.lang;
  }
}

TEST(LineDrawing, EveryByteHasAPrintableAsciiCharacterAndTheLinesHaveTheirLetters) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const NarrowGlyph narrow = Cp437ToNarrow(static_cast<std::uint8_t>(byte));
    EXPECT_GE(narrow.ascii, 0x20);
    EXPECT_LT(narrow.ascii, 0x7F);
    if (narrow.line_drawing != 0) {
      EXPECT_GT(narrow.line_drawing, 0x20);
      EXPECT_LT(narrow.line_drawing, 0x7F);
    }
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(narrow.ascii, byte);
      EXPECT_EQ(narrow.line_drawing, 0);
    }
    // Every line and corner, single or double, and every shade is drawn.
    if (byte >= 0xB0 && byte <= 0xDA) {
      EXPECT_NE(narrow.line_drawing, 0);
    }
  }
  struct Case {
    std::uint8_t byte;
    char line_drawing;
    char ascii;
  };
  const Case cases[] = {
      {0xC9, 'l', '+'}, {0xBB, 'k', '+'}, {0xC8, 'm', '+'}, {0xBC, 'j', '+'},  // double corners
      {0xDA, 'l', '+'}, {0xBF, 'k', '+'}, {0xC0, 'm', '+'}, {0xD9, 'j', '+'},  // single corners
      {0xCD, 'q', '='}, {0xC4, 'q', '-'}, {0xBA, 'x', '|'}, {0xB3, 'x', '|'}, {0xCC, 't', '+'},
      {0xB9, 'u', '+'}, {0xCB, 'w', '+'}, {0xCA, 'v', '+'}, {0xCE, 'n', '+'}, {0xB0, 'a', ':'},
      {0xB1, 'a', '#'}, {0xB2, 'a', '#'}, {0xDB, '0', '#'}, {0x18, '-', '^'}, {0x19, '.', 'v'},
      {0x1A, '+', '>'}, {0x1B, ',', '<'}, {0x10, '+', '>'}, {0x11, ',', '<'}, {0x1E, '-', '^'},
      {0x1F, '.', 'v'}, {0xF8, 'f', 'o'}, {0xF1, 'g', '+'}, {0x9C, '}', 'L'}, {0x82, 0, 'e'},
      {0x81, 0, 'u'},   {0x8E, 0, 'A'},   {0xA4, 0, 'n'},   {0x00, 0, ' '},   {0xFF, 0, ' '},
      {0x7F, 0, '^'},
  };
  for (const Case& c : cases) {
    const NarrowGlyph narrow = Cp437ToNarrow(c.byte);
    EXPECT_EQ(narrow.line_drawing, c.line_drawing) << int{c.byte};
    EXPECT_EQ(narrow.ascii, c.ascii) << int{c.byte};
  }
}

// A compiled terminfo entry with string capabilities (index -> value).
std::vector<std::uint8_t> EntryWithStrings(
    int magic, const std::vector<std::pair<int, std::string>>& strings) {
  const int width = magic == 01036 ? 4 : 2;
  std::vector<std::uint8_t> bytes;
  auto put16 = [&](int value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  };
  const std::string names = "test|a test entry";
  int count = 0;
  for (const auto& [index, value] : strings) count = std::max(count, index + 1);
  std::vector<int> offsets(static_cast<std::size_t>(count), -1);
  std::string table;
  for (const auto& [index, value] : strings) {
    offsets[static_cast<std::size_t>(index)] = static_cast<int>(table.size());
    table += value;
    table.push_back('\0');
  }
  put16(magic);
  put16(static_cast<int>(names.size() + 1));
  put16(3);   // booleans: an odd count, so the numbers need a pad byte
  put16(15);  // numbers
  put16(count);
  put16(static_cast<int>(table.size()));
  bytes.insert(bytes.end(), names.begin(), names.end());
  bytes.push_back(0);
  bytes.insert(bytes.end(), 3, 1);
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  for (int n = 0; n < 15; ++n) {
    for (int k = 0; k < width; ++k)
      bytes.push_back(static_cast<std::uint8_t>((n == 13 ? 8 : -1) >> (8 * k)));
  }
  for (int offset : offsets) put16(offset);
  bytes.insert(bytes.end(), table.begin(), table.end());
  return bytes;
}

TEST(LineDrawing, TerminfoGivesTheSetItsSwitchesAndItsEnableString) {
  const std::string xterm_pairs = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  for (int magic : {0432, 01036}) {
    SCOPED_TRACE(magic);
    const auto entry = EntryWithStrings(
        magic, {{25, "\x1b(0"}, {38, "\x1b(B"}, {146, xterm_pairs}, {155, "\x1b)0$<2>"}});
    EXPECT_EQ(TerminfoLineDrawing(entry), (LineDrawing{xterm_pairs, "\x1b(0", "\x1b(B", "\x1b)0"}));
  }
  // No acsc and too few strings for enacs: empty, not a failure.
  EXPECT_EQ(TerminfoLineDrawing(EntryWithStrings(0432, {{25, "\x0e"}, {38, "\x0f"}})),
            (LineDrawing{"", "\x0e", "\x0f", ""}));
  EXPECT_EQ(TerminfoLineDrawing(EntryWithStrings(0432, {})), LineDrawing{});
  // Cut inside the string table, and not an entry at all.
  auto cut = EntryWithStrings(0432, {{146, xterm_pairs}});
  cut.resize(cut.size() - 10);
  EXPECT_EQ(TerminfoLineDrawing(cut), std::nullopt);
  EXPECT_EQ(TerminfoLineDrawing(std::vector<std::uint8_t>{'#', '!', 0, 0}), std::nullopt);
}

VideoState BoxVideo() {
  VideoState video;
  video.dac = StandardDacPalette();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) video.Put(column, row, ' ', 0x1F);
  }
  // "╔═╗é↑" on row 1, with a shade after it.
  const std::uint8_t row_one[] = {0xC9, 0xCD, 0xBB, 0x82, 0x18, 0xB1};
  for (int i = 0; i < 6; ++i) video.Put(1 + i, 1, row_one[i], 0x1E);
  video.cursor_start = kCursorHiddenBit;
  return video;
}

const LineDrawing kXtermSet{"``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x1b(0",
                            "\x1b(B", ""};
const LineDrawing kVt100Set{"``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x0e", "\x0f",
                            "\x1b(B\x1b)0"};

TEST(LineDrawing, WithoutUtf8TheRendererSendsAsciiAndTheLineDrawingSetOnly) {
  struct Case {
    const char* name;
    GlyphOutput glyphs;
    std::string row_one;  // what row 1 starts with on the wire
  };
  const Case cases[] = {
      {"xterm's set", {false, kXtermSet}, "\x1b(0lqk\x1b(Be^\x1b(0a"},
      // Neither set has the arrows: ^ is the nearest.
      {"vt100's set",
       {false, kVt100Set},
       "\x0elqk\x0f"
       "e^\x0e"
       "a"},
      {"no set", {false, {}}, "+=+e^#"},
      // A set without a way back out is not used.
      {"no rmacs", {false, {kXtermSet.pairs, "\x1b(0", "", ""}}, "+=+e^#"},
      // Pairs that would draw a control code are left out.
      {"hostile pairs", {false, {"l\x1bq\x07k\x9b", "\x1b(0", "\x1b(B", ""}}, "+=+e^#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRenderer renderer(ColourDepth::kSixteen, c.glyphs);
    std::string out;
    renderer.Render(BoxVideo(), out);
    for (unsigned char byte : out) {
      ASSERT_LT(byte, 0x80) << Visible(out);
    }
    EXPECT_EQ(out.rfind(c.glyphs.line_drawing.enable, 0), 0U) << Visible(out);
    EXPECT_NE(out.find(c.row_one), std::string::npos) << Visible(out);
    // Every frame ends in the ordinary set: a message or the end that follows
    // reads as text.
    if (!c.glyphs.line_drawing.enter.empty() &&
        out.find(c.glyphs.line_drawing.enter) != std::string::npos) {
      EXPECT_GT(out.rfind(c.glyphs.line_drawing.leave), out.rfind(c.glyphs.line_drawing.enter))
          << Visible(out);
    }
    // A frame that changes nothing sends no switch.
    std::string again;
    renderer.Render(BoxVideo(), again);
    EXPECT_EQ(again, "") << Visible(again);
  }
}

TEST(LineDrawing, AChangedCellAloneSwitchesOnlyAsItNeeds) {
  ScreenRenderer renderer(ColourDepth::kSixteen, {false, kXtermSet});
  std::string out;
  VideoState video = BoxVideo();
  renderer.Render(video, out);
  video.Put(10, 5, 0xC4, 0x1F);  // ─
  out.clear();
  renderer.Render(video, out);
  EXPECT_EQ(out, "\x1b[5;10H\x1b(0q\x1b(B") << Visible(out);
  video.Put(10, 5, 'A', 0x1F);
  out.clear();
  renderer.Render(video, out);
  EXPECT_EQ(out, "\x1b[DA") << Visible(out);
}

TEST(LineDrawing, WithUtf8NothingChanges) {
  ScreenRenderer renderer(ColourDepth::kSixteen, {true, kXtermSet});
  std::string out;
  renderer.Render(BoxVideo(), out);
  EXPECT_NE(out.find("\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xc3\xa9\xe2\x86\x91"), std::string::npos)
      << Visible(out);
  EXPECT_EQ(out.find("\x1b(0"), std::string::npos);
}

}  // namespace
}  // namespace platform
