// The EEPROM editor's pieces without a radio: the byte texts of the three
// modes, the value a field stands for, the moves of the selected byte, the
// byte field with every exit code, and the small number input.

#include "editor/eeprom_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/fake_host.h"
#include "support/fresh_program.h"
#include "support/scripted_keys.h"
#include "ui/colours.h"
#include "ui/screen.h"

namespace editor {
namespace {

using platform::BiosKey;
using test_support::BackspaceKey;
using test_support::CharKey;
using test_support::EnterKey;
using test_support::EscKey;
using test_support::ExtendedKey;
using test_support::Keys;
using test_support::ScriptedKeys;
using test_support::TextKeys;
namespace scan = platform::scan;

// The width given to DecText is a minimum: 7 in width 3 is padded to 007, while 42 in width 1 and
// 1234 in width 3 come out whole. A byte then has two texts, the grid's, which takes three cells
// in each mode so that the columns line up, and the field's, without the blanks after it.
TEST(EditorTextTest, DecimalHexAndCharacterTexts) {
  EXPECT_EQ(DecText(7, 3), "007");
  EXPECT_EQ(DecText(255, 3), "255");
  EXPECT_EQ(DecText(42, 1), "42");
  EXPECT_EQ(DecText(0, 1), "0");
  EXPECT_EQ(DecText(1234, 3), "1234");

  struct Case {
    std::uint8_t byte;
    FieldMode mode;
    const char* grid;
    const char* field;
  };
  // A control character looks different in the two texts: 0x07 is a dot in the grid but 0xFF in
  // the field. 0x1F still counts as one, the space right after it does not, and 0x84 is kept as it
  // is.
  const Case cases[] = {
      {0x07, FieldMode::kDecimal, "007", "007"},
      {0xFF, FieldMode::kDecimal, "255", "255"},
      {0x0A, FieldMode::kHex, "0A ", "0A"},
      {0xC3, FieldMode::kHex, "C3 ", "C3"},
      {'A', FieldMode::kCharacter, "A  ", "A"},
      {' ', FieldMode::kCharacter, "   ", " "},
      {0x07, FieldMode::kCharacter, ".  ", "\xFF"},
      {0x1F, FieldMode::kCharacter, ".  ", "\xFF"},
      {0x84, FieldMode::kCharacter, "\x84  ", "\x84"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.byte) + " mode " + std::to_string(static_cast<int>(c.mode)));
    EXPECT_EQ(GridText(c.byte, c.mode), c.grid);
    EXPECT_EQ(FieldText(c.byte, c.mode), c.field);
  }
}

// FieldValue turns a field's text back into a byte and gives nullopt where no byte fits: three
// digits reach 999, so 255 is the last one accepted. In character mode the text alone is not
// enough, since 0x07 and 0x1F share the text 0xFF. A text equal to the reference text therefore
// gives back the reference byte, and 0xFF typed against the reference A gives the byte 0xFF.
TEST(EditorTextTest, ValueOfAnEditedField) {
  struct Case {
    const char* field;
    const char* reference_text;
    std::uint8_t reference_byte;
    FieldMode mode;
    std::optional<std::uint8_t> value;
  };
  const Case cases[] = {
      {"255", "007", 7, FieldMode::kDecimal, 255},
      {"256", "007", 7, FieldMode::kDecimal, std::nullopt},
      {"999", "007", 7, FieldMode::kDecimal, std::nullopt},
      {"000", "007", 7, FieldMode::kDecimal, 0},
      {"3A", "0A", 0x0A, FieldMode::kHex, 0x3A},
      {"FF", "0A", 0x0A, FieldMode::kHex, 0xFF},
      {"x", "A", 'A', FieldMode::kCharacter, 'x'},
      // Moving over a control character keeps it.
      {"\xFF", "\xFF", 0x07, FieldMode::kCharacter, 0x07},
      {"\xFF", "A", 'A', FieldMode::kCharacter, 0xFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldValue(c.field, c.reference_text, c.reference_byte, c.mode), c.value) << c.field;
  }
}

// Up and Down move by a line of 16 bytes, and a move that would leave the element is not made: 3
// goes down to 19, but 4 would reach 20, one past the last byte, and stays. Codes that do not
// move, such as kWrite, keep the position as well.
TEST(EditorMoveTest, MovesOfTheSelectedByteInAnElementOf20Bytes) {
  struct Case {
    int position;
    int code;
    int moved;
    // Character of the field to start on, counted from 1. It is 3 only where the byte was held at
    // the end of the element; the typing test below hands the same 3 to a field of one character.
    int field_cursor;
  };
  const Case cases[] = {
      {3, exit_code::kDown, 19, 1},
      {4, exit_code::kDown, 4, 1},
      {19, exit_code::kUp, 3, 1},
      {15, exit_code::kUp, 15, 1},
      {16, exit_code::kUp, 0, 1},
      // Right or Enter on the last byte stays on it, cursor on the last
      // character.
      {19, exit_code::kNext, 19, 3},
      {18, exit_code::kNext, 19, 1},
      {0, exit_code::kPrevious, 0, 1},
      {5, exit_code::kPrevious, 4, 1},
      {12, exit_code::kHome, 0, 1},
      {2, exit_code::kEnd, 19, 1},
      {7, exit_code::kEscape, 7, 1},
      {7, exit_code::kWrite, 7, 1},
      {7, exit_code::kSave, 7, 1},
  };
  for (const Case& c : cases) {
    const GridPosition moved = MoveInGrid(c.position, c.code, 20);
    EXPECT_EQ(moved.position, c.moved) << c.position << " code " << c.code;
    EXPECT_EQ(moved.field_cursor, c.field_cursor) << c.position << " code " << c.code;
  }
  // A new element shorter than the position (F10): its last byte.
  EXPECT_EQ(MoveInGrid(30, exit_code::kNextRecord, 4).position, 3);
  // Being cut to the last byte counts like running into the end with kNext, so the cursor goes to
  // character 3 here too.
  EXPECT_EQ(MoveInGrid(30, exit_code::kNextRecord, 4).field_cursor, 3);
  EXPECT_EQ(MoveInGrid(0, exit_code::kNext, 1).position, 0);
}

class EditorFieldTest : public test_support::FreshProgramTest<platform::FakeHost> {
 protected:
  void SetUp() override {
    FreshProgramTest::SetUp();
    // The script is built on the host, which is why it is an optional: it is made after the base
    // SetUp and dropped before the base TearDown.
    keys_.emplace(host());
    keys_->Install();
    ui::SetWindow(8, 5, 73, 22);
    ui::SetTextAttribute(ui::Attribute(ui::colours::kLightGrey, ui::colours::kBlue));
    ui::GotoXY(8, 3);
  }
  void TearDown() override {
    keys_.reset();
    FreshProgramTest::TearDown();
  }

  struct Edit {
    int code;
    std::string field;
  };
  Edit EditField(std::string field, std::string reference, FieldMode mode, int start,
                 std::vector<BiosKey> keys) {
    keys_->Script(std::move(keys));
    const int code = EditByteField(ui::colours::kLightBlue, field, reference, mode, start).code;
    EXPECT_EQ(keys_->unexpected(), 0);
    EXPECT_TRUE(keys_->ScriptDone());
    return {code, field};
  }
  // The field's screen cells: window column 8, line 3.
  static constexpr int kColumn = 15, kRow = 7;
  int CursorColumnAt(std::size_t screen) const {
    return keys_->screens()[screen].video.cursor_column + 1 - kColumn + 1;
  }

  std::optional<ScriptedKeys> keys_;
};

TEST_F(EditorFieldTest, ExitCodesOfTheMovementAndFunctionKeys) {
  struct Case {
    const char* name;
    int start;
    std::vector<BiosKey> keys;
    int code;
  };
  // The field 0A has two characters, so Left and Right first move inside it and leave only at its
  // ends: from 1, the first Right goes to 2 and the second exits with kNext. F2 has no exit code
  // of its own in this table and comes back as its scan code.
  const std::vector<Case> cases = {
      {"Home", 1, {ExtendedKey(scan::kHome)}, exit_code::kHome},
      {"Left from the first", 1, {ExtendedKey(scan::kLeft)}, exit_code::kPrevious},
      {"Left, Left", 2, {ExtendedKey(scan::kLeft), ExtendedKey(scan::kLeft)}, exit_code::kPrevious},
      {"Up", 1, {ExtendedKey(scan::kUp)}, exit_code::kUp},
      {"Esc", 1, {EscKey()}, exit_code::kEscape},
      {"Down", 1, {ExtendedKey(scan::kDown)}, exit_code::kDown},
      {"Right from the last", 2, {ExtendedKey(scan::kRight)}, exit_code::kNext},
      {"Right, Right", 1, {ExtendedKey(scan::kRight), ExtendedKey(scan::kRight)}, exit_code::kNext},
      {"Enter", 1, {EnterKey()}, exit_code::kNext},
      {"End", 1, {ExtendedKey(scan::kEnd)}, exit_code::kEnd},
      {"F1", 1, {ExtendedKey(scan::kF1)}, exit_code::kHelp},
      {"F4", 1, {ExtendedKey(scan::kF4)}, exit_code::kWrite},
      {"F8", 1, {ExtendedKey(scan::kF8)}, exit_code::kToggleHex},
      {"F10", 1, {ExtendedKey(scan::kF10)}, exit_code::kNextRecord},
      {"Alt+F4", 1, {ExtendedKey(0x6B)}, exit_code::kSave},
      {"Alt+F5", 1, {ExtendedKey(0x6C)}, exit_code::kSaveInverted},
      {"Alt+F8", 1, {ExtendedKey(0x6F)}, exit_code::kToggleCharacter},
      {"F2", 1, {ExtendedKey(scan::kF2)}, scan::kF2},
      // Keys that do nothing here.
      {"Tab and x", 1, {CharKey('\t'), CharKey('x'), EnterKey()}, exit_code::kNext},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EditField("0A", "0A", FieldMode::kHex, c.start, c.keys).code, c.code);
    // The window's attribute and cursor as before.
    EXPECT_EQ(ui::TextAttribute(), 0x17);
    EXPECT_EQ(ui::CursorColumn(), 8);
    EXPECT_EQ(ui::CursorRow(), 3);
  }
}

TEST_F(EditorFieldTest, TypingReplacesUnderTheCursorAndBeepsPastTheEnd) {
  // Hex: lower case is taken upper case; past the end a 100 Hz beep.
  Edit edit = EditField("0A", "0A", FieldMode::kHex, 1, Keys({TextKeys("c3f"), {EnterKey()}}));
  EXPECT_EQ(edit.field, "C3");
  EXPECT_EQ(edit.code, exit_code::kNext);
  ASSERT_EQ(host().beeps().size(), 1u);
  EXPECT_EQ(host().beeps()[0].first, 100);
  // The cursor moved on after each digit, and Right from past the end exits.
  EXPECT_EQ(CursorColumnAt(0), 1);
  EXPECT_EQ(CursorColumnAt(1), 2);
  EXPECT_EQ(CursorColumnAt(2), 3);
  EXPECT_EQ(
      EditField("0A", "0A", FieldMode::kHex, 1, Keys({TextKeys("12"), {ExtendedKey(scan::kRight)}}))
          .code,
      exit_code::kNext);

  // Decimal takes digits only; hex letters are ignored.
  edit = EditField("007", "007", FieldMode::kDecimal, 1, Keys({TextKeys("2a5b6"), {EnterKey()}}));
  EXPECT_EQ(edit.field, "256");
  // Characters as typed, not upper-cased; the start cursor 3 is the one
  // character.
  edit = EditField("A", "A", FieldMode::kCharacter, 3, {CharKey('q'), EnterKey()});
  EXPECT_EQ(edit.field, "q");
  edit = EditField("A", "A", FieldMode::kCharacter, 1, {CharKey('\xFF'), EnterKey()});
  EXPECT_EQ(edit.field, "A");
}

TEST_F(EditorFieldTest, BackspaceDelAndEscPutTheReferenceBack) {
  // Backspace on the first character: the whole field, exit to the byte
  // before.
  Edit edit = EditField("C3", "0A", FieldMode::kHex, 1, {BackspaceKey()});
  EXPECT_EQ(edit.field, "0A");
  EXPECT_EQ(edit.code, exit_code::kPrevious);
  // After a typed digit: one character back, the cursor with it.
  edit = EditField("0A", "0A", FieldMode::kHex, 1,
                   {CharKey('7'), CharKey('7'), BackspaceKey(), EnterKey()});
  EXPECT_EQ(edit.field, "7A");
  EXPECT_EQ(CursorColumnAt(3), 2);
  // Del: the reference character under the cursor, the cursor stays.
  edit = EditField("FF", "0A", FieldMode::kHex, 2, {ExtendedKey(scan::kDelete), EnterKey()});
  EXPECT_EQ(edit.field, "FA");
  EXPECT_EQ(CursorColumnAt(1), 2);
  edit = EditField("FF", "0A", FieldMode::kHex, 1, {CharKey('1'), EscKey()});
  EXPECT_EQ(edit.field, "0A");
  EXPECT_EQ(edit.code, exit_code::kEscape);
}

TEST_F(EditorFieldTest, FieldColoursWhileEditingAndAfter) {
  // In an attribute the high digit is the background and the low digit the text: 9 is light blue,
  // 1 blue, 7 light grey and F white. The window's own 0x17 therefore returns only for an
  // unchanged field.
  EditField("0A", "0A", FieldMode::kHex, 1, {CharKey('1'), EnterKey()});
  const std::vector<ScriptedKeys::Screen>& screens = keys_->screens();
  // Equal to the reference: light grey on light blue; changed: white.
  EXPECT_EQ(screens[0].video.AttrAt(kColumn, kRow), 0x97);
  EXPECT_EQ(screens[0].Chars(kRow, kColumn, kColumn + 1), "0A");
  EXPECT_EQ(screens[1].video.AttrAt(kColumn, kRow), 0x9F);
  EXPECT_EQ(screens[1].Chars(kRow, kColumn, kColumn + 1), "1A");
  // When it ends: the window's background, white for a change.
  EXPECT_EQ(platform::Video().AttrAt(kColumn, kRow), 0x1F);
  EditField("0A", "0A", FieldMode::kHex, 1, {EnterKey()});
  EXPECT_EQ(platform::Video().AttrAt(kColumn, kRow), 0x17);
}

class SmallNumberTest : public EditorFieldTest {
 protected:
  // Reads one number from scripted keys, starting from the given initial value. nullopt means that
  // ReadSmallNumber returned false, and in that case the caller's value must be untouched.
  std::optional<int> Read(std::uint8_t initial, std::vector<BiosKey> keys) {
    keys_->Script(std::move(keys));
    std::uint8_t value = initial;
    const bool given = ReadSmallNumber(value);
    EXPECT_EQ(keys_->unexpected(), 0);
    EXPECT_TRUE(keys_->ScriptDone());
    if (!given) {
      EXPECT_EQ(value, initial);
      return std::nullopt;
    }
    return value;
  }
};

// An initial value of 0 counts as none, so Enter waits for a digit, while an initial 1 can be
// taken with Enter at once. Once Backspace has erased that 1, Enter waits again.
TEST_F(SmallNumberTest, DigitsEnterEscAndTheInitialValue) {
  struct Case {
    const char* name;
    std::uint8_t initial;
    std::vector<BiosKey> keys;
    std::optional<int> value;
  };
  // 65536 is tried besides 256 because it would wrap to 0 in sixteen bits and then pass for a
  // valid byte.
  const std::vector<Case> cases = {
      {"42", 0, Keys({TextKeys("42"), {EnterKey()}}), 42},
      {"255", 0, Keys({TextKeys("255"), {EnterKey()}}), 255},
      {"256", 0, Keys({TextKeys("256"), {EnterKey()}}), std::nullopt},
      {"65536", 0, Keys({TextKeys("65536"), {EnterKey()}}), std::nullopt},
      {"0", 0, Keys({TextKeys("0"), {EnterKey()}}), 0},
      // Enter without a digit waits on; other keys are ignored.
      {"Enter first", 0, Keys({{EnterKey()}, TextKeys("x7"), {EnterKey()}}), 7},
      {"Esc", 0, Keys({TextKeys("12"), {EscKey()}}), std::nullopt},
      {"Backspace", 0, Keys({TextKeys("129"), {BackspaceKey()}, TextKeys("8"), {EnterKey()}}), 128},
      {"initial taken", 1, {EnterKey()}, 1},
      {"initial replaced", 1, Keys({TextKeys("3"), {EnterKey()}}), 3},
      {"initial erased", 1, {BackspaceKey(), EnterKey(), EscKey()}, std::nullopt},
      {"initial and Esc", 1, {EscKey()}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ClearScreen();
    ui::GotoXY(5, 2);
    EXPECT_EQ(Read(c.initial, c.keys), c.value);
  }
}

TEST_F(SmallNumberTest, InitialValueIsShownAndErasedByTheFirstDigit) {
  ui::ClearScreen();
  ui::GotoXY(5, 2);
  // The cursor stands on the shown 1, not after it, so 4 replaces it instead of making 14. The
  // last screen shows that Backspace also clears the 2 from the screen.
  Read(1, Keys({TextKeys("42"), {BackspaceKey(), EnterKey()}}));
  const std::vector<ScriptedKeys::Screen>& screens = keys_->screens();
  // Window column 5 of line 2 is screen column 12, row 6.
  EXPECT_EQ(screens[0].Chars(6, 12, 20), "1");
  EXPECT_EQ(screens[0].video.cursor_column + 1, 12);
  EXPECT_EQ(screens[1].Chars(6, 12, 20), "4");
  EXPECT_EQ(screens[2].Chars(6, 12, 20), "42");
  EXPECT_EQ(screens[3].Chars(6, 12, 20), "4");
}

}  // namespace
}  // namespace editor
