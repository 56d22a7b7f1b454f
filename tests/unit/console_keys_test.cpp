/*
 * Checks that console key records end up as the right key events after two steps: a record is
 * turned into a byte sequence, and the key decoder reads those bytes back. Small builders make
 * press and release records, and one decoder takes all records of a case in order, so what it
 * remembers of held modifiers carries over from one record to the next. The tests cover BIOS key
 * codes, the side of a modifier, repeats, and characters that have no code.
 */
#include "platform/console_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/key_decoder.h"

namespace platform {
namespace {

using Kind = KeyEvent::Kind;

// The console's numbers, as Windows gives them.
constexpr std::uint16_t kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkReturn = 0x0D,
                        kVkEscape = 0x1B, kVkLeft = 0x25, kVkF1 = 0x70, kVkF10 = 0x79,
                        kVkNumpad5 = 0x65, kVkDelete = 0x2E, kVkBack = 0x08, kVkTab = 0x09;
constexpr std::uint32_t kLeftAlt = console::kLeftAlt, kRightAlt = console::kRightAlt,
                        kLeftCtrl = console::kLeftCtrl, kShift = console::kShift,
                        kEnhanced = console::kEnhancedKey;

// Builds a press with a repeat count of one. The arguments come in a different order from the
// record's fields, where the scan code stands before the character.
ConsoleKeyRecord Down(std::uint16_t virtual_key, char16_t character = 0, std::uint32_t control = 0,
                      std::uint16_t scan = 0) {
  return ConsoleKeyRecord{true, 1, virtual_key, scan, character, control};
}

// Works on a copy, so the caller's press can still be used. Character and control bits stay as
// they were at the press.
ConsoleKeyRecord Up(ConsoleKeyRecord record) {
  record.key_down = false;
  return record;
}

// What the records come to after the decoder every console feeds.
std::vector<KeyEvent> Decoded(const std::vector<ConsoleKeyRecord>& records) {
  // Shared by all records of the call, because a modifier repeat can be told from a first press
  // just by what came before.
  KeyDecoder decoder;
  std::vector<KeyEvent> events;
  for (const ConsoleKeyRecord& record : records) {
    const std::string bytes = KittyBytesOfKeyRecord(record);
    decoder.Feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()),
                 events);
  }
  // A sequence left unfinished would swallow the beginning of the next key.
  EXPECT_FALSE(decoder.Pending()) << "a record left the decoder waiting for more";
  return events;
}

KeyEvent Key(std::uint8_t character, std::uint8_t scan) { return {Kind::kKey, {character, scan}}; }

TEST(ConsoleKeys, EachKeyRecordGivesTheBiosKeyOfThatKey) {
  struct Case {
    const char* name;
    ConsoleKeyRecord record;
    BiosKey key;
  };
  // Keys without a character have 0 there and are told apart by the second number, so F1 gives
  // 3Bh, with Shift 54h and with Ctrl 5Eh. AltGr+Q expects 03h, the key that carries @ on a US
  // keyboard, instead of the record's own 10h.
  const Case cases[] = {
      {"a", Down('A', u'a', 0, 0x1E), {'a', 0x1E}},
      {"Shift+a", Down('A', u'A', kShift, 0x1E), {'A', 0x1E}},
      {"Ctrl+C", Down('C', 0x03, kLeftCtrl, 0x2E), {0x03, 0x2E}},
      {"Alt+X", Down('X', u'x', kLeftAlt, 0x2D), {0x00, 0x2D}},
      {"Enter", Down(kVkReturn, u'\r', 0, 0x1C), {0x0D, 0x1C}},
      {"Ctrl+Enter", Down(kVkReturn, u'\n', kLeftCtrl, 0x1C), {0x0A, 0x1C}},
      {"Esc", Down(kVkEscape, 0x1B, 0, 0x01), {0x1B, 0x01}},
      {"Backspace", Down(kVkBack, 0x08, 0, 0x0E), {0x08, 0x0E}},
      {"Shift+Tab", Down(kVkTab, u'\t', kShift, 0x0F), {0x00, 0x0F}},
      {"F1", Down(kVkF1, 0, 0, 0x3B), {0x00, 0x3B}},
      {"Shift+F1", Down(kVkF1, 0, kShift, 0x3B), {0x00, 0x54}},
      {"Ctrl+F1", Down(kVkF1, 0, kLeftCtrl, 0x3B), {0x00, 0x5E}},
      {"Alt+F10", Down(kVkF10, 0, kLeftAlt, 0x44), {0x00, 0x71}},
      {"Left", Down(kVkLeft, 0, kEnhanced, 0x4B), {0x00, 0x4B}},
      {"Ctrl+Left", Down(kVkLeft, 0, kEnhanced | kLeftCtrl, 0x4B), {0x00, 0x73}},
      {"Delete", Down(kVkDelete, 0, kEnhanced, 0x53), {0x00, 0x53}},
      {"keypad 5", Down(kVkNumpad5, u'5', 0, 0x4C), {'5', 0x4C}},
      // AltGr is the layout's third level: its character, not Ctrl+Alt.
      {"AltGr+Q (@)", Down('Q', u'@', kRightAlt | kLeftCtrl, 0x10), {'@', 0x03}},
      {"e acute", Down(0xDE, u'\u00e9', 0, 0x28), {0x82, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The release follows the press, so the single event expected below also shows that a release
    // types nothing.
    const std::vector<KeyEvent> events = Decoded({c.record, Up(c.record)});
    ASSERT_EQ(events.size(), 1U);
    ASSERT_EQ(events[0].kind, Kind::kKey);
    EXPECT_EQ(events[0].key.character, c.key.character);
    // A character without a key of its own on the PC keyboard has no scan
    // code to compare.
    if (c.key.scan != 0) {
      EXPECT_EQ(events[0].key, c.key);
    }
  }
}

// Windows reports a modifier's press and its release, so a held Alt, Ctrl
// or Shift is known in every console (its key bar shows while it is held).
TEST(ConsoleKeys, ModifiersArePressedAndReleasedOnTheirSide) {
  struct Case {
    const char* name;
    ConsoleKeyRecord record;
    Modifier modifier;
  };
  // Both Shift keys have the same virtual key and control bit and differ just in their scan code,
  // 2Ah and 36h. For Ctrl and Alt the enhanced bit marks the right-hand key.
  const Case cases[] = {
      {"left Shift", Down(kVkShift, 0, kShift, 0x2A), Modifier::kLeftShift},
      {"right Shift", Down(kVkShift, 0, kShift, 0x36), Modifier::kRightShift},
      {"left Ctrl", Down(kVkControl, 0, kLeftCtrl, 0x1D), Modifier::kLeftCtrl},
      {"right Ctrl", Down(kVkControl, 0, kEnhanced, 0x1D), Modifier::kRightCtrl},
      {"left Alt", Down(kVkMenu, 0, kLeftAlt, 0x38), Modifier::kLeftAlt},
      {"right Alt", Down(kVkMenu, 0, kEnhanced | kRightAlt, 0x38), Modifier::kRightAlt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleKeyRecord repeated = c.record;
    // Three repeats in one record must still add just one press event.
    repeated.repeat_count = 3;
    const std::vector<KeyEvent> events = Decoded({c.record, repeated, Up(c.record)});
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[0].kind, Kind::kModifierPress);
    EXPECT_EQ(events[0].modifier, c.modifier);
    EXPECT_EQ(events[1].kind, Kind::kModifierPress) << "a held modifier's repeats are one press";
    EXPECT_EQ(events[2].kind, Kind::kModifierRelease);
    EXPECT_EQ(events[2].modifier, c.modifier);
  }
}

TEST(ConsoleKeys, ARepeatedKeyIsTypedAsOftenAsItRepeatedAndAReleaseTypesNothing) {
  // One record can stand for several keystrokes: a count of 4 gives four equal events.
  ConsoleKeyRecord held = Down('A', u'a', 0, 0x1E);
  held.repeat_count = 4;
  EXPECT_EQ(Decoded({held}), std::vector<KeyEvent>(4, Key('a', 0x1E)));
  EXPECT_TRUE(Decoded({Up(Down(kVkF1, 0, 0, 0x3B))}).empty());
}

TEST(ConsoleKeys, ACharacterWithoutACodeIsRefusedNeverStoredAsAnother) {
  // The euro sign has no code in code page 437, and D83Dh is half of a surrogate pair, no
  // character by itself. Both must give an event that says so, instead of silence or a lookalike.
  for (const char16_t character : {u'\u20ac', char16_t{0xD83D}}) {
    const std::vector<KeyEvent> events = Decoded({Down('E', character, 0, 0x12)});
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].kind, Kind::kRefused);
  }
}

}  // namespace
}  // namespace platform
