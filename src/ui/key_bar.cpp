#include "ui/key_bar.h"

#include <initializer_list>

#include "platform/host.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/screen.h"

namespace ui {

namespace {

// While a modifier is held, its release is seen at the next wake.
constexpr int kModifierPollMs = 50;
// Column 80 of a one-row window is never written: the text output would wrap
// there and scroll the whole bar away.
constexpr int kLastBarColumn = 79;

KeyBar MakeBar(std::initializer_list<KeyBarEntry> entries) {
  KeyBar bar;
  std::size_t i = 0;
  for (const KeyBarEntry& entry : entries) bar[i++] = entry;
  return bar;
}

}  // namespace

void ShowKeyBar(const KeyBar& bar, std::string_view hint) {
  const SavedTextState saved;

  SetWindow(1, kKeyBarRow, 80, kKeyBarRow);
  SetBackground(kKeyBarBackground);
  ClearScreen();
  for (const KeyBarEntry& entry : bar) {
    if (entry.key.empty()) break;
    // An entry that would run into column 80 is left off with all after it.
    const int last_column =
        CursorColumn() + static_cast<int>(entry.key.size() + entry.caption.size()) + 1;
    if (last_column > kLastBarColumn) break;
    SetForeground(kKeyLabelColour);
    Write(" ");
    Write(entry.key);
    SetForeground(kKeyCaptionColour);
    Write(" ");
    Write(entry.caption);
    if (CursorColumn() < kLastBarColumn) Write(" ");
  }

  SetWindow(1, kHintRow, 80, kHintRow);
  SetBackground(kHintBackground);
  SetForeground(kHintColour);
  ClearScreen();
  Write(hint);
}

bool AltBarWhileHeld(const KeyBar& alt_bar, const KeyBar& bar, std::string_view hint) {
  ShowKeyBar(alt_bar, hint);
  while (!KeyPressed() && AltHeld()) platform::CurrentHost().Wait(kModifierPollMs);
  const bool key_came = KeyPressed();
  ShowKeyBar(bar, hint);
  return key_came;
}

void PauseForHeldModifier() {
  if (!KeyPressed()) platform::CurrentHost().Wait(kModifierPollMs);
}

namespace key_bars {

KeyBar FlexMain() {
  return MakeBar({{"F1", "Help"},
                  {"F4", "Edit E\xFD"},
                  {"F5", "Radio Info"},
                  {"F6", "Flash Info"},
                  {"F9", "\x1A"
                         "Flash Mode"},
                  {"Esc", "Exit"}});
}

KeyBar FlashMain() {
  // The place-holder keeps F5, F6, F8 and Esc where the Flex bar has F5, F6, F9 and Esc.
  return MakeBar({{"F1", "Help"},
                  {"  ", "       "},
                  {"F5", "Radio Info"},
                  {"F6", "Flash Info"},
                  {"F8", "\x1A"
                         "Flex Mode"},
                  {"Esc", "Exit"}});
}

KeyBar AltWithFiles() {
  return MakeBar(
      {{"Alt+F4", "Edit file info"}, {"Alt+F5", "Start Radio Flash"}, {"Alt+F10", "Lock TK"}});
}

KeyBar AltNoFiles() { return MakeBar({{"Alt+F5", "Start Radio Flash"}}); }

KeyBar EepromEdit() {
  return MakeBar(
      {{"F1", "Help"}, {"F4", "Write to E\xFD"}, {"F8", "Toggle Hex/Dec"}, {"Esc", "Exit"}});
}

KeyBar EepromEditAlt() { return MakeBar({{"Alt+F4", "Write to file"}}); }

KeyBar Stop() { return MakeBar({{"Esc", "Stop"}}); }

KeyBar Exit() { return MakeBar({{"Esc", "Exit"}}); }

KeyBar HelpAndExit() { return MakeBar({{"F1", "Help"}, {"Esc", "Exit"}}); }

KeyBar Terminal() {
  return MakeBar({{"F3", "Download file"},
                  {"Alt+F6", "Enter Test-Mode"},
                  {"F10", "Send macro"},
                  {"Alt+F10", "Define macro"}});
}

KeyBar Empty() { return KeyBar{}; }

}  // namespace key_bars

}  // namespace ui
