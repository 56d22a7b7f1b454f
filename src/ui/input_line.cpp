#include "ui/input_line.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/upper_case.h"

namespace ui {

namespace {

constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kEnter = 0x0D;
constexpr std::uint8_t kEsc = 0x1B;
constexpr int kRefusedBeepHz = 100;
constexpr int kMaxTextLength = 255;

bool& InsertModeFlag() {
  static bool insert = false;  // overwrite at start
  return insert;
}

void ShowCursorForMode() {
  if (InsertModeFlag()) {
    util::CursorBlock();
  } else {
    util::CursorUnderline();
  }
}

// The field on screen: W columns from column L of row T; N rows are cleared,
// the text is always shown on the first.
struct Field {
  int left = 1, top = 1, right = 1, bottom = 1;
  int width = 1;
};

Field FieldAtCursor(int max_length) {
  const TextWindow window = CurrentWindow();
  Field field;
  field.left = window.left + CursorColumn() - 1;
  field.top = window.top + CursorRow() - 1;
  field.right = std::max(field.left, std::min(field.left + max_length, window.right));
  field.width = field.right - field.left + 1;
  const int rows = (max_length + field.width - 1) / field.width;
  field.bottom = field.top + rows - 1;
  return field;
}

// Straight into video memory in the field's colours: every byte of the text
// shows as its glyph, and nothing wraps or scrolls.
void DrawField(const std::string& text, int first, int width) {
  std::string shown;
  if (first <= static_cast<int>(text.size())) shown = text.substr(first - 1, width);
  shown.resize(width, ' ');
  const std::uint8_t attribute = TextAttribute();
  WriteAt(1, 1, attribute & 0x0F, attribute >> 4, shown);
}

}  // namespace

int InputLine(int max_length, int background, std::string& text, Interactive interactive,
              UpperCase upper_case, CommaToPoint comma_to_point, const IdleProcedure& idle) {
  // A length byte: at least one character, at most a whole string.
  max_length = std::clamp(max_length, 1, kMaxTextLength);
  const std::string original = text;
  util::CursorUnderline();
  const std::uint8_t saved_attribute = TextAttribute();
  const TextWindow saved_window = CurrentWindow();
  const int saved_column = CursorColumn();
  const int saved_row = CursorRow();
  SetBackground(background);

  const Field field = FieldAtCursor(max_length);
  const int width = field.width;
  SetWindow(field.left, field.top, field.right, field.bottom);
  ClearScreen();
  // One row more, so that a text filling the first row never scrolls the field.
  SetWindow(field.left, field.top, field.right, field.bottom + 1);

  auto length = [&] { return static_cast<int>(text.size()); };
  int pos = max_length == 1 ? 1 : length() + 1;
  ShowCursorForMode();

  int code = kInputAccepted;
  std::uint8_t key = 0;
  bool done = false;
  while (!done) {
    const int lines = (length() + width - 1) / width;
    util::CursorOff();
    // Scrolls sideways so that the cursor stays inside the field.
    const int first = std::max(1, pos - width + 1);
    DrawField(text, first, width);
    GotoXY(pos - first + 1, 1);
    ShowCursorForMode();
    code = kInputAccepted;

    key = interactive == Interactive::kYes ? WaitKey(ReturnOnShift::kNo, idle) : kEnter;
    if (upper_case == UpperCase::kYes) key = util::UpCaseChar(key);
    if (comma_to_point == CommaToPoint::kYes && key == ',') key = '.';

    if (key == 0 && interactive == Interactive::kYes && KeyPressed()) {
      const int block = (pos + width - 1) / width;
      switch (ReadKey()) {
        case platform::scan::kLeft:
          --pos;
          break;
        case platform::scan::kRight:
          ++pos;
          break;
        case platform::scan::kUp:
          if (block > 1) {
            pos -= width;
          } else {
            code = kInputUp;
            done = true;
          }
          break;
        case platform::scan::kDown:
          if (block < lines) {
            pos += width;
          } else {
            key = kEnter;
            done = true;
          }
          break;
        case platform::scan::kHome:
          pos = 1;
          break;
        case platform::scan::kEnd:
          pos = length() + 1;
          break;
        case platform::scan::kDelete:
          if (pos <= length()) text.erase(pos - 1, 1);
          break;
        case platform::scan::kInsert:
          InsertModeFlag() = !InsertModeFlag();
          break;
        case platform::scan::kF1:
          code = kInputHelp;
          done = true;
          break;
        default:
          break;
      }
      ShowCursorForMode();
      pos = std::min({std::max(pos, 1), length() + 1, max_length});
    } else if (key == kBackspace) {
      if (pos > 1) {
        --pos;
        if (pos <= length()) text.erase(pos - 1, 1);
      } else {
        Beep(kRefusedBeepHz);
      }
    } else if (key < 0x20) {
      done = true;  // Enter, Esc, Tab and the other control characters
    } else if (length() < max_length) {
      const char typed = static_cast<char>(key);
      if (InsertModeFlag() || max_length == 1) {
        text.insert(text.begin() + std::min(pos - 1, length()), typed);
      } else if (pos > length()) {
        text.push_back(typed);
      } else {
        text[pos - 1] = typed;
      }
      if (pos < max_length) ++pos;
    } else if (!InsertModeFlag() && pos <= length()) {
      text[pos - 1] = static_cast<char>(key);
      if (pos < max_length) {
        ++pos;
      } else {
        Beep(kRefusedBeepHz);
      }
    } else {
      Beep(kRefusedBeepHz);
    }
  }

  if (key == kEsc) {
    code = kInputCancelled;
    text = original;
  }
  SetWindow(saved_window.left, saved_window.top, saved_window.right, saved_window.bottom);
  GotoXY(saved_column, saved_row);
  SetTextAttribute(saved_attribute);
  util::CursorOff();
  return code;
}

bool InsertMode() { return InsertModeFlag(); }

void SetInsertMode(bool insert) { InsertModeFlag() = insert; }

}  // namespace ui
