#include "ui/screen.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>

#include "platform/host.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/video.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "util/settings.h"

namespace ui {

namespace {

using platform::kScreenColumns;
using platform::kScreenRows;
using platform::kVideoBytes;

using ScreenCopy = std::array<std::uint8_t, kVideoBytes>;

struct TextState {
  TextWindow window;
  std::uint8_t attribute = 0x07;
  // Relative to the window, from 1.
  int column = 1;
  int row = 1;
};

// A slot below the current depth owns a copy of the picture; RestoreLevel relies on that and frees
// it.
struct Level {
  TextState text;
  std::unique_ptr<ScreenCopy> copy;
};

struct ScreenState {
  TextState text;
  std::array<Level, kMaxScreenLevels> levels;
  // Levels in use, and so also the index of the next free slot.
  int depth = 0;
  std::uint32_t mem_current = 0;
  // Starts at the cap, so that the first lower reading replaces it.
  std::uint32_t mem_lowest = platform::kLargestFreeBlockCap;
};

ScreenState& State() {
  static ScreenState state;
  return state;
}

TextState& Text() { return State().text; }

int WindowWidth() { return Text().window.right - Text().window.left + 1; }
int WindowHeight() { return Text().window.bottom - Text().window.top + 1; }

bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

void PutCell(int column, int row, std::uint8_t character, std::uint8_t attribute) {
  if (OnScreen(column, row)) platform::Video().Put(column, row, character, attribute);
}

// The BIOS keeps the hardware cursor in screen cells from 0.
void SyncHardwareCursor() {
  const TextState& text = Text();
  // Window and cursor both count from 1, hence the 2: window left 20 and column 1 is screen column
  // 20, cell 19.
  platform::Video().cursor_column = text.window.left + text.column - 2;
  platform::Video().cursor_row = text.window.top + text.row - 2;
}

void FillRow(int row, int left, int right, std::uint8_t attribute) {
  for (int column = left; column <= right; ++column) PutCell(column, row, ' ', attribute);
}

void ScrollWindowUp() {
  const TextWindow& window = Text().window;
  platform::VideoState& video = platform::Video();
  // A row of the window at a time: a flood scrolls it every line.
  const std::size_t bytes = static_cast<std::size_t>(window.right - window.left + 1) * 2;
  for (int row = window.top; row < window.bottom; ++row) {
    const auto from = video.memory.begin() + video.Offset(window.left, row + 1);
    std::copy(from, from + static_cast<std::ptrdiff_t>(bytes),
              video.memory.begin() + video.Offset(window.left, row));
  }
  FillRow(window.bottom, window.left, window.right, Text().attribute);
}

// Keeps the column; only a carriage return or a wrap goes back to column 1.
void LineFeed() {
  TextState& text = Text();
  if (text.row < WindowHeight()) {
    ++text.row;
  } else {
    ScrollWindowUp();
  }
}

void WriteByte(std::uint8_t character) {
  TextState& text = Text();
  switch (character) {
    case '\r': text.column = 1; return;
    case '\n': LineFeed(); return;
    case '\b':
      if (text.column > 1) --text.column;
      return;
    case '\a': BeepError(); return;
    default: break;
  }
  platform::Video().Put(text.window.left + text.column - 1, text.window.top + text.row - 1,
                        character, text.attribute);
  if (++text.column > WindowWidth()) {
    text.column = 1;
    LineFeed();
  }
}

bool ValidWindow(int left, int top, int right, int bottom) {
  return left <= right && top <= bottom;
}

// The text state goes back before the cursor is synchronised, because the hardware position is
// worked out from the window. The cursor's shape is not part of a level.
void RestoreLevel(Level& level) {
  std::copy(level.copy->begin(), level.copy->end(), platform::Video().memory.begin());
  level.copy.reset();
  Text() = level.text;
  SyncHardwareCursor();
}

[[noreturn]] void EndForLackOfMemory() {
  // Brings back the picture from before the first push, so that the message does not land among
  // open boxes.
  RestoreBaseScreen();
  platform::WriteStandardOutput(
      "Sorry! Program terminated due to insufficient memory.\r\n"
      "Try to remove some memory-resident programs and start this program again.\r\n");
  platform::FatalEnd();
}

struct ShadeCell {
  std::uint8_t character;
  int foreground;
  int background;
};

// Codes 1 to 4 thicken the dim colour on black, 5 to 8 the bright colour on the dim one, 9 to 11
// thin the bright colour out over background 7, and 12 to 15 thicken white on it. Colour 1 with
// code 6 gives B1h in colour 9 on 1.
ShadeCell ShadeCellFor(int colour, int code) {
  static constexpr std::uint8_t kRamp[] = {0xB0, 0xB1, 0xB2, 0xDB};
  const int dim = colour & 7;
  const int bright = colour | 8;
  if (code == 0) return {' ', dim, 0};
  if (code <= 4) return {kRamp[code - 1], dim, 0};
  if (code <= 8) return {kRamp[code - 5], bright, dim};
  // The ramp runs backwards here: code 9 takes B2h and code 11 takes B0h, so the run fades into
  // plain background 7.
  if (code <= 11) return {kRamp[11 - code], bright, 7};
  return {kRamp[code - 12], 15, 7};
}

constexpr int kBannerShade[] = {1, 4, 1};
constexpr int kBannerText[] = {1, 4, 1};
constexpr int kBannerBackground = 7;

}  // namespace

// --- Text output -----------------------------------------------------------

TextWindow CurrentWindow() { return Text().window; }

void SetWindow(int left, int top, int right, int bottom) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kScreenColumns);
  bottom = std::min(bottom, kScreenRows);
  // Clipping a window that lies wholly off the screen leaves its edges crossed; the old window and
  // cursor then stay in force.
  if (!ValidWindow(left, top, right, bottom)) return;
  Text().window = {left, top, right, bottom};
  Text().column = 1;
  Text().row = 1;
  SyncHardwareCursor();
}

std::uint8_t TextAttribute() { return Text().attribute; }
void SetTextAttribute(std::uint8_t attribute) { Text().attribute = attribute; }

void SetForeground(int colour) {
  Text().attribute = static_cast<std::uint8_t>((Text().attribute & 0xF0) | (colour & 0x0F));
}

void SetBackground(int colour) {
  // All four colour bits are kept, so backgrounds 8 to 15 set the attribute's top bit, which the
  // display takes as blink or brightness depending on the blink switch. Attribute 1Fh with colour
  // 4 becomes 4Fh.
  Text().attribute = static_cast<std::uint8_t>((Text().attribute & 0x0F) | ((colour & 0x0F) << 4));
}

int CursorColumn() { return Text().column; }
int CursorRow() { return Text().row; }

void GotoXY(int column, int row) {
  // A position outside the window is ignored, not clamped; the cursor stays where it was.
  if (column < 1 || column > WindowWidth() || row < 1 || row > WindowHeight()) return;
  Text().column = column;
  Text().row = row;
  SyncHardwareCursor();
}

void Write(std::string_view text) {
  for (char c : text) WriteByte(static_cast<std::uint8_t>(c));
  SyncHardwareCursor();
}

void WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

void ClearScreen() {
  const TextWindow& window = Text().window;
  for (int row = window.top; row <= window.bottom; ++row) {
    // Blanks take the current attribute, so a new background must be set before the call.
    FillRow(row, window.left, window.right, Text().attribute);
  }
  Text().column = 1;
  Text().row = 1;
  SyncHardwareCursor();
}

void ClearToLineEnd() {
  const TextState& text = Text();
  FillRow(text.window.top + text.row - 1, text.window.left + text.column - 1, text.window.right,
          text.attribute);
}

SavedTextState::SavedTextState()
    : window_(CurrentWindow()),
      attribute_(TextAttribute()),
      column_(CursorColumn()),
      row_(CursorRow()) {}

SavedTextState::~SavedTextState() {
  // The window must come first: SetWindow homes the cursor, and GotoXY checks the position against
  // the window in force.
  SetWindow(window_.left, window_.top, window_.right, window_.bottom);
  GotoXY(column_, row_);
  SetTextAttribute(attribute_);
}

// --- Direct video writes ---------------------------------------------------

std::uint16_t VideoSegment() {
  return platform::Video().mode == platform::kVideoModeMonochrome ? 0xB000 : 0xB800;
}

// Only the origin comes from the window. Text is cut at the screen's right edge, so it can run
// past the window's.
void WriteAt(int x, int y, int foreground, int background, std::string_view text) {
  WriteAtAbs(x + Text().window.left - 1, y + Text().window.top - 1, foreground, background, text);
}

void WriteAtAbs(int x, int y, int foreground, int background, std::string_view text) {
  // A start off the screen drops the whole text, even if later characters would fall on it.
  if (!OnScreen(x, y)) return;
  const std::uint8_t attribute = Attribute(foreground, background);
  for (std::size_t i = 0; i < text.size() && x + static_cast<int>(i) <= kScreenColumns; ++i) {
    platform::Video().Put(x + static_cast<int>(i), y, static_cast<std::uint8_t>(text[i]),
                          attribute);
  }
}

void WriteChars(int x, int y, std::string_view text) {
  if (!OnScreen(x, y)) return;
  constexpr int kLastColumn = kScreenColumns - 1;
  platform::VideoState& video = platform::Video();
  for (std::size_t i = 0; i < text.size() && x + static_cast<int>(i) <= kLastColumn; ++i) {
    // Sets only the character, so the cell keeps its colours.
    video.memory[video.Offset(x + static_cast<int>(i), y)] = static_cast<std::uint8_t>(text[i]);
  }
}

// --- Boxes and banner ------------------------------------------------------

void DrawBox(int x1, int y1, int x2, int y2, int frame_colour, int title_colour, int background,
             std::string_view title, std::uint8_t style, Shadow shadow) {
  if (x2 < x1 + 2 || y2 < y1 + 2) return;
  x1 = std::max(x1, 1);
  x2 = std::min(x2, kScreenColumns);
  y1 = std::max(y1, 1);
  // The frame stays off the screen's last row, which leaves room there for the shadow.
  y2 = std::min(y2, kScreenRows - 1);
  // The title gets the columns between the corners: 9 for x1 = 10 and x2 = 20. The floor of 0
  // keeps corners crossed by clipping from becoming a huge unsigned length.
  title = title.substr(0, static_cast<std::size_t>(std::max(x2 - x1 - 1, 0)));

  const bool double_lines = style == kDoubleFrame;
  const std::uint8_t top_left = double_lines ? 0xC9 : 0xDA;
  const std::uint8_t top_right = double_lines ? 0xBB : 0xBF;
  const std::uint8_t bottom_left = double_lines ? 0xC8 : 0xC0;
  const std::uint8_t bottom_right = double_lines ? 0xBC : 0xD9;
  const std::uint8_t horizontal = double_lines ? 0xCD : 0xC4;
  const std::uint8_t vertical = double_lines ? 0xBA : 0xB3;
  const std::uint8_t frame = Attribute(frame_colour, background);

  for (int row = y1 + 1; row <= y2 - 1; ++row) {
    PutCell(x1, row, vertical, frame);
    PutCell(x2, row, vertical, frame);
  }
  for (int column = x1 + 1; column <= x2 - 1; ++column) {
    PutCell(column, y1, horizontal, frame);
    PutCell(column, y2, horizontal, frame);
  }
  PutCell(x1, y1, top_left, frame);
  PutCell(x2, y1, top_right, frame);
  PutCell(x1, y2, bottom_left, frame);
  PutCell(x2, y2, bottom_right, frame);

  if (shadow == Shadow::kDrop) {
    platform::VideoState& video = platform::Video();
    auto darken = [&video](int column, int row) {
      if (!OnScreen(column, row)) return;
      // Bright colours drop to their dim partners and dim ones to black: 1Fh becomes 07h, and the
      // character stays readable.
      auto dark = [](int colour) { return colour >= 8 ? colour - 8 : 0; };
      const std::uint8_t attribute = video.AttrAt(column, row);
      video.Put(column, row, video.CharAt(column, row),
                Attribute(dark(attribute & 0x0F), dark(attribute >> 4)));
    };
    for (int row = y1 + 1; row <= y2 + 1; ++row) {
      if (x2 < kScreenColumns) darken(x2 + 1, row);
      if (x2 < kScreenColumns - 1) darken(x2 + 2, row);
    }
    // Stops at x2 because the side strip already covers the two cells beyond it in this row.
    // Darkening a cell twice would take colour 15 to 7 and then to 0.
    for (int column = x1 + 2; column <= x2; ++column) darken(column, y2 + 1);
  }

  // For x1 = 10, x2 = 20 and a title of 5 characters this gives 10 + 5 - 2 = 13, so the title
  // fills columns 13 to 17.
  const int title_column = x1 + (x2 - x1) / 2 - static_cast<int>(title.size()) / 2;
  const std::uint8_t title_attribute = Attribute(title_colour, background);
  for (std::size_t i = 0; i < title.size(); ++i) {
    PutCell(title_column + static_cast<int>(i), y1, static_cast<std::uint8_t>(title[i]),
            title_attribute);
  }

  // A box pushed off the screen by clamping has no inside to work in.
  if (x2 - x1 < 2 || y2 - y1 < 2 || !OnScreen(x1 + 1, y1 + 1) || !OnScreen(x2 - 1, y2 - 1)) {
    return;
  }
  // The window is set before the clearing, so that only the inside is blanked. The foreground
  // stays as the caller had it; the frame and title colours do not carry over.
  SetWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
  SetBackground(background);
  ClearScreen();
}

// Clips its corners as DrawBox does, so the coordinates that drew a box also dim it.
void DimArea(int x1, int y1, int x2, int y2) {
  if (x2 < x1 + 2 || y2 < y1 + 2) return;
  x1 = std::max(x1, 1);
  x2 = std::min(x2, kScreenColumns);
  y1 = std::max(y1, 1);
  y2 = std::min(y2, kScreenRows - 1);
  constexpr std::uint8_t kActiveFrame = Attribute(colours::kYellow, colours::kBlue);
  constexpr int kDimmedFrameForeground = 9;
  constexpr int kHighlightBackground = 15;
  constexpr std::uint8_t kDimmedHighlight = Attribute(colours::kWhite, colours::kLightGrey);
  platform::VideoState& video = platform::Video();
  for (int row = y1; row <= y2; ++row) {
    for (int column = x1; column <= x2; ++column) {
      std::uint8_t character = video.CharAt(column, row);
      std::uint8_t attribute = video.AttrAt(column, row);
      if (character >= 0xB0 && attribute == kActiveFrame) {
        // Double lines become the single lines DrawBox would use in the same place. Other
        // characters from B0h up in the active frame's colours change colour only.
        switch (character) {
          case 0xBA: character = 0xB3; break;
          case 0xBB: character = 0xBF; break;
          case 0xBC: character = 0xD9; break;
          case 0xC8: character = 0xC0; break;
          case 0xC9: character = 0xDA; break;
          case 0xCD: character = 0xC4; break;
          default: break;
        }
        attribute = static_cast<std::uint8_t>((attribute & 0xF0) | kDimmedFrameForeground);
      } else if ((attribute >> 4) == kHighlightBackground) {
        attribute = kDimmedHighlight;
      }
      video.Put(column, row, character, attribute);
    }
  }
}

void ShadeRun(int colour, int first_code, int last_code) {
  auto valid = [](int code) { return code >= 0 && code <= 15; };
  if (!valid(first_code) || !valid(last_code) || first_code == last_code) return;
  TextState& text = Text();
  int column = text.window.left + text.column - 1;
  int row = text.window.top + text.row - 1;
  const int step = first_code < last_code ? 1 : -1;
  // The test sits at the end so that the last code is drawn too: 1 to 11 gives 11 cells.
  for (int code = first_code;; code += step) {
    const ShadeCell cell = ShadeCellFor(colour, code);
    PutCell(column, row, cell.character, Attribute(cell.foreground, cell.background));
    // Wraps at the edge of the screen, not of the window, and never scrolls; on the last row it
    // starts over in the same row.
    if (++column > kScreenColumns) {
      column = 1;
      if (row < kScreenRows) ++row;
    }
    if (code == last_code) break;
  }
  // The run may have left the window, and WriteByte needs a cursor inside it.
  text.column = std::clamp(column - text.window.left + 1, 1, WindowWidth());
  text.row = std::clamp(row - text.window.top + 1, 1, WindowHeight());
  SyncHardwareCursor();
}

void DrawBanner(std::string_view line1, std::string_view line2, std::string_view line3) {
  const std::string_view lines[] = {line1, line2, line3};
  for (int k = 0; k < 3; ++k) {
    // Code 11 is the thinnest shade on background 7, so the fade meets the text's background
    // without an edge. No line feed is written: a line moves to the next row only by filling its
    // own, as 11 + 58 + 11 cells do in a full-width window of 80 columns.
    ShadeRun(kBannerShade[k], 1, 11);
    SetForeground(kBannerText[k]);
    SetBackground(kBannerBackground);
    Write(lines[k]);
    ShadeRun(kBannerShade[k], 11, 1);
  }
}

// --- Window stack ----------------------------------------------------------

void PushScreen() {
  ScreenState& state = State();
  if (state.depth >= kMaxScreenLevels ||
      platform::LargestFreeBlock() <= static_cast<std::uint32_t>(kVideoBytes)) {
    EndForLackOfMemory();
  }
  Level& level = state.levels[static_cast<std::size_t>(state.depth)];
  // The non-throwing form returns null, so a failed allocation ends with the same message as the
  // check above.
  level.copy.reset(new (std::nothrow) ScreenCopy);
  if (!level.copy) EndForLackOfMemory();
  level.text = state.text;
  *level.copy = platform::Video().memory;
  // Counted only once the slot is complete, so that RestoreBaseScreen, called when memory runs
  // out, never meets a level without a copy.
  ++state.depth;
  if (util::Settings().MemInfo) ShowMemInfo();
}

void PopScreen() {
  ScreenState& state = State();
  if (state.depth > 0) {
    --state.depth;
    RestoreLevel(state.levels[static_cast<std::size_t>(state.depth)]);
  }
  // The restored picture may still show older figures, so they are drawn again.
  if (util::Settings().MemInfo) ShowMemInfo();
}

void RestoreBaseScreen() {
  ScreenState& state = State();
  if (state.depth < 1) return;
  // The upper copies are freed unseen. Level 0 is left out because RestoreLevel still needs its
  // copy and frees it.
  for (int level = 1; level < state.depth; ++level) {
    state.levels[static_cast<std::size_t>(level)].copy.reset();
  }
  state.depth = 0;
  RestoreLevel(state.levels[0]);
}

int ScreenDepth() { return State().depth; }

// Forgets the saved levels without drawing them; the cells on the screen stay as they are.
void ResetScreen() {
  ScreenState& state = State();
  for (Level& level : state.levels) level.copy.reset();
  state.depth = 0;
  state.text = TextState{};
  state.mem_current = 0;
  state.mem_lowest = platform::kLargestFreeBlockCap;
  SyncHardwareCursor();
}

void ShowMemInfo() {
  UpdateMemLow();
  const ScreenState& state = State();
  WriteChars(
      1, 1, std::to_string(state.mem_current) + "/" + std::to_string(state.mem_lowest) + "       ");
}

void UpdateMemLow() {
  ScreenState& state = State();
  state.mem_current = platform::LargestFreeBlock();
  // The lowest reading since the start or the last ResetScreen; it only ever falls in between.
  state.mem_lowest = std::min(state.mem_lowest, state.mem_current);
}

}  // namespace ui
