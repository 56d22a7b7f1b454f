#include "platform/console_render.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "platform/cp437.h"

namespace platform {

namespace {

// Unchanged cells this short between two changed ones are sent again rather
// than jumping over them: a CUP costs more than a few one-byte glyphs.
constexpr int kMaxBridgedCells = 4;
// Rows beside those that moved unchanged that a scroll takes along.
constexpr int kNearRows = 2;
// A shadow cell that no cell of video memory equals: the terminal's
// contents there are not known.
constexpr char32_t kUnknownGlyph = 0xFFFFFFFF;

// DAC registers of the sixteen text colours in the power-on attribute map.
constexpr std::array<std::uint8_t, 16> kStandardAttributeToDac{0,  1,  2,  3,  4,  5,  20, 7,
                                                               56, 57, 58, 59, 60, 61, 62, 63};

// Takes in DEL and the C1 range 80h-9Fh, which a terminal may obey even as UTF-8, and also
// surrogates and values above 10FFFFh, which UTF-8 cannot encode.
bool IsControl(char32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0) ||
         (code_point >= 0xD800 && code_point < 0xE000) || code_point > 0x10FFFF;
}

char32_t GlyphOf(std::uint8_t character) {
  char32_t code_point = Cp437ToUnicode(character);
  // A control code must never reach the terminal, whatever the glyph table says.
  return IsControl(code_point) ? U' ' : code_point;
}

// The glyph of every byte, looked up once: a flood resolves a thousand cells
// a frame.
const std::array<char32_t, 256>& Glyphs() {
  static const std::array<char32_t, 256> glyphs = [] {
    std::array<char32_t, 256> table{};
    for (std::size_t character = 0; character < table.size(); ++character) {
      table[character] = GlyphOf(static_cast<std::uint8_t>(character));
    }
    return table;
  }();
  return glyphs;
}

std::uint32_t To24Bit(const DacEntry& entry) {
  auto channel = [](std::uint8_t value) -> std::uint32_t {
    // Scales six bits to eight so that both ends are exact: 63 gives 255 and 42 gives 170. A plain
    // shift by two would stop at 252.
    return (static_cast<std::uint32_t>(value & 0x3F) * 255U) / 63U;
  };
  return channel(entry.red) << 16 | channel(entry.green) << 8 | channel(entry.blue);
}

// The text colours 0..15 as the power-on palette shows them: what a DAC
// value is matched against in 16 colours.
const std::array<DacEntry, 16>& ReferenceColours() {
  static const std::array<DacEntry, 16> reference = [] {
    const DacPalette standard = StandardDacPalette();
    std::array<DacEntry, 16> colours;
    for (std::size_t colour = 0; colour < colours.size(); ++colour) {
      // Goes through the attribute map, since the colour number is not always the DAC register:
      // colour 6 sits in register 20, colour 8 in 56.
      colours[colour] = standard[kStandardAttributeToDac[colour]];
    }
    return colours;
  }();
  return reference;
}

// The text colour 0..15 whose power-on DAC value lies nearest, as an ANSI
// colour number: BIOS colour bits are blue, green, red from bit 0, ANSI
// ones red, green, blue.
std::uint32_t NearestAnsiColour(const DacEntry& entry) {
  const std::array<DacEntry, 16>& reference_colours = ReferenceColours();
  int best = 0;
  int best_distance = std::numeric_limits<int>::max();
  for (int colour = 0; colour < 16; ++colour) {
    const DacEntry& reference = reference_colours[static_cast<std::size_t>(colour)];
    // Only the low six bits of a DAC value count, here as in To24Bit. The squared distance is at
    // most 3 * 63 * 63 = 11907.
    int red = (entry.red & 0x3F) - reference.red;
    int green = (entry.green & 0x3F) - reference.green;
    int blue = (entry.blue & 0x3F) - reference.blue;
    int distance = red * red + green * green + blue * blue;
    // Strictly nearer, so on a tie the lower colour number stays.
    if (distance < best_distance) {
      best_distance = distance;
      best = colour;
    }
  }
  // Swaps bits 0 and 2 and keeps green and the bright bit: 1 (blue) becomes 4, and 6 (red and
  // green) becomes 3.
  return static_cast<std::uint32_t>((best & 0x8) | (best & 0x1) << 2 | (best & 0x2) |
                                    (best & 0x4) >> 2);
}

// The levels of the 6 x 6 x 6 colour cube (16..231) and of the grey ramp
// (232..255) as xterm and its kin define them.
constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};

int Square(int value) { return value * value; }

int NearestCubeStep(int channel) {
  int best = 0;
  for (int step = 1; step < 6; ++step) {
    // A tie keeps the lower step: 115 lies 20 from both 95 and 135 and stays at step 1.
    if (std::abs(kCubeLevels[step] - channel) < std::abs(kCubeLevels[best] - channel)) best = step;
  }
  return best;
}

void AppendNumber(std::uint32_t value, std::string& out) { out += std::to_string(value); }

void AppendRgb(std::uint32_t rgb, std::string& out) {
  AppendNumber(rgb >> 16, out);
  out.push_back(';');
  AppendNumber((rgb >> 8) & 0xFF, out);
  out.push_back(';');
  AppendNumber(rgb & 0xFF, out);
}

enum class Plane : std::uint8_t { kForeground, kBackground };

// SGR 38;2;r;g;b or 30-37/90-97; 48;2 and 40-47/100-107 for the background.
std::string ColourParameters(ColourDepth depth, std::uint32_t colour, Plane plane) {
  bool background = plane == Plane::kBackground;
  std::string part;
  if (depth == ColourDepth::kDirect) {
    part = background ? "48;2;" : "38;2;";
    AppendRgb(colour, part);
  } else if (depth == ColourDepth::k256) {
    part = background ? "48;5;" : "38;5;";
    AppendNumber(colour, part);
  } else {
    // The bright half has its own base and the low three bits are added to it: colour 12 is 90 + 4
    // = 94 as foreground and 104 as background.
    std::uint32_t base = colour < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
    AppendNumber(base + (colour & 7), part);
  }
  return part;
}

// The first and the last cell in which two rows of video memory that differ
// differ, looked at four cells at a time.
std::pair<int, int> DifferingCells(const std::uint8_t* row, const std::uint8_t* other) {
  constexpr int kCellsAWord = 4;
  static_assert(kScreenColumns % kCellsAWord == 0);
  const auto word_differs = [&](int word) {
    return std::memcmp(row + word * 8, other + word * 8, 8) != 0;
  };
  const auto cell_differs = [&](int cell) {
    return row[cell * 2] != other[cell * 2] || row[cell * 2 + 1] != other[cell * 2 + 1];
  };
  int first = 0;
  while (first + 1 < kScreenColumns / kCellsAWord && !word_differs(first)) ++first;
  int last = kScreenColumns / kCellsAWord - 1;
  while (last > first && !word_differs(last)) --last;
  int left = first * kCellsAWord;
  while (left + 1 < kScreenColumns && !cell_differs(left)) ++left;
  int right = last * kCellsAWord + kCellsAWord - 1;
  while (right > left && !cell_differs(right)) --right;
  return {left, right};
}

}  // namespace

std::uint8_t Nearest256Colour(std::uint32_t rgb) {
  const int red = static_cast<int>(rgb >> 16 & 0xFF);
  const int green = static_cast<int>(rgb >> 8 & 0xFF);
  const int blue = static_cast<int>(rgb & 0xFF);
  const int r = NearestCubeStep(red), g = NearestCubeStep(green), b = NearestCubeStep(blue);
  const int cube_distance =
      Square(kCubeLevels[r] - red) + Square(kCubeLevels[g] - green) + Square(kCubeLevels[b] - blue);
  // Grey k of the ramp is 8 + 10k.
  const int grey = std::clamp(((red + green + blue) / 3 - 8 + 5) / 10, 0, 23);
  const int level = 8 + 10 * grey;
  const int grey_distance = Square(level - red) + Square(level - green) + Square(level - blue);
  if (grey_distance < cube_distance) return static_cast<std::uint8_t>(232 + grey);
  return static_cast<std::uint8_t>(16 + 36 * r + 6 * g + b);
}

bool LocaleIsUtf8(std::string_view lc_all, std::string_view lc_ctype, std::string_view lang) {
  std::string_view locale = !lc_all.empty() ? lc_all : !lc_ctype.empty() ? lc_ctype : lang;
  // language_territory.codeset@modifier; C and POSIX have no codeset.
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string codeset;
  for (char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1)) {
    if (c != '-' && c != '_')
      codeset.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return codeset == "utf8";
}

ScreenRenderer::ScreenRenderer(ColourDepth depth, GlyphOutput glyphs)
    : depth_(depth), glyphs_(std::move(glyphs)) {
  const LineDrawing& set = glyphs_.line_drawing;
  // A set that cannot be entered and left again is no use.
  if (glyphs_.utf8 || set.enter.empty() || set.leave.empty()) return;
  for (std::size_t i = 0; i + 1 < set.pairs.size(); i += 2) {
    const auto letter = static_cast<unsigned char>(set.pairs[i]);
    const auto drawn = static_cast<unsigned char>(set.pairs[i + 1]);
    // Only printable characters: the pairs come from a file the user may name.
    if (letter < 0x80 && drawn > 0x20 && drawn < 0x7F)
      line_drawing_[letter] = static_cast<char>(drawn);
  }
}

std::string TooSmallMessage(int columns, int rows) {
  std::string message = "The window is " + std::to_string(columns) + " x " + std::to_string(rows) +
                        "; vexoctrl needs at least 80 x 25.";
  if (columns < 0) columns = 0;
  if (message.size() > static_cast<std::size_t>(columns)) message.resize(columns);
  return message;
}

bool ScreenRenderer::ResolveTextColours(const VideoState& video) {
  std::array<DacEntry, 16> text_dac;
  for (std::size_t colour = 0; colour < text_dac.size(); ++colour) {
    text_dac[colour] = video.dac[video.attribute_to_dac[colour] & 0x3F];
  }
  if (text_colours_known_ && text_dac == text_dac_) return false;
  for (std::size_t colour = 0; colour < text_dac.size(); ++colour) {
    switch (depth_) {
      case ColourDepth::kDirect: text_colours_[colour] = To24Bit(text_dac[colour]); break;
      case ColourDepth::k256:
        text_colours_[colour] = Nearest256Colour(To24Bit(text_dac[colour]));
        break;
      case ColourDepth::kSixteen:
        text_colours_[colour] = NearestAnsiColour(text_dac[colour]);
        break;
    }
  }
  text_dac_ = text_dac;
  text_colours_known_ = true;
  screen_dark_ = std::all_of(text_dac.begin(), text_dac.end(), [](const DacEntry& entry) {
    return (entry.red & 0x3F) == 0 && (entry.green & 0x3F) == 0 && (entry.blue & 0x3F) == 0;
  });
  return true;
}

void ScreenRenderer::ResolveAttributes(bool blink) {
  for (std::size_t attribute = 0; attribute < attribute_cells_.size(); ++attribute) {
    const std::size_t background = blink ? (attribute >> 4) & 0x07 : attribute >> 4;
    Cell& cell = attribute_cells_[attribute];
    cell.foreground = text_colours_[attribute & 0x0F];
    cell.background = text_colours_[background];
    cell.blink = blink && (attribute & 0x80) != 0 ? 1 : 0;
  }
}

void ScreenRenderer::CellsOfRow(const std::uint8_t* bytes, Cell* cells) const {
  const std::array<char32_t, 256>& glyphs = Glyphs();
  for (int column = 0; column < kScreenColumns; ++column, bytes += 2) {
    Cell cell = attribute_cells_[bytes[1]];
    cell.glyph = glyphs[bytes[0]];
    cells[column] = cell;
  }
}

void ScreenRenderer::ResolveRow(const VideoState& video, int row) {
  CellsOfRow(&video.memory[static_cast<std::size_t>(row) * kBytesPerRow],
             &wanted_[static_cast<std::size_t>(row) * kScreenColumns]);
}

void ScreenRenderer::ShownRowMade(int row) {
  if (!shown_from_memory_[row]) return;
  shown_from_memory_[row] = false;
  CellsOfRow(&rendered_memory_[static_cast<std::size_t>(row) * kBytesPerRow],
             &shown_[static_cast<std::size_t>(row) * kScreenColumns]);
}

// The resolved text colours stay, as they depend on the video state and not on the terminal.
// shown_ keeps its old cells, but Render does not consult them while cells_known_ is false.
void ScreenRenderer::Invalidate() {
  cells_known_ = false;
  pen_known_ = false;
  terminal_column_ = -1;
  terminal_row_ = -1;
  cursor_visible_ = -1;
  cursor_shape_ = CursorShape::kUnknown;
}

void ScreenRenderer::MoveTo(int column, int row, std::string& out) {
  const bool known = terminal_column_ >= 0 && terminal_row_ >= 0;
  if (known && terminal_column_ == column && terminal_row_ == row) return;
  // Along a row or a column the move is told by its distance, which is
  // shorter; margins stop such a move, so it is used only where none lies
  // between the two places.
  std::string step;
  if (known && row == terminal_row_ &&
      (!SideMarginsSet() || ColumnsInMargins(column, terminal_column_))) {
    step = "\x1b[";
    const int distance = std::abs(column - terminal_column_);
    if (distance > 1) AppendNumber(static_cast<std::uint32_t>(distance), step);
    step.push_back(column > terminal_column_ ? 'C' : 'D');
  } else if (known && column == terminal_column_ &&
             (!RegionSet() || RowsInRegion(row, terminal_row_))) {
    step = "\x1b[";
    const int distance = std::abs(row - terminal_row_);
    if (distance > 1) AppendNumber(static_cast<std::uint32_t>(distance), step);
    step.push_back(row > terminal_row_ ? 'B' : 'A');
  }
  std::string cup = "\x1b[";
  AppendNumber(static_cast<std::uint32_t>(row + 1), cup);
  cup.push_back(';');
  AppendNumber(static_cast<std::uint32_t>(column + 1), cup);
  cup.push_back('H');
  out += !step.empty() && step.size() < cup.size() ? step : cup;
  terminal_column_ = column;
  terminal_row_ = row;
}

void ScreenRenderer::SetMargins(const Area& area, std::string& out) {
  if (area == margins_) return;
  if (area.top != margins_.top || area.bottom != margins_.bottom) {
    out += "\x1b[";
    if (area.top != 0 || area.bottom != kScreenRows - 1) {
      AppendNumber(static_cast<std::uint32_t>(area.top + 1), out);
      out.push_back(';');
      AppendNumber(static_cast<std::uint32_t>(area.bottom + 1), out);
    }
    out.push_back('r');
  }
  if (area.left != margins_.left || area.right != margins_.right) {
    if (area.left == 0 && area.right == kScreenColumns - 1) {
      // Leaving the mode puts the margins back to the whole width.
      out += "\x1b[?69l";
    } else {
      if (margins_.left == 0 && margins_.right == kScreenColumns - 1) out += "\x1b[?69h";
      out += "\x1b[";
      AppendNumber(static_cast<std::uint32_t>(area.left + 1), out);
      out.push_back(';');
      AppendNumber(static_cast<std::uint32_t>(area.right + 1), out);
      out.push_back('s');
    }
  }
  margins_ = area;
  // Setting margins takes the cursor home.
  terminal_column_ = terminal_row_ = -1;
}

void ScreenRenderer::ResetMargins(std::string& out) { SetMargins(WholeScreen(), out); }

void ScreenRenderer::SendColours(const Cell& cell, std::string& out) {
  bool all = !pen_known_;
  if (!all && cell.foreground == pen_.foreground && cell.background == pen_.background &&
      cell.blink == pen_.blink) {
    return;
  }
  std::string parameters;
  auto add = [&parameters](std::string_view part) {
    if (!parameters.empty()) parameters.push_back(';');
    parameters += part;
  };
  if (all) add("0");
  if (all ? cell.blink != 0 : cell.blink != pen_.blink) add(cell.blink != 0 ? "5" : "25");
  if (all || cell.foreground != pen_.foreground) {
    add(ColourParameters(depth_, cell.foreground, Plane::kForeground));
  }
  if (all || cell.background != pen_.background) {
    add(ColourParameters(depth_, cell.background, Plane::kBackground));
  }
  out += "\x1b[";
  out += parameters;
  out.push_back('m');
  pen_ = cell;
  pen_known_ = true;
}

void ScreenRenderer::SendCursor(const VideoState& video, std::string& out) {
  bool on_screen = video.cursor_column >= 0 && video.cursor_column < kScreenColumns &&
                   video.cursor_row >= 0 && video.cursor_row < kScreenRows;
  // On a faded-out screen the cursor is as dark as everything else.
  if (video.CursorHidden() || !on_screen || screen_dark_) {
    // Hiding leaves the position alone; the terminal's cursor stays where the last run ended.
    if (cursor_visible_ != 0) out += "\x1b[?25l";
    cursor_visible_ = 0;
    return;
  }
  MoveTo(video.cursor_column, video.cursor_row, out);
  // A shape of more than two scan lines is the block; the VGA cursor blinks,
  // so both shapes are the blinking ones.
  int start = video.cursor_start & 0x1F;
  int end = video.cursor_end & 0x1F;
  CursorShape shape = end - start >= 2 ? CursorShape::kBlock : CursorShape::kUnderline;
  if (shape != cursor_shape_) out += shape == CursorShape::kBlock ? "\x1b[1 q" : "\x1b[3 q";
  cursor_shape_ = shape;
  if (cursor_visible_ != 1) out += "\x1b[?25h";
  cursor_visible_ = 1;
}

void ScreenRenderer::SendGlyph(char32_t glyph, std::string& out) {
  if (glyphs_.utf8) {
    AppendAsUtf8(glyph, out);
    return;
  }
  const NarrowGlyph narrow = Cp437ToNarrow(UnicodeToCp437(glyph));
  char drawn = narrow.ascii;
  int alternate = 0;
  if (narrow.line_drawing != 0) {
    if (const char own = line_drawing_[static_cast<unsigned char>(narrow.line_drawing)]; own != 0) {
      drawn = own;
      alternate = 1;
    }
  }
  if (alternate != alternate_set_) {
    out += alternate ? glyphs_.line_drawing.enter : glyphs_.line_drawing.leave;
    alternate_set_ = alternate;
  }
  out.push_back(drawn);
}

std::optional<ScreenRenderer::Scrolled> ScreenRenderer::ScrollWhereRowsMoved(
    const VideoState& video, const Area& changed, std::string& out) {
  // Wanted and shown rows as bytes: video memory, and what was rendered
  // last, which the shadow shows cell for cell.
  const std::uint8_t* const wanted = video.memory.data();
  const std::uint8_t* const shown = rendered_memory_.data();
  const auto at = [](const std::uint8_t* memory, int row, int column) {
    return memory + (static_cast<std::size_t>(row) * kBytesPerRow) +
           (static_cast<std::size_t>(column) * 2);
  };
  const std::array<char32_t, 256>& glyphs = Glyphs();
  const auto cell_of = [&](const std::uint8_t* bytes) {
    Cell cell = attribute_cells_[bytes[1]];
    cell.glyph = glyphs[bytes[0]];
    return cell;
  };
  // About the bytes that send columns left..right of a row where the
  // terminal shows something else (`differs`): a CUP per run of changed
  // cells, the glyphs, and a colour change where the colours change.
  const int colour_bytes = depth_ == ColourDepth::kDirect ? 19
                           : depth_ == ColourDepth::k256  ? 11
                                                          : 6;
  // Columns from..to of a row that starts at `left`; `gap` counts the cells
  // since the last that differs (-1 before the first): a short gap is sent,
  // not jumped.
  const auto bytes_to_send = [&](const std::uint8_t* want, int left, int from, int to, auto differs,
                                 int& gap) {
    int bytes = 0;
    for (int column = from; column <= to; ++column) {
      if (!differs(column)) {
        if (gap >= 0) ++gap;
        continue;
      }
      if (gap != 0) bytes += gap > 0 && gap <= kMaxBridgedCells ? gap : 7;
      gap = 0;
      bytes += glyphs[want[column * 2]] < 0x80 ? 1 : 3;
      if (column > left && want[column * 2 + 1] != want[column * 2 - 1]) {
        const Cell& colours = attribute_cells_[want[column * 2 + 1]];
        const Cell& before = attribute_cells_[want[column * 2 - 1]];
        if (colours.foreground != before.foreground || colours.background != before.background) {
          bytes += colour_bytes;
        }
      }
    }
    return bytes;
  };
  // Over what the terminal shows in `have` (rows of bytes). Rows that
  // moved differ in a few cells where they stand, if at all: four cells
  // at a time are passed over where they are the same.
  const auto row_bytes = [&](const std::uint8_t* want, const std::uint8_t* have, int left,
                             int right) {
    int bytes = 0;
    int gap = -1;
    for (int column = left; column <= right;) {
      if (column + 4 <= right + 1 && std::memcmp(want + column * 2, have + column * 2, 8) == 0) {
        if (gap >= 0) gap += 4;
        column += 4;
        continue;
      }
      const int end = std::min(column + 4, right + 1);
      bytes += bytes_to_send(
          want, left, column, end - 1,
          [&](int cell) {
            return want[cell * 2] != have[cell * 2] || want[cell * 2 + 1] != have[cell * 2 + 1];
          },
          gap);
      column = end;
    }
    return bytes;
  };
  // Over rows the scroll left as `erased` (unknown: everything differs).
  const auto erased_row_bytes = [&](const std::uint8_t* want, const Cell& erased, int left,
                                    int right) {
    int gap = -1;
    return bytes_to_send(
        want, left, left, right,
        [&](int column) {
          return erased.glyph == kUnknownGlyph || !(cell_of(want + column * 2) == erased);
        },
        gap);
  };

  // The cell a scroll leaves in the rows it exposes: unknown, or where the
  // terminal erases with the colours set, a blank in those of most blanks
  // that the exposed rows are to show (set before the scroll).
  const auto erased_cell = [&](int first_row, int last_row, int left, int right) {
    std::array<Cell, 4> colours{};
    std::array<int, 4> counts{};
    for (int row = first_row; erases_with_colours_ && row <= last_row; ++row) {
      for (int column = left; column <= right; ++column) {
        const Cell cell = cell_of(at(wanted, row, column));
        if (cell.glyph != U' ') continue;
        for (std::size_t k = 0; k < colours.size(); ++k) {
          if (counts[k] == 0 || (colours[k].foreground == cell.foreground &&
                                 colours[k].background == cell.background)) {
            colours[k] = cell;
            ++counts[k];
            break;
          }
        }
      }
    }
    const auto most = std::max_element(counts.begin(), counts.end()) - counts.begin();
    Cell erased = colours[static_cast<std::size_t>(most)];
    erased.blink = 0;
    if (counts[static_cast<std::size_t>(most)] == 0) erased.glyph = kUnknownGlyph;
    return erased;
  };
  struct Move {
    Area area;
    int shift = 0;
    int saved = 0;
    Cell erased;
  };
  // The best move of columns left..right.
  const auto best_move = [&](int left, int right) {
    const std::size_t row_size = static_cast<std::size_t>(right - left + 1) * 2;
    const auto row_hash = [&](const std::uint8_t* memory, int row) {
      // Four cells a step; the products do not wait for each other, only
      // the rotation does. Equal hashes are compared byte by byte, so a
      // rare collision costs only time.
      const std::uint8_t* bytes = at(memory, row, left);
      std::uint64_t hash = row_size;
      std::size_t done = 0;
      for (; done + 8 <= row_size; done += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + done, sizeof word);
        hash = std::rotl(hash, 7) + word * 0x9E3779B97F4A7C15ULL;
      }
      for (; done < row_size; ++done)
        hash = std::rotl(hash, 7) + bytes[done] * 0xC2B2AE3D27D4EB4FULL;
      return hash;
    };
    // Only rows among those that changed move: the others show what they
    // should where they are.
    std::array<std::uint64_t, kScreenRows> wanted_hash{};
    std::array<std::uint64_t, kScreenRows> shown_hash{};
    // What each row costs where it stands.
    std::array<int, kScreenRows> cost{};
    for (int row = changed.top; row <= changed.bottom; ++row) {
      wanted_hash[row] = row_hash(wanted, row);
      shown_hash[row] = row_hash(shown, row);
      cost[row] = row_bytes(at(wanted, row, 0), at(shown, row, 0), left, right);
    }
    const auto same_row = [&](int wanted_row, int shown_row) {
      return wanted_hash[wanted_row] == shown_hash[shown_row] &&
             std::memcmp(at(wanted, wanted_row, left), at(shown, shown_row, left), row_size) == 0;
    };
    const bool whole_width = left == 0 && right == kScreenColumns - 1;
    Move best;
    const int span = changed.bottom - changed.top;
    for (int shift = -span; shift <= span; ++shift) {
      if (shift == 0) continue;
      const int from = std::max(changed.top, changed.top - shift);
      const int to = std::min(changed.bottom + 1, changed.bottom + 1 - shift);
      for (int row = from; row < to;) {
        if (!same_row(row, row + shift)) {
          ++row;
          continue;
        }
        const int first = row;
        while (row < to && same_row(row, row + shift)) ++row;
        const int last = row - 1;
        int exact_saved = 0;
        for (int moved = first; moved <= last; ++moved) exact_saved += cost[moved];
        if (exact_saved == 0) continue;
        // The rows next to them on the side the scroll moves from may have
        // moved too and changed a little since (the line being written):
        // up to a few of them go along.
        int near_saved = 0;
        for (int near = 0; near <= kNearRows; ++near) {
          const int moved_first = shift > 0 ? first : first - near;
          const int moved_last = shift > 0 ? last + near : last;
          if (near > 0) {
            const int added = shift > 0 ? moved_last : moved_first;
            if (added + shift < 0 || added + shift >= kScreenRows || added < 0 ||
                added >= kScreenRows) {
              break;
            }
            near_saved += cost[added] -
                          row_bytes(at(wanted, added, 0), at(shown, added + shift, 0), left, right);
          }
          const int exposed_first = shift > 0 ? moved_last + 1 : moved_first + shift;
          const int exposed_last = shift > 0 ? moved_last + shift : moved_first - 1;
          if (exposed_first < 0 || exposed_last >= kScreenRows) break;
          Area area{std::min(moved_first, exposed_first), std::max(moved_last, exposed_last), left,
                    right};
          int saved = exact_saved + near_saved;
          const Cell erased = erased_cell(exposed_first, exposed_last, left, right);
          for (int exposed = exposed_first; exposed <= exposed_last; ++exposed) {
            saved += cost[exposed] - erased_row_bytes(at(wanted, exposed, 0), erased, left, right);
          }
          // An index a row, a CUP, and what sets the margins that are not
          // set already.
          saved -= 2 * std::abs(shift) + 8;
          if (area.top != margins_.top || area.bottom != margins_.bottom) saved -= 8;
          if (!whole_width && (area.left != margins_.left || area.right != margins_.right))
            saved -= 16;
          // Margins that would not hold the rest of the change go again at
          // once, and the next line sets them anew.
          if (changed.top < area.top || changed.bottom > area.bottom ||
              2 * (exposed_last - exposed_first + 1) > area.bottom - area.top + 1) {
            saved -= 25;
          }
          if (saved > best.saved) best = Move{area, shift, saved, erased};
        }
      }
    }
    return best;
  };

  Move best;
  if (side_margins_usable_) {
    // The margins in force first, where they hold every change: a flood of
    // text keeps them; then the columns that changed.
    if (SideMarginsSet() && changed.left >= margins_.left && changed.right <= margins_.right) {
      best = best_move(margins_.left, margins_.right);
    }
    if (best.saved <= 0) best = best_move(changed.left, changed.right);
  } else {
    best = best_move(0, kScreenColumns - 1);
  }
  if (best.saved <= 0) return std::nullopt;
  const Area& area = best.area;

  const Cell& erased = best.erased;
  if (erased.glyph != kUnknownGlyph) SendColours(erased, out);
  SetMargins(area, out);
  // Index at the bottom margin scrolls up, reverse index at the top one
  // down; the cursor stays where it is.
  const int index_row = best.shift > 0 ? area.bottom : area.top;
  if (terminal_row_ != index_row || terminal_column_ < area.left || terminal_column_ > area.right) {
    MoveTo(area.left, index_row, out);
  }
  for (int step = 0; step < std::abs(best.shift); ++step)
    out += best.shift > 0 ? "\x1b"
                            "D"
                          : "\x1b"
                            "M";

  // The shadow moves along: every row in the region takes the one `shift`
  // further down (up), within the margins, as rendered bytes that are made
  // cells only when the row is looked at.
  // The rendered memory moves with it; the rows exposed are looked at
  // again whatever their bytes.
  const auto move_row = [&](int row) {
    const int source = row + best.shift;
    const bool kept = source >= area.top && source <= area.bottom;
    if (kept) {
      const auto offset = [&](int of_row) {
        return (static_cast<std::size_t>(of_row) * kBytesPerRow) +
               (static_cast<std::size_t>(area.left) * 2);
      };
      std::memmove(rendered_memory_.data() + offset(row), rendered_memory_.data() + offset(source),
                   static_cast<std::size_t>(area.right - area.left + 1) * 2);
      shown_from_memory_[row] = true;
    } else {
      // An exposed row is never the target of a move: its bytes are still
      // its own.
      ShownRowMade(row);
      Cell* target = &shown_[static_cast<std::size_t>(row) * kScreenColumns];
      std::fill(target + area.left, target + area.right + 1, erased);
    }
  };
  if (best.shift > 0) {
    for (int row = area.top; row <= area.bottom; ++row) move_row(row);
  } else {
    for (int row = area.bottom; row >= area.top; --row) move_row(row);
  }
  return Scrolled{area, best.shift > 0 ? area.bottom - best.shift + 1 : area.top,
                  best.shift > 0 ? area.bottom : area.top - best.shift - 1};
}

void ScreenRenderer::Render(const VideoState& video, std::string& out) {
  if (!cells_known_ && !glyphs_.utf8) {
    out += glyphs_.line_drawing.enable;
    alternate_set_ = -1;
  }
  // What the terminal shows is not known: nor are the margins it has.
  if (!cells_known_ && margins_ != WholeScreen()) {
    out += MarginsResetBytes();
    margins_ = WholeScreen();
  }
  // Only rows whose bytes changed are looked at again, unless the colours
  // or the blink switch changed: between two renders most of the screen
  // stays as it was.
  const bool colours_changed = ResolveTextColours(video);
  const bool every_row = !cells_known_ || colours_changed || video.blink != rendered_blink_;
  if (every_row) {
    // The rows a scroll moved are made with the colours they were shown in.
    for (int row = 0; row < kScreenRows; ++row) ShownRowMade(row);
    ResolveAttributes(video.blink);
  }
  const auto row_changed = [&](int row) {
    const std::size_t first = static_cast<std::size_t>(row) * kBytesPerRow;
    return std::memcmp(video.memory.data() + first, rendered_memory_.data() + first,
                       kBytesPerRow) != 0;
  };
  std::array<bool, kScreenRows> check{};
  // Where the bytes that differ from the last render lie.
  Area changed_bytes{kScreenRows, -1, kScreenColumns, -1};
  for (int row = 0; row < kScreenRows; ++row) {
    check[row] = every_row || row_changed(row);
    if (every_row || !check[row]) continue;
    const std::size_t first = static_cast<std::size_t>(row) * kBytesPerRow;
    const auto [left, right] =
        DifferingCells(video.memory.data() + first, rendered_memory_.data() + first);
    changed_bytes = Area{std::min(changed_bytes.top, row), row, std::min(changed_bytes.left, left),
                         std::max(changed_bytes.right, right)};
  }
  // Text that scrolls within the margins leaves them set: rows inside them
  // change, and after a scroll only the rows it exposed and the one beside
  // them (the line that was being written). What the terminal scrolled into
  // place needs nothing more.
  int keep_top = margins_.top, keep_bottom = margins_.bottom;
  if (!every_row && changed_bytes.bottom > changed_bytes.top) {
    if (const std::optional<Scrolled> moved = ScrollWhereRowsMoved(video, changed_bytes, out)) {
      for (int row = moved->area.top; row <= moved->area.bottom; ++row) {
        check[row] =
            (row >= moved->exposed_top && row <= moved->exposed_bottom) || row_changed(row);
      }
      keep_top = std::max(moved->area.top, moved->exposed_top - 1);
      keep_bottom = std::min(moved->area.bottom, moved->exposed_bottom + 1);
      // A scroll that exposes most of its area is a clearing, not text
      // that scrolls.
      const int exposed = moved->exposed_bottom - moved->exposed_top + 1;
      if (2 * exposed > moved->area.bottom - moved->area.top + 1) keep_top = keep_bottom + 1;
    }
  }
  for (int row = 0; row < kScreenRows; ++row) {
    if (!check[row]) continue;
    ShownRowMade(row);
    ResolveRow(video, row);
  }
  std::copy(video.memory.begin(), video.memory.end(), rendered_memory_.begin());
  rendered_blink_ = video.blink;
  const Cells& wanted = wanted_;
  auto changed = [&](int index) { return !cells_known_ || !(shown_[index] == wanted[index]); };

  // Where the cells that differ from what the terminal shows lie.
  Area differing{kScreenRows, -1, kScreenColumns, -1};
  for (int row = 0; row < kScreenRows; ++row) {
    if (!check[row]) continue;
    const int first = row * kScreenColumns;
    int left = 0;
    while (left < kScreenColumns && !changed(first + left)) ++left;
    if (left == kScreenColumns) continue;
    int right = kScreenColumns - 1;
    while (!changed(first + right)) --right;
    differing = Area{std::min(differing.top, row), row, std::min(differing.left, left),
                     std::max(differing.right, right)};
  }
  bool changed_elsewhere = false;
  auto same_colours = [&](int a, int b) {
    return wanted[a].foreground == wanted[b].foreground &&
           wanted[a].background == wanted[b].background && wanted[a].blink == wanted[b].blink;
  };
  // Writing the last column of the screen, or of the margins, leaves the
  // terminal's cursor waiting to wrap: where it is next is not known.
  const bool side_set = SideMarginsSet();

  for (int row = 0; row < kScreenRows; ++row) {
    if (!check[row]) continue;
    const int first = row * kScreenColumns;
    int column = 0;
    while (column < kScreenColumns) {
      if (!changed(first + column)) {
        ++column;
        continue;
      }
      // The run goes on across short gaps that need no colour change.
      int last = column;
      for (int probe = column + 1; probe < kScreenColumns;) {
        if (changed(first + probe)) {
          last = probe++;
          continue;
        }
        int gap_end = probe;
        bool cheap = true;
        while (gap_end < kScreenColumns && !changed(first + gap_end)) {
          cheap = cheap && same_colours(first + gap_end, first + last) &&
                  wanted[first + gap_end].glyph < 0x80;
          ++gap_end;
        }
        if (gap_end == kScreenColumns || gap_end - probe > kMaxBridgedCells || !cheap) break;
        last = gap_end;
        probe = gap_end + 1;
      }
      changed_elsewhere = changed_elsewhere || row < keep_top || row > keep_bottom;
      for (int at = column; at <= last; ++at) {
        const int index = first + at;
        MoveTo(at, row, out);
        SendColours(wanted[index], out);
        SendGlyph(wanted[index].glyph, out);
        shown_[index] = wanted[index];
        if (at + 1 < kScreenColumns && !(side_set && at == margins_.right)) {
          terminal_column_ = at + 1;
        } else {
          terminal_column_ = -1;
          terminal_row_ = -1;
        }
      }
      column = last + 1;
    }
  }
  cells_known_ = true;
  // Margins that did not hold what changed go: the window that scrolled has
  // closed, or something beside it changes.
  if (changed_elsewhere || differing.left < margins_.left || differing.right > margins_.right) {
    ResetMargins(out);
  }
  if (alternate_set_ == 1) {
    out += glyphs_.line_drawing.leave;
    alternate_set_ = 0;
  }
  SendCursor(video, out);
}

}  // namespace platform
