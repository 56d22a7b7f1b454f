#include "ui/input_line.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "ui/beep.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/upper_case.h"

namespace ui {

namespace {

using namespace keys;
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

// Clears the field at the cursor and makes it the window; its width.
int OpenField(int max_length) {
  const Field field = FieldAtCursor(max_length);
  SetWindow(field.left, field.top, field.right, field.bottom);
  ClearScreen();
  // One row more, so that a text filling the first row never scrolls the field.
  SetWindow(field.left, field.top, field.right, field.bottom + 1);
  return field.width;
}

// The text being edited and where the edit stands.
struct Edit {
  std::string& text;
  int max_length = 1;
  int width = 1;
  int pos = 1;  // the cursor in the text, from 1
  int code = kInputAccepted;
  std::uint8_t key = 0;  // the character of the last key; 0 for an extended key
  bool done = false;

  int Length() const { return static_cast<int>(text.size()); }
};

// Scrolls sideways so that the cursor stays inside the field.
void ShowText(const Edit& edit) {
  util::CursorOff();
  const int first = std::max(1, edit.pos - edit.width + 1);
  DrawField(edit.text, first, edit.width);
  GotoXY(edit.pos - first + 1, 1);
  ShowCursorForMode();
}

// Movement, Delete, Insert and F1; Up above the first row and Down below the
// last end the edit.
void EditWithExtendedKey(Edit& edit, std::uint8_t scan) {
  const int lines = (edit.Length() + edit.width - 1) / edit.width;
  const int block = (edit.pos + edit.width - 1) / edit.width;
  switch (scan) {
    case platform::scan::kLeft: --edit.pos; break;
    case platform::scan::kRight: ++edit.pos; break;
    case platform::scan::kUp:
      if (block > 1) {
        edit.pos -= edit.width;
      } else {
        edit.code = kInputUp;
        edit.done = true;
      }
      break;
    case platform::scan::kDown:
      if (block < lines) {
        edit.pos += edit.width;
      } else {
        edit.key = kEnter;
        edit.done = true;
      }
      break;
    case platform::scan::kHome: edit.pos = 1; break;
    case platform::scan::kEnd: edit.pos = edit.Length() + 1; break;
    case platform::scan::kDelete:
      if (edit.pos <= edit.Length()) edit.text.erase(edit.pos - 1, 1);
      break;
    case platform::scan::kInsert: InsertModeFlag() = !InsertModeFlag(); break;
    case platform::scan::kF1:
      edit.code = kInputHelp;
      edit.done = true;
      break;
    default: break;
  }
  ShowCursorForMode();
  edit.pos = std::min({std::max(edit.pos, 1), edit.Length() + 1, edit.max_length});
}

// Backspace, a character typed in (inserted or over the one at the cursor),
// or a control character that ends the edit (Enter, Esc, Tab and the rest).
void EditWithCharacter(Edit& edit, std::uint8_t key) {
  std::string& text = edit.text;
  int& pos = edit.pos;
  if (key == kBackspace) {
    if (pos > 1) {
      --pos;
      if (pos <= edit.Length()) text.erase(pos - 1, 1);
    } else {
      BeepRefused();
    }
  } else if (key < 0x20) {
    edit.done = true;
  } else if (edit.Length() < edit.max_length) {
    const char typed = static_cast<char>(key);
    if (InsertModeFlag() || edit.max_length == 1) {
      text.insert(text.begin() + std::min(pos - 1, edit.Length()), typed);
    } else if (pos > edit.Length()) {
      text.push_back(typed);
    } else {
      text[pos - 1] = typed;
    }
    if (pos < edit.max_length) ++pos;
  } else if (!InsertModeFlag() && pos <= edit.Length()) {
    text[pos - 1] = static_cast<char>(key);
    if (pos < edit.max_length) {
      ++pos;
    } else {
      BeepRefused();
    }
  } else {
    BeepRefused();
  }
}

}  // namespace

int InputLine(int max_length, int background, std::string& text, Interactive interactive,
              UpperCase upper_case, CommaToPoint comma_to_point, const IdleProcedure& idle) {
  // A length byte: at least one character, at most a whole string.
  max_length = std::clamp(max_length, 1, kMaxTextLength);
  const std::string original = text;
  util::CursorUnderline();
  Edit edit{text, max_length};
  {
    const SavedTextState saved;
    SetBackground(background);
    edit.width = OpenField(max_length);
    edit.pos = max_length == 1 ? 1 : edit.Length() + 1;
    ShowCursorForMode();
    while (!edit.done) {
      ShowText(edit);
      edit.code = kInputAccepted;
      WholeKey key{kEnter};
      if (interactive == Interactive::kYes) key = WaitWholeKey(ReturnOnShift::kNo, idle);
      if (upper_case == UpperCase::kYes) key.character = util::UpCaseChar(key.character);
      if (comma_to_point == CommaToPoint::kYes && key.character == ',') key.character = '.';
      edit.key = key.character;
      if (key.extended) {
        EditWithExtendedKey(edit, key.scan);
      } else {
        EditWithCharacter(edit, key.character);
      }
    }
    if (edit.key == kEsc) {
      edit.code = kInputCancelled;
      text = original;
    }
  }
  util::CursorOff();
  return edit.code;
}

bool InsertMode() { return InsertModeFlag(); }

void SetInsertMode(bool insert) { InsertModeFlag() = insert; }

}  // namespace ui
