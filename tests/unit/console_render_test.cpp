/*
 * Checks the bytes the screen renderer sends to turn one text-mode screen into the next. A test
 * fills a video state, renders it once so that the renderer knows what the terminal shows, changes
 * the state and renders again; the second output should hold just the difference. Some tests
 * compare exact bytes, others split the output with a strict parser, and the scrolling tests feed
 * it to a small model of a terminal whose glyphs must then match the video memory. The renderer
 * keeps its state between calls, so the order of renders matters throughout.
 */
#include "platform/console_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "support/escaped_bytes.h"

namespace platform {
namespace {

// Applied to both sides of a comparison, so that a failure prints readable escapes instead of
// acting on the developer's own terminal.
std::string Visible(const std::string& bytes) { return test_support::EscapedBytes(bytes); }

// The common starting point: spaces in light grey on black with the cursor hidden, so that a
// change that does not touch the cursor brings no cursor sequences into the output.
VideoState BlankVideo() {
  VideoState video;
  // The expected strings hold the RGB values of this palette, such as 170;170;170 for light grey.
  video.dac = StandardDacPalette();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) video.Put(column, row, ' ', 0x07);
  }
  video.cursor_start = kCursorHiddenBit;
  video.cursor_end = 0;
  return video;
}

// The result depends on what this renderer sent before: the first call gives a full screen, a
// later one the changes.
std::string RenderOnce(ScreenRenderer& renderer, const VideoState& video) {
  std::string out;
  renderer.Render(video, out);
  return out;
}

// Counts matches that do not overlap. The needle must not be empty, or the search would never move
// on.
int CountOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// What a terminal would make of the renderer's output: the escape sequences
// (which must all be CSI sequences with a final byte the renderer uses) and
// the code points of the text between them.
struct Parsed {
  std::vector<std::string> sequences;
  std::u32string text;
  // Empty as long as the bytes are acceptable; parsing stops at the first problem, and what was
  // collected up to there stays.
  std::string problem;
};

// Walks the bytes once and takes either a whole escape sequence or a whole UTF-8 character at each
// step. It is strict on purpose: a sequence the renderer is not known to use counts as a problem,
// so a new one has to be added here and in GlyphTerminal.
Parsed Parse(const std::string& bytes) {
  Parsed parsed;
  for (std::size_t i = 0; i < bytes.size() && parsed.problem.empty();) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0x1B) {
      std::size_t end = i + 1;
      // ESC D and ESC M, index and reverse index, are two bytes long and have no parameters.
      if (end < bytes.size() && (bytes[end] == 'D' || bytes[end] == 'M')) {
        parsed.sequences.push_back(bytes.substr(i, 2));
        i = end + 1;
        continue;
      }
      if (end >= bytes.size() || bytes[end] != '[') {
        parsed.problem = "ESC not starting a CSI at " + std::to_string(i);
        break;
      }
      ++end;
      // The space is among the parameter characters because the cursor shape sequence has one
      // before its final q.
      while (end < bytes.size() &&
             std::string_view("0123456789;?<> ").find(bytes[end]) != std::string_view::npos) {
        ++end;
      }
      if (end >= bytes.size() ||
          std::string_view("HmqlhJrsABCD").find(bytes[end]) == std::string_view::npos) {
        parsed.problem = "unexpected sequence at " + std::to_string(i);
        break;
      }
      parsed.sequences.push_back(bytes.substr(i, end + 1 - i));
      i = end + 1;
      continue;
    }
    // One UTF-8 character; a byte such as 9Bh may only appear inside one, as a
    // continuation byte, never where a terminal would read it as C1 CSI.
    int length = byte < 0x80             ? 1
                 : (byte & 0xE0) == 0xC0 ? 2
                 : (byte & 0xF0) == 0xE0 ? 3
                 : (byte & 0xF8) == 0xF0 ? 4
                                         : 0;
    // Length 0 means a byte that cannot begin a character, such as a stray continuation byte. The
    // second test catches a character cut off at the end.
    if (length == 0 || i + length > bytes.size()) {
      parsed.problem = "bad UTF-8 lead byte at " + std::to_string(i);
      break;
    }
    // The mask keeps the payload bits of the lead byte, 0Fh for three bytes. E2 96 88 gives 2,
    // then 96h, then 2588h, the full block.
    char32_t code_point = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      auto continuation = static_cast<unsigned char>(bytes[i + k]);
      if ((continuation & 0xC0) != 0x80) parsed.problem = "bad UTF-8 continuation";
      code_point = code_point << 6 | (continuation & 0x3F);
    }
    // Refuses both control ranges, below 20h and from 7Fh to 9Fh, even where they are properly
    // encoded.
    if (code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0)) {
      parsed.problem = "control code point at " + std::to_string(i);
    }
    parsed.text.push_back(code_point);
    i += length;
  }
  return parsed;
}

struct ChangeCase {
  const char* name;
  // Applied after a first render, so the expected bytes describe the step from a blank screen to
  // this one.
  std::function<void(VideoState&)> change;
  std::string expected;
};

// Compares exact bytes, so it fixes which of several equivalent ways the renderer takes. Put
// counts column before row, while the cursor sequence has the row first: cell (5, 3) is reached
// with 3;5.
TEST(ScreenRenderer, SendsOnlyWhatChanged) {
  const std::vector<ChangeCase> cases = {
      {"nothing changed", [](VideoState&) {}, ""},
      {"one cell: one CUP, one SGR, one glyph",
       [](VideoState& video) { video.Put(5, 3, 'A', 0x1E); },
       "\x1b[3;5H\x1b[38;2;255;255;85;48;2;0;0;170mA"},
      {"a run on a row goes out together",
       [](VideoState& video) {
         // Attribute 1Eh is yellow, 255;255;85, on blue, 0;0;170. The second cell needs neither a
         // move nor a colour.
         video.Put(5, 3, 'A', 0x1E);
         video.Put(6, 3, 'B', 0x1E);
       },
       "\x1b[3;5H\x1b[38;2;255;255;85;48;2;0;0;170mAB"},
      {"a short gap of the same colours is sent, not jumped",
       [](VideoState& video) {
         // Two blanks lie between the letters; sending them takes two bytes, and a jump over them
         // would take four.
         video.Put(5, 3, 'A', 0x07);
         video.Put(8, 3, 'B', 0x07);
       },
       "\x1b[3;5HA  B"},
      {"a long gap is jumped with a cursor move",
       [](VideoState& video) {
         // After A the cursor is in column 6, so column 20 is 14 to the right.
         video.Put(5, 3, 'A', 0x07);
         video.Put(20, 3, 'B', 0x07);
       },
       "\x1b[3;5HA\x1b[14CB"},
      {"a move along a column is told by its distance",
       [](VideoState& video) {
         // Writing A has already moved the cursor to column 6, so just the 17 rows from 3 to 20
         // remain.
         video.Put(5, 3, 'A', 0x07);
         video.Put(6, 20, 'B', 0x07);
       },
       "\x1b[3;5HA\x1b[17BB"},
      {"only the colour changes", [](VideoState& video) { video.Put(1, 1, ' ', 0x70); },
       "\x1b[1;1H\x1b[38;2;0;0;0;48;2;170;170;170m "},
      {"the last cell of the screen", [](VideoState& video) { video.Put(80, 25, 0xDB, 0x07); },
       "\x1b[25;80H\xe2\x96\x88"},
      {"same glyph through 00h and 20h is no change",
       [](VideoState& video) { video.Put(1, 2, 0x00, 0x07); }, ""},
      {"an unused palette entry changes nothing",
       [](VideoState& video) {
         // No attribute in use leads to entry 40, so the colours on the screen stay the same.
         video.dac[40] = DacEntry{63, 0, 0};
       },
       ""},
      {"blink switch without bit 7 cells changes nothing",
       [](VideoState& video) { video.blink = !video.blink; }, ""},
      {"underline cursor shown",
       [](VideoState& video) {
         // Cursor positions count from 0 and the sequence from 1, so column 10 and row 5 become
         // 6;11.
         video.cursor_column = 10;
         video.cursor_row = 5;
         video.cursor_start = 6;
         video.cursor_end = 7;
       },
       "\x1b[6;11H\x1b[3 q\x1b[?25h"},
      {"block cursor shown",
       [](VideoState& video) {
         video.cursor_start = 0;
         video.cursor_end = 7;
       },
       "\x1b[1;1H\x1b[1 q\x1b[?25h"},
      {"a cell drawn under the shown cursor puts it back",
       [](VideoState& video) {
         // The cursor belongs in the first cell, but drawing X leaves it one to the right, hence
         // the single step back before it is shown.
         video.cursor_start = 6;
         video.cursor_end = 7;
         video.Put(1, 1, 'X', 0x07);
       },
       "\x1b[1;1HX\x1b[D\x1b[3 q\x1b[?25h"},
      {"cursor off the screen is hidden like bit 5",
       [](VideoState& video) {
         video.cursor_start = 6;
         // Row 25 counted from 0 is below the last row, so the cursor stays hidden as it was and
         // nothing is sent.
         video.cursor_row = 25;
       },
       ""},
  };
  for (const ChangeCase& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // None of the changes uses attribute bit 7, so the output must be the same with either meaning
    // of that bit.
    for (bool blink : {true, false}) {
      VideoState video = BlankVideo();
      video.blink = blink;
      ScreenRenderer renderer(ColourDepth::kDirect);
      // The output is dropped; this render just tells the renderer what the terminal shows.
      RenderOnce(renderer, video);
      test_case.change(video);
      std::string out = RenderOnce(renderer, video);
      EXPECT_EQ(Visible(out), Visible(test_case.expected)) << "blink " << blink;
      EXPECT_EQ(RenderOnce(renderer, video), "") << "a second render must send nothing";
    }
  }
}

// Attribute 9Ch shows both meanings of bit 7. With blink off the background is bright blue, 104 in
// sixteen colours; with blink on it is plain blue, 44, and the blink code 5 is added. The text is
// light red, 91, in both.
TEST(ScreenRenderer, ColoursInSixteenColoursAndBlink) {
  struct ColourCase {
    std::uint8_t attribute;
    bool blink;
    ColourDepth depth;
    std::string sgr;
  };
  // BIOS colour 1 is blue and 4 red; ANSI colour 1 is red and 4 blue.
  const std::vector<ColourCase> cases = {
      {0x14, false, ColourDepth::kSixteen, "\x1b[0;31;44m"},
      {0x41, false, ColourDepth::kSixteen, "\x1b[0;34;41m"},
      {0x3E, false, ColourDepth::kSixteen, "\x1b[0;93;46m"},
      {0x9C, false, ColourDepth::kSixteen, "\x1b[0;91;104m"},
      {0x9C, true, ColourDepth::kSixteen, "\x1b[0;5;91;44m"},
      {0xF0, false, ColourDepth::kSixteen, "\x1b[0;30;107m"},
      {0x06, false, ColourDepth::kSixteen, "\x1b[0;33;40m"},
      {0x9C, false, ColourDepth::kDirect, "\x1b[0;38;2;255;85;85;48;2;85;85;255m"},
      {0x9C, true, ColourDepth::kDirect, "\x1b[0;5;38;2;255;85;85;48;2;0;0;170m"},
      {0x06, false, ColourDepth::kDirect, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
      // 256 colours: the fixed cube and greys, never the terminal's own
      // first sixteen (brown stays brown, not the terminal's yellow).
      {0x06, false, ColourDepth::k256, "\x1b[0;38;5;130;48;5;16m"},
      {0x9C, false, ColourDepth::k256, "\x1b[0;38;5;203;48;5;63m"},
      {0x87, false, ColourDepth::k256, "\x1b[0;38;5;248;48;5;240m"},
      {0xF0, false, ColourDepth::k256, "\x1b[0;38;5;16;48;5;231m"},
  };
  for (const ColourCase& test_case : cases) {
    SCOPED_TRACE(testing::Message()
                 << "attribute " << int{test_case.attribute} << " blink " << test_case.blink
                 << " depth " << static_cast<int>(test_case.depth));
    VideoState video = BlankVideo();
    video.blink = test_case.blink;
    for (int column = 1; column <= kScreenColumns; ++column) {
      // The whole screen has one attribute, so one colour sequence has to do for all cells.
      for (int row = 1; row <= kScreenRows; ++row) video.Put(column, row, 'x', test_case.attribute);
    }
    ScreenRenderer renderer(test_case.depth);
    std::string out = RenderOnce(renderer, video);
    // What comes before the first x is the move to the top left and the colour, since x is in no
    // escape sequence.
    EXPECT_EQ(Visible(out.substr(0, out.find('x'))), Visible("\x1b[1;1H" + test_case.sgr));
    // The cells hold no m, so each one found ends a colour sequence.
    EXPECT_EQ(CountOf(out, "m"), 1) << "one colour for the whole screen";
  }
}

TEST(ScreenRenderer, PaletteAndBlinkChangesRepaintTheCellsTheyAffect) {
  VideoState video = BlankVideo();
  video.blink = false;
  // With blink off, 9Fh is white on bright blue. This cell uses neither colour 7 nor 0, so the
  // fade below leaves it alone.
  video.Put(40, 12, 'B', 0x9F);
  ScreenRenderer renderer(ColourDepth::kDirect);
  RenderOnce(renderer, video);

  // Light grey on black is every cell but one: a fade step changes them all.
  video.dac[7] = DacEntry{41, 41, 41};
  video.dac[0] = DacEntry{1, 1, 1};
  std::string faded = RenderOnce(renderer, video);
  Parsed parsed = Parse(faded);
  ASSERT_EQ(parsed.problem, "");
  // 2000 cells less the one in other colours.
  EXPECT_EQ(parsed.text.size(), 1999U);
  // Palette values run to 63, so 41 becomes 41 * 255 / 63 = 165, rounded down. One colour sequence
  // serves all the cells, though the row with the other cell is interrupted.
  EXPECT_EQ(CountOf(faded, "38;2;165;165;165"), 1);

  // Blink on: the bit 7 cell now blinks on a dark background, nothing else moves.
  video.blink = true;
  std::string blinking = RenderOnce(renderer, video);
  EXPECT_EQ(Visible(blinking), Visible("\x1b[12;40H\x1b[5;38;2;255;255;255;48;2;0;0;170mB"));
  video.blink = false;
  // The cursor still stands right behind B, so one step back is enough. Code 25 ends the blinking,
  // and the text colour, being unchanged, is not sent again.
  EXPECT_EQ(Visible(RenderOnce(renderer, video)), Visible("\x1b[D\x1b[25;48;2;85;85;255mB"));

  // The attribute map is part of the colour too.
  video.attribute_to_dac[7] = 63;
  // The palette itself stays as it is; sending attribute colour 7 to another entry recolours the
  // same 1999 cells.
  EXPECT_EQ(Parse(RenderOnce(renderer, video)).text.size(), 1999U);
}

TEST(ScreenRenderer, EveryByteOfVideoMemoryIsAGlyphNeverAControl) {
  VideoState video = BlankVideo();
  for (int byte = 0; byte < 256; ++byte) {
    // A cell is two bytes, the character and then its attribute. Using the same value for both
    // makes the colours change along the way as well.
    video.memory[byte * 2] = static_cast<std::uint8_t>(byte);
    video.memory[byte * 2 + 1] = static_cast<std::uint8_t>(byte);
  }
  ScreenRenderer renderer(ColourDepth::kSixteen);
  std::string out = RenderOnce(renderer, video);
  EXPECT_EQ(out.find('\a'), std::string::npos);
  Parsed parsed = Parse(out);
  ASSERT_EQ(parsed.problem, "") << Visible(out.substr(0, 400));
  ASSERT_EQ(parsed.text.size(), 2000U);
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(testing::Message() << "byte " << byte);
    // A code without a glyph maps to 0 and has to appear as a space.
    EXPECT_EQ(parsed.text[byte], Cp437ToUnicode(static_cast<std::uint8_t>(byte)) == 0
                                     ? U' '
                                     : Cp437ToUnicode(static_cast<std::uint8_t>(byte)));
  }
  // Fixed values next to the table lookup, so that an error in the table cannot hide. These are
  // ESC, the byte of C1 CSI, BEL and NUL.
  EXPECT_EQ(parsed.text[0x1B], U'\u2190');
  EXPECT_EQ(parsed.text[0x9B], U'\u00A2');
  EXPECT_EQ(parsed.text[0x07], U'\u2022');
  EXPECT_EQ(parsed.text[0x00], U' ');
}

// A screen like the file browser's: banner, a framed list, key bar and hint.
VideoState BrowserScreen() {
  VideoState video = BlankVideo();
  video.blink = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) video.Put(column, row, ' ', 0x1F);
  }
  const std::uint8_t shades[] = {0xB0, 0xB1, 0xB2, 0xDB};
  for (int row = 1; row <= 3; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      bool shade = column <= 11 || column > 69;
      // The shaded cells at both ends take just the low half of this, which puts them on black;
      // the cells between use it whole.
      std::uint8_t attribute = row == 2 ? 0x74 : 0x71;
      // Columns divisible by seven hold a letter and the others a double line, so the banner is
      // not one uniform run.
      video.Put(column, row, shade ? shades[column % 4] : (column % 7 ? 0xCD : 'V'),
                shade ? static_cast<std::uint8_t>(attribute & 0x0F) : attribute);
    }
  }
  for (int row = 5; row <= 21; ++row) {
    for (int column = 6; column <= 75; ++column) {
      bool edge = row == 5 || row == 21 || column == 6 || column == 75;
      video.Put(column, row, edge ? (row == 5 || row == 21 ? 0xCD : 0xBA) : ' ',
                edge ? 0x7E : 0x70);
    }
  }
  // Three columns, 22 apart, with fifteen rows each. The last entry, 44, lands in column 52 and
  // row 20, right above the bottom edge of the frame.
  for (int entry = 0; entry < 45; ++entry) {
    int column = 8 + (entry % 3) * 22;
    int row = 6 + entry / 3;
    char name[16];
    std::snprintf(name, sizeof name, "RADIO%03d", entry);
    for (int k = 0; name[k]; ++k) video.Put(column + k, row, name[k], 0x70);
  }
  // FDh is the superscript two of code page 437. The space behind it ends the hex escape, which
  // would otherwise take in further hex digits.
  const char* key_bar = " F1 Help  F4 Edit E\xFD  F5 Radio Info  F6 Flash Info  Esc Exit";
  // Runs to the last column, so the bar's colour covers the row beyond its text.
  for (int column = 1; column <= kScreenColumns; ++column) {
    char character =
        column <= static_cast<int>(std::string(key_bar).size()) ? key_bar[column - 1] : ' ';
    video.Put(column, 24, static_cast<std::uint8_t>(character), 0x70);
  }
  const char* hint = "Choose the Flex-file you want to store in radio and press Enter.";
  for (int k = 0; hint[k]; ++k) video.Put(1 + k, 25, static_cast<std::uint8_t>(hint[k]), 0x1F);
  return video;
}

// Recolours nine cells and keeps their characters.
void Highlight(VideoState& video, int column, int row, std::uint8_t attribute) {
  for (int k = 0; k < 9; ++k) {
    video.Put(column + k, row, video.CharAt(column + k, row), attribute);
  }
}

TEST(ScreenRenderer, MovingAHighlightCostsAFractionOfARedraw) {
  for (ColourDepth depth : {ColourDepth::kDirect, ColourDepth::kSixteen}) {
    SCOPED_TRACE(testing::Message() << "depth " << static_cast<int>(depth));
    VideoState video = BrowserScreen();
    Highlight(video, 8, 6, 0x1F);
    ScreenRenderer renderer(depth);
    RenderOnce(renderer, video);

    // The old entry returns to normal and the new one lights up: two times nine cells, the 18
    // glyphs expected below.
    Highlight(video, 8, 6, 0x70);
    Highlight(video, 30, 6, 0x1F);
    std::string move = RenderOnce(renderer, video);
    ASSERT_EQ(Parse(move).problem, "");
    EXPECT_EQ(Parse(move).text.size(), 18U);

    // Makes the same renderer send everything again, so both sizes come from the same screen and
    // colour depth.
    renderer.Invalidate();
    std::string redraw = RenderOnce(renderer, video);
    EXPECT_EQ(Parse(redraw).text.size(), 2000U);
    double ratio = static_cast<double>(move.size()) / static_cast<double>(redraw.size());
    std::printf("[ measure ] %s colour: highlight move %zu bytes, full redraw %zu bytes "
                "(%.1f%%)\n",
                depth == ColourDepth::kDirect ? "direct" : "16", move.size(), redraw.size(),
                ratio * 100.0);
    // The move may take at most a twentieth of the bytes of a redraw.
    EXPECT_LT(ratio, 0.05);
  }
}

// The glyphs a terminal shows after the renderer's output: cursor moves,
// scroll regions, left and right margins (mode 69 and DECSLRM) and (reverse)
// index, with the pending wrap after the last column or the right margin, as
// xterm and libvterm do them; colours are left to the other tests. What a
// scroll exposes shows '?', or blanks for a terminal that erases with the
// colours set.
class GlyphTerminal {
 public:
  // Starts with blank glyphs, full margins and the cursor at the top left. The flag selects what a
  // scroll leaves behind and has to agree with what the renderer was told.
  explicit GlyphTerminal(bool erases_to_blanks = false) : erases_to_blanks_(erases_to_blanks) {
    glyphs_.fill(U' ');
  }

  // Parses everything first, so the walk below can rely on complete sequences and characters. It
  // then goes through the bytes again in order, because moves and glyphs must take effect in turn.
  // A failed ASSERT leaves just this function, so callers that must stop have to check for it.
  void Feed(const std::string& bytes) {
    const Parsed parsed = Parse(bytes);
    ASSERT_EQ(parsed.problem, "") << Visible(bytes.substr(0, 400));
    std::size_t text = 0;
    for (std::size_t i = 0; i < bytes.size();) {
      if (bytes[i] == 0x1B) {
        std::size_t end = i + 1;
        if (bytes[end] == 'D' || bytes[end] == 'M') {
          Index(bytes[end] == 'D' ? 1 : -1);
          i = end + 1;
          continue;
        }
        ++end;
        while (std::string_view("HmqlhJrsABCD").find(bytes[end]) == std::string_view::npos) ++end;
        Sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
        continue;
      }
      const auto byte = static_cast<unsigned char>(bytes[i]);
      i += byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
      // The characters were decoded by Parse in the same order, so one running index keeps both
      // walks in step.
      Print(parsed.text[text++]);
    }
  }
  char32_t At(int column, int row) const {
    return glyphs_[(row - 1) * kScreenColumns + column - 1];
  }
  // Left and right margins count just while their mode is on; with the mode off they have no
  // effect.
  bool MarginsReset() const {
    return top_ == 1 && bottom_ == kScreenRows &&
           (!side_mode_ || (left_ == 1 && right_ == kScreenColumns));
  }
  bool SideMode() const { return side_mode_; }

 private:
  void Sequence(const std::string& parameters, char final_byte) {
    if (!parameters.empty() && parameters[0] == '?') {
      // Switching mode 69 either way puts the side margins back to the full width. Other private
      // modes, such as showing the cursor, do not affect the glyphs.
      if (parameters == "?69") {
        side_mode_ = final_byte == 'h';
        left_ = 1;
        right_ = kScreenColumns;
      }
      return;
    }
    std::vector<int> numbers;
    std::size_t at = 0;
    // Splits at the semicolons: "3;5" gives 3 and 5. An empty string gives no numbers, so that the
    // defaults below apply.
    while (at <= parameters.size() && !parameters.empty()) {
      const std::size_t semicolon = std::min(parameters.find(';', at), parameters.size());
      numbers.push_back(std::atoi(parameters.substr(at, semicolon - at).c_str()));
      at = semicolon + 1;
    }
    // A relative move without a number, or with 0, goes one step.
    const int count = numbers.empty() || numbers[0] == 0 ? 1 : numbers[0];
    // Taken before the move, since what limits it is where the cursor starts.
    const bool inside_columns = column_ >= left_ && column_ <= right_;
    const bool inside_rows = row_ >= top_ && row_ <= bottom_;
    switch (final_byte) {
      case 'H':
        row_ = numbers.size() > 0 ? numbers[0] : 1;
        column_ = numbers.size() > 1 ? numbers[1] : 1;
        break;
      case 'r':
        top_ = numbers.size() > 0 ? numbers[0] : 1;
        bottom_ = numbers.size() > 1 ? numbers[1] : kScreenRows;
        // Setting margins sends the cursor home, so the renderer has to position it again
        // afterwards.
        row_ = column_ = 1;
        break;
      case 's':
        // Without mode 69 the same final byte means saving the cursor, so the margins would not be
        // set.
        ASSERT_TRUE(side_mode_) << "DECSLRM without mode 69";
        left_ = numbers.size() > 0 ? numbers[0] : 1;
        right_ = numbers.size() > 1 ? numbers[1] : kScreenColumns;
        row_ = column_ = 1;
        break;
      // Margins stop a relative move that starts inside them.
      case 'A': row_ = std::max(row_ - count, inside_rows ? top_ : 1); break;
      case 'B': row_ = std::min(row_ + count, inside_rows ? bottom_ : kScreenRows); break;
      case 'C':
        column_ = std::min(column_ + count, inside_columns ? right_ : kScreenColumns);
        break;
      case 'D': column_ = std::max(column_ - count, inside_columns ? left_ : 1); break;
      // Colours and cursor shape leave the position alone, and a pending wrap stays pending.
      default: return;
    }
    // Any move or change of margins cancels a wrap that was waiting.
    wrap_pending_ = false;
  }
  // Moves the cursor one row, or scrolls the area within the margins when the cursor is on the
  // margin in that direction. With a margin at 20, index in row 19 goes to 20, and in row 20 moves
  // the text up.
  void Index(int direction) {
    wrap_pending_ = false;
    const bool inside = column_ >= left_ && column_ <= right_;
    if (direction > 0 && row_ == bottom_) {
      // On the margin row but outside the side margins, neither the text nor the cursor moves.
      if (!inside) return;
      // Goes from the top down, so that a row is copied before it is overwritten; the reverse
      // direction below goes from the bottom up.
      for (int row = top_; row < bottom_; ++row) {
        std::copy(Cell(left_, row + 1), Cell(right_, row + 1) + 1, Cell(left_, row));
      }
      std::fill(Cell(left_, bottom_), Cell(right_, bottom_) + 1, Exposed());
    } else if (direction < 0 && row_ == top_) {
      if (!inside) return;
      for (int row = bottom_; row > top_; --row) {
        std::copy(Cell(left_, row - 1), Cell(right_, row - 1) + 1, Cell(left_, row));
      }
      std::fill(Cell(left_, top_), Cell(right_, top_) + 1, Exposed());
    } else {
      // Away from the margin this is a plain move that stops at the edge of the screen.
      row_ = std::clamp(row_ + direction, 1, kScreenRows);
    }
  }
  void Print(char32_t glyph) {
    // A cursor beyond the right margin is not held by it and can write up to the last column.
    const int right = column_ <= right_ ? right_ : kScreenColumns;
    // A glyph in the last column leaves the cursor there, and just the next glyph wraps. That is
    // why filling the bottom right cell does not scroll the screen.
    if (wrap_pending_) {
      column_ = column_ <= right_ ? left_ : 1;
      Index(1);
    }
    *Cell(column_, row_) = glyph;
    if (column_ == right) {
      wrap_pending_ = true;
    } else {
      ++column_;
    }
  }
  // No screen in these tests contains '?', so an exposed cell that the renderer wrongly takes for
  // blank shows up as a mismatch.
  char32_t Exposed() const { return erases_to_blanks_ ? U' ' : U'?'; }
  // Rows and columns count from 1. Callers add 1 to the right-hand cell to get the end of a copy
  // or fill.
  char32_t* Cell(int column, int row) {
    return glyphs_.data() + (row - 1) * kScreenColumns + column - 1;
  }

  std::array<char32_t, kScreenColumns * kScreenRows> glyphs_{};
  bool erases_to_blanks_;
  int row_ = 1, column_ = 1, top_ = 1, bottom_ = kScreenRows, left_ = 1, right_ = kScreenColumns;
  bool side_mode_ = false;
  // Set when a glyph was written in the last allowed column and the wrap has not happened yet.
  bool wrap_pending_ = false;
};

// Compares glyphs without colours and stops at the first cell that differs.
void ExpectShows(const GlyphTerminal& terminal, const VideoState& video) {
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const char32_t wanted = Cp437ToUnicode(video.CharAt(column, row));
      ASSERT_EQ(terminal.At(column, row), wanted == 0 ? U' ' : wanted)
          << "column " << column << " row " << row;
    }
  }
}

// A framed window, rows top..bottom and columns left..right inside the frame,
// scrolled up by one row as text output scrolls it.
void ScrollWindow(VideoState& video, int left, int top, int right, int bottom, int lines) {
  for (int step = 0; step < lines; ++step) {
    // From the top down, so that the row below is still unchanged when it is copied.
    for (int row = top; row < bottom; ++row) {
      for (int column = left; column <= right; ++column) {
        video.Put(column, row, video.CharAt(column, row + 1), video.AttrAt(column, row + 1));
      }
    }
    for (int column = left; column <= right; ++column) video.Put(column, bottom, ' ', 0x74);
  }
}

// Does not wrap or clip, so the text has to fit on its row.
void WriteText(VideoState& video, int column, int row, const std::string& text,
               std::uint8_t attribute) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    video.Put(column + static_cast<int>(k), row, static_cast<std::uint8_t>(text[k]), attribute);
  }
}

// The terminal's box from column 2 to 79, rows 7 to 21, on the browser's
// screen, with the shade right of it.
VideoState TerminalBoxScreen() {
  VideoState video = BrowserScreen();
  for (int row = 7; row <= 21; ++row) {
    for (int column = 2; column <= 79; ++column) {
      const bool edge = row == 7 || row == 21 || column == 2 || column == 79;
      video.Put(column, row, edge ? (row == 7 || row == 21 ? 0xCD : 0xBA) : ' ',
                edge ? 0x7E : 0x74);
    }
    // The shade begins one row below the top of the box and recolours what is already there.
    if (row > 7) video.Put(80, row, video.CharAt(80, row), 0x08);
  }
  return video;
}

// Text as the box sends it: lines that differ from one another.
std::string BoxLine(int line) {
  static const std::string kWords[] = {"ROUTE ", "flash ",  "Radio ", "12 ",
                                       "ok> ",   "EEPROM ", "ab "};
  std::string text;
  // Line number and word number choose the words together, so neighbouring lines begin and
  // continue differently. The longest word has 7 characters, so a line has 60 to 66 and fits the
  // 76 columns of the window.
  for (int word = 0; text.size() < 60; ++word)
    text += kWords[(line * 3 + word * (line % 5 + 1)) % 7];
  return text;
}

struct TerminalKind {
  const char* name;
  // Says whether the terminal can scroll part of a row's width; without it, a scroll takes the
  // frame along and the renderer has to repair it.
  bool side_margins;
  // Says whether rows exposed by a scroll are blank in the current colours; without it they have
  // to be written in full.
  bool erases_with_colours;
};
constexpr TerminalKind kTerminalKinds[] = {
    {"whole rows only", false, false},
    {"whole rows, erasing with the colours", false, true},
    {"left and right margins", true, false},
    {"left and right margins, erasing with the colours", true, true},
};

// Takes one renderer and one model terminal through a sequence of screens, with both set to the
// same abilities. The content is checked after each render, then the cost, since a scroll that
// saves bytes but leaves wrong cells would be worthless.
TEST(ScreenRenderer, RowsThatMovedAreScrolledByTheTerminal) {
  for (const TerminalKind& kind : kTerminalKinds) {
    for (ColourDepth depth : {ColourDepth::kDirect, ColourDepth::kSixteen}) {
      SCOPED_TRACE(testing::Message() << kind.name << ", depth " << static_cast<int>(depth));
      VideoState video = TerminalBoxScreen();
      ScreenRenderer renderer(depth);
      renderer.SetSideMargins(kind.side_margins);
      renderer.SetErasesWithColours(kind.erases_with_colours);
      GlyphTerminal terminal(kind.erases_with_colours);
      terminal.Feed(RenderOnce(renderer, video));
      ExpectShows(terminal, video);

      // Each line scrolls the text up; from the fourteenth on every row of
      // the window holds text.
      std::string later;
      for (int line = 0; line < 40; ++line) {
        // The window's inside, columns 3 to 78 and rows 8 to 20, is 76 cells wide and 13 rows
        // high.
        ScrollWindow(video, 3, 8, 78, 20, 1);
        WriteText(video, 3, 20, BoxLine(line), 0x74);
        const std::string out = RenderOnce(renderer, video);
        terminal.Feed(out);
        ExpectShows(terminal, video);
        // At most two rows' worth of glyphs, far less than the window's 13 rows.
        EXPECT_LT(Parse(out).text.size(), 2U * kScreenColumns) << Visible(out);
        // In the earlier rounds some rows are still blank, so the renderer is not held to a scroll
        // there. The search text below is written in two pieces because the hex escape would take
        // the D as one of its digits.
        if (line >= 13) {
          // The terminal moved the window: one row of it is new.
          EXPECT_EQ(CountOf(out, "\x1b"
                                 "D"),
                    1)
              << line << Visible(out);
          later += out;
          if (kind.side_margins) {
            // Inside the frame only: the frame and the shade stay.
            EXPECT_EQ(Parse(out).text.find(U'\u2551'), std::u32string::npos) << Visible(out);
            // One new row of the window, 76 cells, is the most that may be written.
            EXPECT_LE(Parse(out).text.size(), 76U) << Visible(out);
          }
        }
      }
      // The margins, once set, stay while the text scrolls within them.
      EXPECT_LE(CountOf(later, "r"), 1) << Visible(later);
      if (kind.side_margins && kind.erases_with_colours) {
        // A line costs its text, an index and two cursor moves.
        EXPECT_LE(later.size(), 26U * (BoxLine(0).size() + 24)) << Visible(later);
      }
      // The window closes: the screen under it comes back, and the margins
      // go with the window.
      const VideoState window = video;
      video = BrowserScreen();
      const std::string closed = RenderOnce(renderer, video);
      terminal.Feed(closed);
      ExpectShows(terminal, video);
      // Margins left behind would confine later scrolls, and with mode 69 still on they would also
      // limit the writing.
      EXPECT_TRUE(terminal.MarginsReset()) << Visible(closed);
      EXPECT_FALSE(terminal.SideMode());

      // Open again: three lines at once, a whole-width window scrolled down,
      // and a screen with nothing moved.
      video = window;
      terminal.Feed(RenderOnce(renderer, video));
      // Three rows at once. Just rows 18 and 20 get text, so the blank row 19 between them has to
      // be right as well.
      ScrollWindow(video, 3, 8, 78, 20, 3);
      WriteText(video, 3, 18, "three", 0x74);
      WriteText(video, 3, 20, "lines", 0x74);
      terminal.Feed(RenderOnce(renderer, video));
      ExpectShows(terminal, video);
      // From the bottom up, so that the row above is still unchanged when it is copied. Rows 2 to
      // 23 take the content of 1 to 22.
      for (int row = 23; row > 1; --row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
          video.Put(column, row, video.CharAt(column, row - 1), video.AttrAt(column, row - 1));
        }
      }
      WriteText(video, 1, 1, "a new first row", 0x1F);
      const std::string down = RenderOnce(renderer, video);
      terminal.Feed(down);
      ExpectShows(terminal, video);
      // Text moving down by one row needs one reverse index.
      EXPECT_EQ(CountOf(down, "\x1bM"), 1) << Visible(down);
      EXPECT_EQ(RenderOnce(renderer, video), "");
    }
  }
}

// A flood of numbered lines as the box sends them, in pieces of `piece`
// bytes with a render after each, into the terminal's box: every render
// shows the window right; the bytes sent for the whole flood.
std::size_t RenderFlood(ScreenRenderer& renderer, GlyphTerminal& terminal, VideoState& video,
                        std::size_t piece, std::size_t& flood_size) {
  std::string flood;
  for (int line = 0; line < 60; ++line) {
    // Five digits, a space and the end mark take 7 of the 8 bytes.
    char number[8];
    std::snprintf(number, sizeof number, "%05d ", line);
    flood +=
        std::string(number) + "The quick brown fox jumps over the lazy dog 0123456789 ABCDEF\r\n";
  }
  // Each line is 69 bytes, so the flood has 60 * 69 = 4140.
  flood_size = flood.size();
  // Kept outside the loop because a piece can end in the middle of a line, and the next one goes
  // on from there.
  int column = 3;
  std::size_t sent = 0;
  for (std::size_t at = 0; at < flood.size(); at += piece) {
    for (const char character : flood.substr(at, piece)) {
      if (character == '\r') {
        column = 3;
      } else if (character == '\n') {
        // The line end scrolls at once, so the bottom row of the window is empty until the next
        // text arrives.
        ScrollWindow(video, 3, 8, 78, 20, 1);
      } else {
        video.Put(column++, 20, static_cast<std::uint8_t>(character), 0x74);
      }
    }
    // The cursor counts from 0 and stands where the next character will go, in row 20 of the
    // screen.
    video.cursor_column = column - 1;
    video.cursor_row = 19;
    const std::string out = RenderOnce(renderer, video);
    sent += out.size();
    terminal.Feed(out);
    ExpectShows(terminal, video);
    // A failed ASSERT in the helpers returns just from them, so the flood is stopped here instead
    // of reporting the same error for each piece.
    if (testing::Test::HasFatalFailure()) return sent;
  }
  return sent;
}

TEST(ScreenRenderer, AFloodOfTextCostsLittleMoreThanTheText) {
  struct Case {
    TerminalKind kind;
    // The more the terminal can do, the lower the bound: without side margins the frame has to be
    // repaired after scrolls.
    double bound;  // bytes sent for each byte of the flood, in 64-byte pieces
  };
  const Case cases[] = {
      {kTerminalKinds[0], 2.5},
      {kTerminalKinds[1], 2.5},
      {kTerminalKinds[2], 1.5},
      {kTerminalKinds[3], 1.25},
  };
  for (const Case& test_case : cases) {
    // With one byte per piece, each character is rendered by itself. That tests the content
    // hardest, but its cost is just printed and not bounded.
    for (std::size_t piece : {std::size_t{1}, std::size_t{64}}) {
      SCOPED_TRACE(testing::Message() << test_case.kind.name << ", pieces of " << piece);
      VideoState video = TerminalBoxScreen();
      // A visible cursor, so that moving it is part of the measured cost.
      video.cursor_start = 6;
      video.cursor_end = 7;
      ScreenRenderer renderer(ColourDepth::kDirect);
      renderer.SetSideMargins(test_case.kind.side_margins);
      renderer.SetErasesWithColours(test_case.kind.erases_with_colours);
      GlyphTerminal terminal(test_case.kind.erases_with_colours);
      terminal.Feed(RenderOnce(renderer, video));
      std::size_t flood_size = 0;
      const std::size_t sent = RenderFlood(renderer, terminal, video, piece, flood_size);
      ASSERT_FALSE(HasFatalFailure());
      const double ratio = static_cast<double>(sent) / static_cast<double>(flood_size);
      std::printf("[ measure ] %s, pieces of %zu: %zu bytes for a flood of %zu (%.2f)\n",
                  test_case.kind.name, piece, sent, flood_size, ratio);
      if (piece == 64) {
        EXPECT_LE(ratio, test_case.bound);
      }
    }
  }
}

TEST(ScreenRenderer, MarginsAreResetWhenTheTerminalIsUnknownOrTheConsoleAsks) {
  for (const TerminalKind& kind : kTerminalKinds) {
    SCOPED_TRACE(kind.name);
    VideoState video = TerminalBoxScreen();
    ScreenRenderer renderer(ColourDepth::kDirect);
    renderer.SetSideMargins(kind.side_margins);
    renderer.SetErasesWithColours(kind.erases_with_colours);
    RenderOnce(renderer, video);
    // Twenty lines are more than the window's 13 rows, so the renderer has scrolled and its
    // margins are set.
    for (int line = 0; line < 20; ++line) {
      ScrollWindow(video, 3, 8, 78, 20, 1);
      WriteText(video, 3, 20, BoxLine(line), 0x74);
      RenderOnce(renderer, video);
    }
    std::string reset;
    renderer.ResetMargins(reset);
    // With side margins, their mode has to be switched off as well as the rows reset.
    EXPECT_EQ(Visible(reset), Visible(kind.side_margins ? "\x1b[r\x1b[?69l" : "\x1b[r"));
    reset.clear();
    // The renderer remembers that the margins are reset and does not send the sequence twice.
    renderer.ResetMargins(reset);
    EXPECT_EQ(reset, "") << "nothing left to reset";

    // After a resize the next render starts from margins it does not know.
    ScrollWindow(video, 3, 8, 78, 20, 1);
    RenderOnce(renderer, video);
    renderer.Invalidate();
    // A new, blank terminal, so whatever it shows afterwards comes from the redraw alone.
    GlyphTerminal terminal(kind.erases_with_colours);
    const std::string redraw = RenderOnce(renderer, video);
    // A search that may match just at position 0 tests the beginning. The reset has to come first,
    // because old margins would disturb all that follows.
    EXPECT_EQ(redraw.rfind(renderer.MarginsResetBytes(), 0), 0U) << Visible(redraw.substr(0, 40));
    terminal.Feed(redraw);
    ExpectShows(terminal, video);
  }
}

TEST(ScreenRenderer, InvalidateSendsTheWholeScreenAndCursorAgain) {
  VideoState video = BlankVideo();
  video.cursor_start = 6;
  video.cursor_end = 7;
  ScreenRenderer renderer(ColourDepth::kDirect);
  std::string first = RenderOnce(renderer, video);
  renderer.Invalidate();
  // Equal bytes mean that nothing remembered from the first render, neither colour nor cursor,
  // shortens the second.
  EXPECT_EQ(RenderOnce(renderer, video), first);
  EXPECT_EQ(CountOf(first, "\x1b[?25h"), 1);
  // The first colour sequence begins with 0, which clears whatever attributes the terminal had
  // before.
  EXPECT_EQ(first.rfind("\x1b[1;1H\x1b[0;38;2;170;170;170;48;2;0;0;0m ", 0), 0U);
}

// The cube begins at 16 with 36, 6 and 1 per step of red, green and blue. AA5500 is nearest to
// steps 3, 1 and 0, and 16 + 108 + 6 = 130. The greys begin at 232 with level 8 and rise by 10, so
// 128 is the twelfth step, 244.
TEST(ScreenRenderer, NearestOfTheCubeAndTheGreyRamp) {
  struct Case {
    std::uint32_t rgb;
    int entry;
  };
  const Case cases[] = {
      {0x000000, 16},  {0xFFFFFF, 231}, {0xFF0000, 196}, {0x00FF00, 46},  {0x0000FF, 21},
      {0x808080, 244}, {0x080808, 232}, {0xEEEEEE, 255}, {0xAA5500, 130}, {0x5555FF, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rgb);
    EXPECT_EQ(int{Nearest256Colour(c.rgb)}, c.entry);
  }
}

// The screen saver fades every colour to black; a lit cursor would be the
// one thing left on the dark screen.
TEST(ScreenRenderer, TheCursorGoesDarkWithTheScreen) {
  VideoState video = BlankVideo();
  video.cursor_start = 6;
  video.cursor_end = 7;
  video.cursor_column = 10;
  video.cursor_row = 5;
  ScreenRenderer renderer(ColourDepth::kDirect);
  EXPECT_EQ(CountOf(RenderOnce(renderer, video), "\x1b[?25h"), 1);

  const DacPalette lit = video.dac;
  // One step above black still counts as lit, so the cursor may not go yet.
  for (DacEntry& entry : video.dac) entry = DacEntry{1, 1, 1};
  EXPECT_EQ(CountOf(RenderOnce(renderer, video), "\x1b[?25l"), 0) << "not yet dark";
  for (DacEntry& entry : video.dac) entry = DacEntry{0, 0, 0};
  // The cursor fields did not change; the palette alone hides the cursor, and restoring it below
  // brings the cursor back.
  EXPECT_EQ(CountOf(RenderOnce(renderer, video), "\x1b[?25l"), 1);
  video.dac = lit;
  EXPECT_EQ(CountOf(RenderOnce(renderer, video), "\x1b[?25h"), 1);
}

// The cut goes strictly by characters: "The window is 20 x 1" is exactly 20 long and loses the
// last digit of the height. A width of 0 leaves an empty text.
TEST(TooSmallMessage, IsOneLineCutToTheWidth) {
  EXPECT_EQ(TooSmallMessage(79, 24), "The window is 79 x 24; vexoctrl needs at least 80 x 25.");
  EXPECT_EQ(TooSmallMessage(20, 10), "The window is 20 x 1");
  EXPECT_EQ(TooSmallMessage(0, 0), "");
}

}  // namespace
}  // namespace platform
