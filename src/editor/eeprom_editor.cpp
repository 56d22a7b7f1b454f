#include "editor/eeprom_editor.h"

#include <algorithm>

#include "link/frame.h"
#include "platform/keyboard.h"
#include "radio/element_edit.h"
#include "screens/run_screen.h"
#include "screens/save_screen.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/help_viewer.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/keys.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/hex_text.h"
#include "util/upper_case.h"

namespace editor {

namespace {

using namespace ui::colours;
using radio::ElementArea;
namespace scan = platform::scan;

using namespace ui::keys;
constexpr std::uint8_t kControlShown = 0xFF;  // a byte below 32 in its field
constexpr int kBytesPerLine = 16;
constexpr int kRowLabels = 17;
constexpr int kBoxLeft = 7, kBoxTop = 4, kBoxRight = 74, kBoxBottom = 23;
constexpr std::string_view kColumnHeader =
    "   00  01  02  03  04  05  06  07  08  09  0A  0B  0C  0D  0E  0F";

// The byte's cell inside the editor's box.
int CellColumn(int index) { return index % kBytesPerLine * 4 + 4; }
int CellLine(int index) { return index / kBytesPerLine + 2; }

std::string TitleFor(const EditorState& state) {
  std::string title;
  switch (state.place.area) {
    case ElementArea::kRadioMap1: title = "Edit Radio-EEPROM Map 1: Element ID "; break;
    case ElementArea::kRadioMap2: title = "Edit Radio-EEPROM Map 2: Element ID "; break;
    default: title = "Edit SIM-EEPROM: Element ID "; break;
  }
  return title + DecText(state.place.id, 1) + " Record no." + DecText(state.place.record, 1);
}

void DrawEditorBox(std::string_view title) {
  ui::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, ui::kEditorBox, title);
}

void DrawHeaderAndLabels() {
  ui::WriteAt(1, 1, kLightCyan, kBlue, kColumnHeader);
  for (int label = 0; label < kRowLabels; ++label) {
    // The label is the row's number, not its first offset: the byte in row 02 under column 05 has
    // offset 25 hex.
    ui::WriteAt(1, label + 2, kLightCyan, kBlue, util::HexByte(static_cast<unsigned>(label)));
  }
}

// The box with the element's title, the column header and the row labels.
void DrawGrid(const EditorState& state) {
  DrawEditorBox(TitleFor(state));
  DrawHeaderAndLabels();
}

void ShowEditorBar() { ui::ShowKeyBar(ui::key_bars::EepromEdit(), ui::kEepromEditHint); }

// WaitKey, returning while a modifier is held: with Alt the Alt bar shows
// until a key comes or Alt is let go. Gives the whole key.
ui::WholeKey NextFieldKey() {
  for (;;) {
    const ui::WholeKey key = ui::WaitWholeKey(ui::ReturnOnShift::kYes, ui::StandardIdle);
    if (key.character != 0 || key.extended) return key;
    if (!ui::AltHeld()) {
      ui::PauseForHeldModifier();
      continue;
    }
    if (ui::AltBarWhileHeld(ui::key_bars::EepromEditAlt(), ui::key_bars::EepromEdit(),
                            ui::kEepromEditHint)) {
      return ui::ReadWholeKey();
    }
  }
}

// Hex letters are accepted in upper case only, because EditByteField folds the key first.
// Character mode stops at 254, as 255 is the mark that stands for a control byte.
bool Accepted(std::uint8_t character, FieldMode mode) {
  if (character >= '0' && character <= '9') return true;
  if (mode == FieldMode::kHex) return character >= 'A' && character <= 'F';
  if (mode == FieldMode::kCharacter) return character >= 32 && character <= 254;
  return false;
}

int FieldColour(const std::string& field, std::string_view reference_text, int same_colour) {
  return field == reference_text ? same_colour : kWhite;
}

void PressAnyKeyPlain() {
  ui::Write(ui::kPressAnyKey);
  ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
}

// A question with its default answer in white under the cursor, and one key
// by a plain read (no clock, no screen saver).
std::uint8_t AskOneKey(std::string_view question, std::string_view default_answer) {
  ui::WriteLine();
  ui::SetForeground(kLightGrey);
  ui::Write(question);
  ui::SetForeground(kWhite);
  ui::Write(" ");
  ui::Write(default_answer);
  // One step back puts the cursor on the one-letter default just written, so an answer written
  // next replaces it.
  ui::GotoXY(ui::CursorColumn() - 1, ui::CursorRow());
  const ui::WholeKey key = ui::ReadWholeKey();
  // An extended key becomes 0, which matches no answer, so callers fall back to their default.
  return key.extended ? 0 : key.character;
}

// A label in light grey and the number typed after it in white.
bool AskNumber(std::string_view label, std::uint8_t& value) {
  ui::SetForeground(kLightGrey);
  ui::Write(label);
  ui::SetForeground(kWhite);
  const bool given = ReadSmallNumber(value);
  ui::SetForeground(kLightGrey);
  return given;
}

// Only S leads to the SIM and only 2 to map 2. Every other key, Enter included, takes the default
// shown.
ElementArea AskArea() {
  const std::uint8_t where = AskOneKey("Element from Radio or SIM ? (R/S)", "R");
  if (where == 'S' || where == 's') {
    ui::Write("S");
    return ElementArea::kSim;
  }
  const std::uint8_t map = AskOneKey("Element from Map 1 or Map 2 ? (1/2)", "1");
  if (map == '2') {
    ui::Write("2");
    return ElementArea::kRadioMap2;
  }
  return ElementArea::kRadioMap1;
}

// Esc ends F10's search and the editor, not the browser below it; what was
// typed before it during the search goes with it.
class SearchKeys : public radio::ElementSearchObserver {
 public:
  bool SearchStopped() override {
    if (!ui::EscPressed()) return false;
    while (ui::KeyPressed()) ui::ReadWholeKey();
    return true;
  }
};

// F10: the next record found, or the editor's end on Esc.
void NextRecord(boxlink::BoxSession& session, EditorState& state) {
  SearchKeys keys;
  if (!radio::FindNextRecord(session, state.place, state.reference, state.edited, keys)) {
    state.quit = true;
  }
  DrawGrid(state);
  state.reference = state.edited;
  ShowElementBytes(state);
}

void Save(EditorState& state, flex::Inverted inverted) {
  if (screens::SaveElementScreen({state.edited, state.place.area, state.place.id,
                                  state.place.record, inverted}) == flex::SaveOutcome::kNewFile) {
    state.new_file = true;
  }
  // The dialog's input fields leave the cursor hidden; the grid needs it.
  util::CursorUnderline();
}

void ActOnExit(boxlink::BoxSession& session, EditorState& state, int code) {
  switch (code) {
    case exit_code::kEscape: state.quit = true; break;
    case exit_code::kHelp: ui::ShowHelp(ui::kHelpEditEeprom); break;
    case exit_code::kWrite:
      if (WriteEditedElement(session, state)) state.reference = state.edited;
      break;
    case exit_code::kToggleHex: state.hex_mode = !state.hex_mode; break;
    case exit_code::kNextRecord: NextRecord(session, state); break;
    case exit_code::kSave: Save(state, flex::Inverted::kNo); break;
    case exit_code::kSaveInverted: Save(state, flex::Inverted::kYes); break;
    case exit_code::kToggleCharacter: state.character_mode = !state.character_mode; break;
    default: break;
  }
}

constexpr std::string_view kEmptyElement = "The element is empty: no bytes to edit.";

// An element of length 0 has no byte to edit, write or save: the grid says
// so, and the keys that go elsewhere (F1, F8, F10, Esc) still act.
void EmptyElementKey(boxlink::BoxSession& session, EditorState& state) {
  ui::WriteAt(CellColumn(0), CellLine(0), kLightGrey, kBlue, kEmptyElement);
  ui::GotoXY(CellColumn(0), CellLine(0));
  const ui::WholeKey key = NextFieldKey();
  if (!key.extended) {
    if (key.character == kEsc) state.quit = true;
    return;
  }
  switch (key.scan) {
    case exit_code::kWrite:
    case exit_code::kSave:
    case exit_code::kSaveInverted: ui::BeepRefused(); break;
    default: ActOnExit(session, state, key.scan); break;
  }
}

void EditGrid(boxlink::BoxSession& session, EditorState& state) {
  ShowEditorBar();
  DrawHeaderAndLabels();
  state.edited = state.reference;
  state.position = 0;
  state.field_cursor = 1;
  state.quit = false;
  state.hex_mode = true;
  state.character_mode = false;
  while (!state.quit) {
    if (state.reference.Length() == 0) {
      EmptyElementKey(session, state);
      continue;
    }
    ui::SetForeground(kLightGrey);
    ui::GotoXY(CellColumn(state.position), CellLine(state.position));
    ShowElementBytes(state);
    const FieldMode mode = state.Mode();
    const auto index = static_cast<std::size_t>(state.position) + 1;
    std::string field = FieldText(state.edited.bytes[index], mode);
    const std::string reference_text = FieldText(state.reference.bytes[index], mode);
    const FieldExit exit =
        EditByteField(kLightBlue, field, reference_text, mode, state.field_cursor);
    const int code = exit.code;
    if (exit.touched) {
      if (const std::optional<std::uint8_t> value =
              FieldValue(field, reference_text, state.reference.bytes[index], mode)) {
        state.edited.bytes[index] = *value;
      } else {
        ui::BeepRefused();
      }
    }
    ActOnExit(session, state, code);
    const GridPosition moved = MoveInGrid(state.position, code, state.reference.Length());
    state.position = moved.position;
    state.field_cursor = moved.field_cursor;
  }
}

}  // namespace

std::string DecText(unsigned value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

// Each form is three characters wide, so after a change of mode the new text covers the old: 65 is
// \"065\", \"41 \" or \"A  \".
std::string GridText(std::uint8_t byte, FieldMode mode) {
  switch (mode) {
    case FieldMode::kCharacter:
      return std::string(1, byte < 32 ? '.' : static_cast<char>(byte)) + "  ";
    case FieldMode::kHex: return util::HexByte(byte) + " ";
    default: return DecText(byte, 3);
  }
}

// Unlike GridText this has no padding. The text's length, 1, 2 or 3, sets how far the cursor can
// go and how many characters can be typed in EditByteField.
std::string FieldText(std::uint8_t byte, FieldMode mode) {
  switch (mode) {
    case FieldMode::kCharacter:
      return std::string(1, static_cast<char>(byte < 32 ? kControlShown : byte));
    case FieldMode::kHex: return util::HexByte(byte);
    default: return DecText(byte, 3);
  }
}

std::optional<std::uint8_t> FieldValue(std::string_view field, std::string_view reference_text,
                                       std::uint8_t reference_byte, FieldMode mode) {
  unsigned value = 0;
  switch (mode) {
    case FieldMode::kCharacter:
      // Text equal to the reference's gives the reference byte itself, since the text alone cannot
      // tell control bytes apart: a reference of 5 is shown as 255 and comes back as 5.
      if (field == reference_text || field.empty()) return reference_byte;
      return static_cast<std::uint8_t>(field[0]);
    case FieldMode::kHex:
      for (char digit : field) {
        // Relies on the field holding only 0 to 9 and A to F: \"3F\" gives 3 * 16 + 15 = 63. Two
        // digits cannot exceed 255, so only decimal needs a range test.
        value = value * 16 + static_cast<unsigned>(digit <= '9' ? digit - '0' : digit - 'A' + 10);
      }
      return static_cast<std::uint8_t>(value);
    default:
      for (char digit : field) value = value * 10 + static_cast<unsigned>(digit - '0');
      if (value > 255) return std::nullopt;
      return static_cast<std::uint8_t>(value);
  }
}

// Gives the cell to edit next and where in it the cursor starts. Codes that are not movements
// leave the position alone, but it is still brought into the range of length.
GridPosition MoveInGrid(int position, int code, int length) {
  switch (code) {
    case exit_code::kHome: position = 0; break;
    case exit_code::kPrevious: --position; break;
    case exit_code::kUp:
      // The first row has nothing above it: 15 stays, 16 goes to 0.
      if (position > 15) position -= kBytesPerLine;
      break;
    case exit_code::kDown:
      // Moves only if there is a byte right below: with 20 bytes, 3 goes to 19, while 4 stays.
      if (position + kBytesPerLine < length) position += kBytesPerLine;
      break;
    case exit_code::kNext: ++position; break;
    case exit_code::kEnd: position = length - 1; break;
    default: break;
  }
  GridPosition moved{position, 1};
  // Going past the end stays in the last cell with the cursor at its right end; EditByteField cuts
  // the 3 down to the field's length. With 20 bytes, Next from 19 gives position 19, cursor 3.
  if (position >= length) moved = {length - 1, 3};
  // Catches Previous from the first cell, and a length of 0, where the line above gives -1.
  if (moved.position < 0) moved.position = 0;
  return moved;
}

FieldMode EditorState::Mode() const {
  // Character mode hides the number base without changing it, so leaving it returns to the hex or
  // decimal shown before.
  if (character_mode) return FieldMode::kCharacter;
  return hex_mode ? FieldMode::kHex : FieldMode::kDecimal;
}

FieldExit EditByteField(int background, std::string& field, std::string_view reference_text,
                        FieldMode mode, int start_cursor) {
  const int length = static_cast<int>(field.size());
  int cursor = std::min(start_cursor, length);
  const std::uint8_t attribute = ui::TextAttribute();
  const int column = ui::CursorColumn();
  const int row = ui::CursorRow();
  bool touched = false;
  auto restore_character = [&](int at) {
    if (at >= 1 && at <= length && at <= static_cast<int>(reference_text.size())) {
      field[static_cast<std::size_t>(at - 1)] = reference_text[static_cast<std::size_t>(at - 1)];
      touched = true;
    }
  };

  int code = 0;
  bool done = false;
  while (!done) {
    ui::WriteAt(column, row, FieldColour(field, reference_text, kLightGrey), background, field);
    ui::GotoXY(column + cursor - 1, row);
    ui::WholeKey key = NextFieldKey();
    if (key.extended) {
      switch (key.scan) {
        case scan::kLeft:
          if (cursor > 1) {
            --cursor;
          } else {
            code = exit_code::kPrevious;
            done = true;
          }
          break;
        case scan::kRight:
          if (cursor < length) {
            ++cursor;
          } else {
            code = exit_code::kNext;
            done = true;
          }
          break;
        case scan::kUp:
          code = exit_code::kUp;
          done = true;
          break;
        case scan::kDown:
          code = exit_code::kDown;
          done = true;
          break;
        case scan::kHome:
          code = exit_code::kHome;
          done = true;
          break;
        case scan::kEnd:
          code = exit_code::kEnd;
          done = true;
          break;
        case scan::kDelete: restore_character(cursor); break;
        default:
          code = key.scan;
          done = true;
          break;
      }
      continue;
    }
    std::uint8_t character = key.character;
    if (mode != FieldMode::kCharacter) character = util::UpCaseChar(character);
    if (character == kBackspace) {
      if (cursor == 1) {
        field = std::string(reference_text);
        touched = true;
        code = exit_code::kPrevious;
        done = true;
      } else {
        --cursor;
        restore_character(cursor);
      }
    } else if (character == kEsc) {
      field = std::string(reference_text);
      touched = true;
      code = exit_code::kEscape;
      done = true;
    } else if (character == kEnter) {
      code = exit_code::kNext;
      done = true;
    } else if (Accepted(character, mode)) {
      if (cursor > length) {
        ui::BeepRefused();
      } else {
        field[static_cast<std::size_t>(cursor - 1)] = static_cast<char>(character);
        touched = true;
        ++cursor;
      }
    }
  }
  ui::WriteAt(column, row, FieldColour(field, reference_text, attribute & 0x0F), attribute >> 4,
              field);
  ui::SetTextAttribute(attribute);
  ui::GotoXY(column, row);
  return {code, touched};
}

// A value other than 0 is offered as the default; 0 shows an empty field that needs a typed
// number. On Esc, or a number above 255, it returns false and leaves value unchanged.
bool ReadSmallNumber(std::uint8_t& value) {
  const int column = ui::CursorColumn();
  const int row = ui::CursorRow();
  std::string text = value == 0 ? std::string() : std::to_string(value);
  ui::Write(text);
  ui::GotoXY(column, row);
  bool initial_shown = !text.empty();
  std::uint8_t key = 0;
  for (;;) {
    const ui::WholeKey whole = ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
    key = whole.extended ? 0 : whole.character;
    const bool digit = key >= '0' && key <= '9';
    // The first digit or Backspace clears the default instead of adding to it. With 1 on offer,
    // typing 5 gives 5, not 15; the digit itself is added further down.
    if (initial_shown && (digit || key == kBackspace)) {
      ui::Write(std::string(text.size(), ' '));
      ui::GotoXY(column, row);
      text.clear();
      initial_shown = false;
    } else if (key == kBackspace && !text.empty()) {
      text.pop_back();
      ui::Write("\b \b");
    }
    if (digit) {
      text.push_back(static_cast<char>(key));
      ui::Write(std::string(1, static_cast<char>(key)));
    }
    // Enter on an empty field is ignored, so the wait goes on until there is a number or Esc.
    if (key == kEsc || (key == kEnter && !text.empty())) break;
  }
  if (key == kEsc || text.empty()) return false;
  unsigned number = 0;
  for (char digit : text) {
    number = number * 10 + static_cast<unsigned>(digit - '0');
    // Tested after every digit, so number gets no higher than 255 * 10 + 9 = 2559 however long the
    // input is.
    if (number > 255) return false;
  }
  value = static_cast<std::uint8_t>(number);
  return true;
}

void ShowElementBytes(const EditorState& state) {
  const FieldMode mode = state.Mode();
  for (int i = 0; i < state.reference.Length(); ++i) {
    const auto index = static_cast<std::size_t>(i) + 1;
    const std::uint8_t byte = state.edited.bytes[index];
    const int foreground = byte == state.reference.bytes[index] ? kLightGrey : kWhite;
    ui::WriteAt(CellColumn(i), CellLine(i), foreground, kBlue, GridText(byte, mode));
  }
}

bool WriteEditedElement(boxlink::BoxSession& session, EditorState& state) {
  const ui::ScreenLevel level;
  util::CursorUnderline();
  ui::DrawBox(2, 7, 78, 21, ui::kWorkBox, "Writing to EEPROM");
  ui::SetForeground(ui::kWorkTextColour);
  screens::CursorReports reports;
  const radio::EditedWrite written =
      radio::WriteFromEditing(session, state.place, state.edited, reports);
  if (written == radio::EditedWrite::kRadioNotOn) {
    ui::PressAnyKey(ui::StandardIdle);
    util::CursorRestore();
    return false;
  }
  ui::WriteLine();
  ui::PressAnyKey(ui::StandardIdle);
  return written == radio::EditedWrite::kWritten;
}

flex::SaveOutcome EditEeprom(boxlink::BoxSession& session) {
  const ui::ScreenLevel level;
  const util::CursorScope underline(util::CursorUnderline);
  ui::SetForeground(kLightGrey);
  ui::SetBackground(kBlue);
  ui::SetWindow(1, 4, 80, 25);
  ui::ClearScreen();
  ui::ShowKeyBar(ui::key_bars::Empty(), {});
  DrawEditorBox("Edit EEPROM");
  ui::WriteLine();

  screens::CursorReports reports;
  if (!radio::RadioOnForEditing(session, reports)) {
    PressAnyKeyPlain();
    return flex::SaveOutcome::kNoNewFile;
  }

  EditorState state;
  state.place.area = AskArea();
  const std::uint8_t extent = AskOneKey("Single element or Range of elements ? (S/R)", "S");
  ui::SetForeground(kLightGrey);
  if (extent == 'R' || extent == 'r') {
    ui::SetForeground(kWhite);
    ui::WriteLine("R");
    std::uint8_t start_id = 0;
    std::uint8_t end_id = 0;
    if (AskNumber("Start ID :", start_id)) {
      ui::WriteLine();
      if (AskNumber("End ID :", end_id) &&
          screens::SaveRangeScreen(session, {start_id, end_id, state.place.area}) ==
              flex::SaveOutcome::kNewFile) {
        return flex::SaveOutcome::kNewFile;
      }
    }
    return flex::SaveOutcome::kNoNewFile;
  }

  ui::WriteLine();
  ui::ShowKeyBar(ui::key_bars::Exit(), "Enter decimal value and hit enter.");
  if (!AskNumber("Element ID :", state.place.id)) return flex::SaveOutcome::kNoNewFile;
  ui::WriteLine();
  state.place.record = 1;
  if (!AskNumber("Record no. :", state.place.record)) return flex::SaveOutcome::kNoNewFile;

  ui::ShowKeyBar(ui::key_bars::Empty(), {});
  DrawEditorBox(TitleFor(state));
  if (!radio::ReadForEditing(session, state.place, state.reference, reports)) {
    PressAnyKeyPlain();
    return flex::SaveOutcome::kNoNewFile;
  }
  EditGrid(session, state);
  return state.new_file ? flex::SaveOutcome::kNewFile : flex::SaveOutcome::kNoNewFile;
}

}  // namespace editor
