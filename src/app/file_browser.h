#pragma once
// The main screen: the grid of the listed files, the info line of the
// highlighted one, the type-ahead " Selected: " line and the key bar; and the
// dispatcher of every command of the program.

#include <cstdint>
#include <string>

namespace app {

// What one run of the browser keeps between keys.
struct BrowserState {
  int Sel = 1;   // the highlighted entry of FileList, 1..Count
  int Prev = 1;  // the entry highlighted on screen
  std::string Search;
  bool SearchShown = false;  // the line's label is drawn
  bool SearchFresh = true;   // the next typed character starts a new search
  bool Start = false;        // Enter or Ctrl+Enter: flex or download
};

// The key that only redraws the " Selected: " line.
inline constexpr std::uint8_t kRedrawSearch = ' ';

// The technician's choice at the last Enter (false) or Ctrl+Enter (true) of
// the program's life: whether flexing, and locking until the next choice,
// keep an undo file. Flexing an undo file turns it off.
bool& MakeUndo();

// Shows FileList and runs commands until Esc (QuitRequested) or a mode
// change or a new Flex-file (RescanRequested).
void FileBrowser();

// Redraws the " Selected: " line after key (Backspace, a letter or digit, or
// kRedrawSearch) and moves state.Sel to the first name that begins with the
// search text. A character that fits no name is dropped with a 100 Hz beep,
// unless it is the only one.
void UpdateSelectedLine(BrowserState& state, std::uint8_t key);

}  // namespace app
