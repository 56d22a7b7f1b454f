#pragma once
// Turns video memory into the bytes that make a terminal show it. Pure: it
// keeps a shadow of what the terminal already shows and sends only what
// differs; the console writes the bytes out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminfo.h"
#include "platform/video.h"

namespace platform {

enum class ColourDepth : std::uint8_t {
  kSixteen,  // SGR 30-37/90-97 and 40-47/100-107, nearest to the DAC colour
  k256,      // SGR 38;5 and 48;5: the nearest of the colour cube and grey ramp
             // (16..255, whose values are fixed, unlike the first sixteen)
  kDirect,   // 24-bit SGR 38;2 and 48;2 straight from the DAC
};

// How glyphs reach the terminal: as UTF-8 where the locale is UTF-8;
// otherwise as ASCII, with the lines, shades and arrows taken from the
// terminal's line-drawing set where terminfo gives one (acsc with smacs and
// rmacs), the nearest ASCII character where it does not.
struct GlyphOutput {
  bool utf8 = true;
  LineDrawing line_drawing;
};

// The character set of the locale in effect (the first of LC_ALL, LC_CTYPE
// and LANG that is set and not empty) is UTF-8. Pure.
bool LocaleIsUtf8(std::string_view lc_all, std::string_view lc_ctype, std::string_view lang);

class ScreenRenderer {
 public:
  explicit ScreenRenderer(ColourDepth depth, GlyphOutput glyphs = {});

  // Appends the bytes that change what the terminal shows into `video`:
  // changed cells only (a CUP per run of cells on a row, SGR only where the
  // colours change), then the cursor's position, shape and visibility (the
  // cursor goes dark with the screen when every text colour is black). A cell
  // counts as changed when its glyph or its resolved colours differ, so a
  // palette or blink change resends every cell it affects. Every byte of
  // video memory becomes a glyph; the output holds no control codes other
  // than the sequences started here. Rows that moved up or down are moved
  // by the terminal's own scrolling (a scroll region and index) when that
  // costs less than sending them again: as whole rows, or, where the
  // terminal has left and right margins, only the columns that changed (the
  // text of a window whose frame stays). The margins stay set while the
  // changes keep within them, so that a flood of text costs an index a line.
  void Render(const VideoState& video, std::string& out);

  // The terminal's contents are unknown (just cleared or resized): the next
  // Render sends every cell, the colours and the cursor afresh.
  void Invalidate();

  // What the terminal can do besides the common sequences: left and right
  // margins (DECLRMM, mode 69, with DECSLRM), which it says it has when
  // asked (DECRQM); and erasing with the current background (a row that
  // scrolling exposes is blank in the colours set), as its terminfo entry
  // says (bce). Both off at first.
  void SetSideMargins(bool usable) { side_margins_usable_ = usable; }
  void SetErasesWithColours(bool erases) { erases_with_colours_ = erases; }
  bool SideMarginsUsable() const { return side_margins_usable_; }

  // Puts the terminal's margins back to the whole screen, where any are
  // set: before the console writes on its own, and as the terminal is given
  // back.
  void ResetMargins(std::string& out);
  // What resets every margin whatever the renderer set: for the bytes that
  // give the terminal back on any way out.
  std::string_view MarginsResetBytes() const {
    return side_margins_usable_ ? std::string_view("\x1b[r\x1b[?69l") : std::string_view("\x1b[r");
  }

  ColourDepth depth() const { return depth_; }
  bool Utf8() const { return glyphs_.utf8; }
  // What puts the terminal back into its ordinary character set (empty in
  // UTF-8): for the bytes that give the terminal back on any way out.
  std::string_view OrdinaryCharset() const {
    return glyphs_.utf8 ? std::string_view() : std::string_view(glyphs_.line_drawing.leave);
  }

 private:
  // A cell as the terminal shows it: colours already resolved through the
  // attribute map and the DAC (24-bit RGB, or an ANSI colour 0..15).
  struct Cell {
    char32_t glyph = 0;
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    // A whole word, so that a cell is 16 bytes without padding: cells are
    // copied and compared in two aligned halves.
    std::uint32_t blink = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  enum class CursorShape : std::uint8_t { kUnknown, kBlock, kUnderline };

  // Resolves the sixteen text colours afresh only when their DAC values
  // changed: the palette moves only while the screen fades.
  // True when they changed.
  bool ResolveTextColours(const VideoState& video);
  // The colours of each attribute byte, made afresh when the text colours
  // or the blink switch change.
  void ResolveAttributes(bool blink);
  // The cells a row of bytes makes with the attribute cells in force.
  void CellsOfRow(const std::uint8_t* bytes, Cell* cells) const;
  // The cells a row of video memory makes, into wanted_.
  void ResolveRow(const VideoState& video, int row);
  using Cells = std::array<Cell, kScreenColumns * kScreenRows>;
  // Rows top..bottom and columns left..right, from 0.
  struct Area {
    int top = 0;
    int bottom = kScreenRows - 1;
    int left = 0;
    int right = kScreenColumns - 1;
    friend bool operator==(const Area&, const Area&) = default;
  };
  static Area WholeScreen() { return Area{}; }
  bool SideMarginsSet() const { return margins_.left != 0 || margins_.right != kScreenColumns - 1; }
  bool RegionSet() const { return margins_.top != 0 || margins_.bottom != kScreenRows - 1; }
  // Scrolls the terminal where video memory holds rows of what was rendered
  // last moved up or down (with every change within `changed`), and brings
  // the shadow and the rendered memory along; the area it scrolled and the
  // rows the scroll exposed in it. Rows are told by their bytes, not their
  // cells: a tenth of the memory to look at, as the colours stay the same.
  struct Scrolled {
    Area area;
    int exposed_top = 0;
    int exposed_bottom = 0;
  };
  std::optional<Scrolled> ScrollWhereRowsMoved(const VideoState& video, const Area& changed,
                                               std::string& out);
  // The margins in force: a scroll region, and left and right margins.
  void SetMargins(const Area& area, std::string& out);
  bool RowsInRegion(int from, int to) const {
    return from >= margins_.top && from <= margins_.bottom && to >= margins_.top &&
           to <= margins_.bottom;
  }
  bool ColumnsInMargins(int from, int to) const {
    return from >= margins_.left && from <= margins_.right && to >= margins_.left &&
           to <= margins_.right;
  }
  void MoveTo(int column, int row, std::string& out);
  void SendColours(const Cell& cell, std::string& out);
  void SendCursor(const VideoState& video, std::string& out);
  void SendGlyph(char32_t glyph, std::string& out);

  ColourDepth depth_;
  GlyphOutput glyphs_;
  // Without UTF-8: the terminal's character for each line-drawing letter
  // (0 where it has none), and whether its alternate set is in force (-1
  // not known). Every Render ends in the ordinary set, so that whatever the
  // console writes next reads as text.
  std::array<char, 128> line_drawing_{};
  int alternate_set_ = -1;
  // Text colour 0..15 -> the colour the terminal is told, and the DAC values
  // that gave it.
  std::array<std::uint32_t, 16> text_colours_{};
  std::array<DacEntry, 16> text_dac_{};
  bool text_colours_known_ = false;
  std::array<Cell, 256> attribute_cells_{};
  // Every text colour is black: the screen saver has faded the screen out.
  bool screen_dark_ = false;
  Cells shown_{};
  // Rows of the shadow that a scroll moved: they show the cells their bytes
  // in rendered_memory_ make, and are made so only when looked at.
  std::array<bool, kScreenRows> shown_from_memory_{};
  void ShownRowMade(int row);
  // What the last render was asked to show: video memory and the cells it
  // made of it.
  std::array<std::uint8_t, kVideoBytes> rendered_memory_{};
  bool rendered_blink_ = true;
  Cells wanted_{};
  bool cells_known_ = false;
  // The colours the terminal draws with now.
  Cell pen_{};
  bool pen_known_ = false;
  // Where the terminal's cursor is; -1 when not known (after the last column).
  int terminal_column_ = -1;
  int terminal_row_ = -1;
  int cursor_visible_ = -1;  // -1 unknown, else 0 or 1
  bool side_margins_usable_ = false;
  bool erases_with_colours_ = false;
  // The margins the terminal has: the whole screen until a scroll sets
  // others. Left and right ones other than the whole width have mode 69 on.
  Area margins_;
  CursorShape cursor_shape_ = CursorShape::kUnknown;
};

// The entry 16..255 of the 256-colour palette nearest to a 24-bit colour.
std::uint8_t Nearest256Colour(std::uint32_t rgb);

// The one line shown instead of the screen while the terminal is too small,
// cut to its width.
std::string TooSmallMessage(int columns, int rows);

}  // namespace platform
