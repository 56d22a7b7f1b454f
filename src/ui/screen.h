#pragma once
// The screen as the program draws on it: the text output (a window, a current
// attribute and a cursor inside the window), direct writes into video memory
// that bypass all of that, and the window stack that saves whole screens
// around each dialog.
//
// Coordinates are screen columns 1..80 and rows 1..25 unless said otherwise.
// Strings are code page 437 bytes.

#include <cstdint>
#include <string_view>

namespace ui {

// --- Text output -----------------------------------------------------------

struct TextWindow {
  int left = 1, top = 1, right = 80, bottom = 25;
};

TextWindow CurrentWindow();
// Sets the window (clamped to the screen) and puts the cursor at its top left.
void SetWindow(int left, int top, int right, int bottom);
std::uint8_t TextAttribute();
void SetTextAttribute(std::uint8_t attribute);
void SetForeground(int colour);
void SetBackground(int colour);

// Cursor inside the current window, from 1.
int CursorColumn();
int CursorRow();
void GotoXY(int column, int row);

// Writes at the cursor with the current attribute. Carriage return goes to
// column 1, line feed one row down, backspace one column left, bell beeps;
// past the window's right edge the text wraps, and below its bottom the window
// scrolls up one row.
void Write(std::string_view text);
void WriteLine(std::string_view text = {});
void ClearScreen();     // the window, in the current attribute; cursor to 1,1
void ClearToLineEnd();  // from the cursor to the window's right edge

// The text window, attribute and cursor position as they are now, put back
// on every way out of the scope that holds this.
class [[nodiscard]] SavedTextState {
 public:
  SavedTextState();
  ~SavedTextState();
  SavedTextState(const SavedTextState&) = delete;
  SavedTextState& operator=(const SavedTextState&) = delete;

 private:
  TextWindow window_;
  std::uint8_t attribute_;
  int column_, row_;
};

// --- Direct video writes ---------------------------------------------------

// Segment of the text memory: B000h in video mode 7, else B800h.
std::uint16_t VideoSegment();
// X and Y relative to the text window.
void WriteAt(int x, int y, int foreground, int background, std::string_view text);
void WriteAtAbs(int x, int y, int foreground, int background, std::string_view text);
// Characters only, attributes stay; nothing beyond column 79.
void WriteChars(int x, int y, std::string_view text);

// --- Boxes and banner ------------------------------------------------------

inline constexpr std::uint8_t kDoubleFrame = 1;
enum class Shadow : bool { kNone = false, kDrop = true };

// Draws a framed box straight into video memory; the text window becomes its
// inside, cleared in the background colour.
void DrawBox(int x1, int y1, int x2, int y2, int frame_colour, int title_colour, int background,
             std::string_view title, std::uint8_t style, Shadow shadow);
// The inactive look of a drawn area.
void DimArea(int x1, int y1, int x2, int y2);
// A run of shade cells at the cursor (text window = whole screen).
void ShadeRun(int colour, int first_code, int last_code);
void DrawBanner(std::string_view line1, std::string_view line2, std::string_view line3);

// --- Window stack ----------------------------------------------------------

inline constexpr int kMaxScreenLevels = 10;

// Saves the screen and the text state. With no level or no memory left the
// program ends with its insufficient-memory message.
void PushScreen();
void PopScreen();

// One level of the stack for the scope that holds it: pushed now, popped on
// every way out.
class [[nodiscard]] ScreenLevel {
 public:
  ScreenLevel() { PushScreen(); }
  ~ScreenLevel() { PopScreen(); }
  ScreenLevel(const ScreenLevel&) = delete;
  ScreenLevel& operator=(const ScreenLevel&) = delete;
};

void RestoreBaseScreen();
int ScreenDepth();
// Drops every level without showing it and puts the text state back to its
// start: whole screen, light grey on black, cursor top left, no smallest heap
// figure yet. For program start and tests.
void ResetScreen();
void ShowMemInfo();
// For the directory scan: take a fresh measurement into the smallest size.
void UpdateMemLow();

}  // namespace ui
