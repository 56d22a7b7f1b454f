#pragma once
// The EEPROM editor (F4 of the browser in Flex-mode): one element record of
// the radio's Map 1, Map 2 or the SIM, edited byte by byte in a grid of 16
// columns in hex, decimal or characters, written back with read-back
// verification, stepped on to the next record, and saved into Flex-files; or
// a range of elements saved into a Flex-file without the grid.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "flex/eeprom_to_file.h"
#include "link/box_session.h"
#include "radio/eeprom_element.h"
#include "radio/element_edit.h"

namespace editor {

// The number in decimal, right-aligned in width, with leading zeros (width 1:
// none).
std::string DecText(unsigned value, int width);

enum class FieldMode : int { kDecimal = 1, kHex = 2, kCharacter = 3 };

// How a byte shows in its grid cell ("007", "0A ", "A  ", a control
// character as ".  ") and in its field while it is edited ("007", "0A", one
// character, a control character as character 255).
std::string GridText(std::uint8_t byte, FieldMode mode);
std::string FieldText(std::uint8_t byte, FieldMode mode);
// The byte an edited field stands for; nullopt for a decimal above 255. In
// character mode a field equal to the reference's text stands for the
// reference byte, so that a control character put back is the radio's own.
// Only a field that a key changed is read back (see FieldExit).
std::optional<std::uint8_t> FieldValue(std::string_view field, std::string_view reference_text,
                                       std::uint8_t reference_byte, FieldMode mode);

// Exit codes of EditByteField; other extended keys exit with their scan code.
namespace exit_code {
inline constexpr int kHome = -3;
inline constexpr int kPrevious = -2;  // Left or Backspace from the first character
inline constexpr int kUp = -1;
inline constexpr int kEscape = 0;
inline constexpr int kDown = 1;
inline constexpr int kNext = 2;  // Right from the last character, or Enter
inline constexpr int kEnd = 3;
inline constexpr int kHelp = 59;              // F1
inline constexpr int kWrite = 62;             // F4
inline constexpr int kToggleHex = 66;         // F8
inline constexpr int kNextRecord = 68;        // F10
inline constexpr int kSave = 107;             // Alt+F4
inline constexpr int kSaveInverted = 108;     // Alt+F5
inline constexpr int kToggleCharacter = 111;  // Alt+F8
}  // namespace exit_code

// Where the movement exit codes put the selected byte, and on which
// character of its field the cursor starts (1 first, 3 last).
struct GridPosition {
  int position = 0;
  int field_cursor = 1;
};
GridPosition MoveInGrid(int position, int code, int length);

// How a byte's field was left: the exit code, and whether any key typed
// into the field or put the reference back into it. A byte nobody typed
// into keeps its value, whatever its field shows (in character mode every
// control byte shows as the same character).
struct FieldExit {
  int code = exit_code::kEscape;
  bool touched = false;
};

// Edits one byte's field at the cursor of the current window: the text in
// place against the reference text of the same byte, starting on character
// start_cursor (1 or 3, at most the field's length).
FieldExit EditByteField(int background, std::string& field, std::string_view reference_text,
                        FieldMode mode, int start_cursor);

// Reads a decimal number of 0 to 255 at the cursor, showing the initial
// value (nothing for 0), which Enter alone accepts. False for Esc, for no
// digits and for 256 or more.
bool ReadSmallNumber(std::uint8_t& value);

// One editor's state, from the element's first read to the editor's end.
struct EditorState {
  radio::ElementPlace place;
  // As last read from or written to the radio.
  radio::EepromElement reference;
  // The working copy in the grid.
  radio::EepromElement edited;
  int position = 0;
  int field_cursor = 1;
  bool hex_mode = true;
  // Takes precedence over hex mode.
  bool character_mode = false;
  bool quit = false;
  // A save created or replaced a Flex-file.
  bool new_file = false;

  FieldMode Mode() const;
};

// Every byte of the element in its grid cell of the editor's box, changed
// ones (against the reference) in white.
void ShowElementBytes(const EditorState& state);

// Writes the edited element to the session's radio in a window of its own;
// true when it was written and verified. After a read-back that differed,
// edited holds what the radio holds.
bool WriteEditedElement(boxlink::BoxSession& session, EditorState& state);

// The whole command on the session's box. kNewFile when a save created or
// replaced a Flex-file, so that the browser scans the directory again.
flex::SaveOutcome EditEeprom(boxlink::BoxSession& session);

}  // namespace editor
