/*
 * Turns one console key record into the escape sequence or text that stands for it in the kitty
 * keyboard protocol. KittyBytesOfKeyRecord first asks ModifierCode whether the key is itself a
 * modifier, since those report both press and release. Any other key counts only when it goes
 * down, and PressBytes builds its bytes once, to be repeated by the record's count. PressBytes
 * tries named keys, then function keys, then the keypad, and falls back on the character last, so
 * a key with a fixed sequence is not sent as text. Nothing is kept between calls: held modifiers
 * are read from each record.
 */
#include "platform/console_keys.h"

#include <algorithm>
#include <optional>

#include "platform/cp437.h"

namespace platform {

namespace {

// The console's virtual-key codes this needs.
namespace vk {
// The numpad digits and F1 to F12 are unbroken runs of codes, and the code below subtracts the
// first of a run to get an offset into it.
constexpr std::uint16_t kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11,
                        kMenu = 0x12, kCapital = 0x14, kEscape = 0x1B, kPrior = 0x21, kNext = 0x22,
                        kEnd = 0x23, kHome = 0x24, kLeft = 0x25, kUp = 0x26, kRight = 0x27,
                        kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E, kNumpad0 = 0x60,
                        kNumpad9 = 0x69, kMultiply = 0x6A, kAdd = 0x6B, kSeparator = 0x6C,
                        kSubtract = 0x6D, kDecimal = 0x6E, kDivide = 0x6F, kF1 = 0x70, kF12 = 0x7B,
                        kNumLock = 0x90, kScroll = 0x91, kLeftShift = 0xA0, kRightShift = 0xA1,
                        kLeftControl = 0xA2, kRightControl = 0xA3, kLeftMenu = 0xA4,
                        kRightMenu = 0xA5;
}  // namespace vk

constexpr std::uint16_t kRightShiftScan = 0x36;

// The kitty protocol's numbers for keys without a character.
constexpr std::uint32_t kKittyLeftShift = 57441, kKittyLeftCtrl = 57442, kKittyLeftAlt = 57443,
                        kKittyRightShift = 57447, kKittyRightCtrl = 57448, kKittyRightAlt = 57449,
                        kKittyCapsLock = 57358, kKittyScrollLock = 57359, kKittyNumLock = 57360,
                        kKittyKeypadZero = 57399, kKittyKeypadDecimal = 57409,
                        kKittyKeypadDivide = 57410, kKittyKeypadMultiply = 57411,
                        kKittyKeypadSubtract = 57412, kKittyKeypadAdd = 57413,
                        kKittyKeypadEnter = 57414, kKittyKeypadSeparator = 57416;

// True when at least one of the given bits is set, not when all are; a test for two keys held
// together needs two calls.
bool Held(const ConsoleKeyRecord& record, std::uint32_t keys) {
  return (record.control_keys & keys) != 0;
}

// AltGr is Right Alt with the Left Ctrl that Windows makes up for it: the
// layout's third level, text rather than Ctrl+Alt.
bool AltGr(const ConsoleKeyRecord& record) {
  return Held(record, console::kRightAlt) && Held(record, console::kLeftCtrl);
}

// The protocol's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.
int ModifierParameter(const ConsoleKeyRecord& record) {
  // AltGr drops the Alt and Ctrl parts but keeps Shift. Ctrl+Shift gives 1 + 1 + 4 = 6, Right Alt
  // alone 1 + 2 = 3, and AltGr alone stays 1, so its character goes out as plain text.
  const bool alt_gr = AltGr(record);
  int value = 1;
  if (Held(record, console::kShift)) value += 1;
  if (!alt_gr && Held(record, console::kLeftAlt | console::kRightAlt)) value += 2;
  if (!alt_gr && Held(record, console::kLeftCtrl | console::kRightCtrl)) value += 4;
  return value;
}

std::optional<std::uint32_t> ModifierCode(const ConsoleKeyRecord& record) {
  // The enhanced flag marks the right-hand Ctrl and Alt. Right Shift does not carry it, so the
  // plain Shift code is told apart by its scan code instead.
  const bool right = Held(record, console::kEnhancedKey);
  switch (record.virtual_key) {
    case vk::kShift:
      return record.scan_code == kRightShiftScan ? kKittyRightShift : kKittyLeftShift;
    case vk::kLeftShift: return kKittyLeftShift;
    case vk::kRightShift: return kKittyRightShift;
    case vk::kControl: return right ? kKittyRightCtrl : kKittyLeftCtrl;
    case vk::kLeftControl: return kKittyLeftCtrl;
    case vk::kRightControl: return kKittyRightCtrl;
    case vk::kMenu: return right ? kKittyRightAlt : kKittyLeftAlt;
    case vk::kLeftMenu: return kKittyLeftAlt;
    case vk::kRightMenu: return kKittyRightAlt;
    case vk::kCapital: return kKittyCapsLock;
    case vk::kScroll: return kKittyScrollLock;
    case vk::kNumLock: return kKittyNumLock;
    default: return std::nullopt;
  }
}

std::string Csi(std::uint32_t number, int modifiers, char final_byte) {
  std::string bytes = "\x1b[" + std::to_string(number);
  // A parameter of 1 means no modifiers and is left out: Page Up is ESC[5~ alone and ESC[5;5~ with
  // Ctrl.
  if (modifiers != 1) bytes += ";" + std::to_string(modifiers);
  bytes += final_byte;
  return bytes;
}

// CSI 1;m X, or CSI X without modifiers.
std::string Letter(int modifiers, char final_byte) {
  if (modifiers == 1) return std::string("\x1b[") + final_byte;
  return "\x1b[1;" + std::to_string(modifiers) + final_byte;
}

std::optional<std::uint32_t> KeypadCode(std::uint16_t virtual_key) {
  if (virtual_key >= vk::kNumpad0 && virtual_key <= vk::kNumpad9) {
    // Numpad 5 is 0x65, five past the first, so it becomes 57399 + 5 = 57404.
    return kKittyKeypadZero + (virtual_key - vk::kNumpad0);
  }
  switch (virtual_key) {
    case vk::kDecimal: return kKittyKeypadDecimal;
    case vk::kDivide: return kKittyKeypadDivide;
    case vk::kMultiply: return kKittyKeypadMultiply;
    case vk::kSubtract: return kKittyKeypadSubtract;
    case vk::kAdd: return kKittyKeypadAdd;
    case vk::kSeparator: return kKittyKeypadSeparator;
    default: return std::nullopt;
  }
}

// One press of the key, or empty.
std::string PressBytes(const ConsoleKeyRecord& record) {
  const int mods = ModifierParameter(record);
  // The numbers skip 16 and 22, so they need a table. Its first four entries are placeholders: F1
  // to F4 return with a letter before it is read, and F5, at index 4, gets 15.
  static constexpr std::uint32_t kFunctionNumbers[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24};
  static constexpr char kFunctionLetters[] = {'P', 'Q', 'R', 'S'};
  switch (record.virtual_key) {
    case vk::kUp: return Letter(mods, 'A');
    case vk::kDown: return Letter(mods, 'B');
    case vk::kRight: return Letter(mods, 'C');
    case vk::kLeft: return Letter(mods, 'D');
    case vk::kHome: return Letter(mods, 'H');
    case vk::kEnd: return Letter(mods, 'F');
    case vk::kInsert: return Csi(2, mods, '~');
    case vk::kDelete: return Csi(3, mods, '~');
    case vk::kPrior: return Csi(5, mods, '~');
    case vk::kNext: return Csi(6, mods, '~');
    case vk::kReturn:
      return Csi(Held(record, console::kEnhancedKey) ? kKittyKeypadEnter : 13, mods, 'u');
    case vk::kTab: return Csi(9, mods, 'u');
    case vk::kBack: return Csi(127, mods, 'u');
    case vk::kEscape: return Csi(27, mods, 'u');
    default: break;
  }
  if (record.virtual_key >= vk::kF1 && record.virtual_key <= vk::kF12) {
    const int index = record.virtual_key - vk::kF1;
    if (index < 4) return Letter(mods, kFunctionLetters[index]);
    return Csi(kFunctionNumbers[index], mods, '~');
  }
  const char16_t character = record.character;
  // This comes before the plain character, or a keypad digit would look like the one on the main
  // row. The modifiers are written even when they are 1, because the text is the third parameter:
  // numpad 5 typing "5" gives ESC[57404;1;53u.
  if (const std::optional<std::uint32_t> keypad = KeypadCode(record.virtual_key)) {
    std::string bytes = "\x1b[" + std::to_string(*keypad) + ";" + std::to_string(mods);
    if (character >= 0x20) bytes += ";" + std::to_string(static_cast<std::uint32_t>(character));
    return bytes + "u";
  }
  if (character == 0) return {};
  // A character outside the first plane has no code page 437 code: the
  // replacement character is refused as such.
  const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
  const char32_t text = surrogate ? U'\uFFFD' : static_cast<char32_t>(character);
  // Shift alone makes 2 and stays text, as the character already reflects it; 3 and above means
  // Alt or Ctrl. Ctrl+C arrives as character 3, but its key is C, so it is sent as ESC[99;5u.
  if (mods >= 3) {
    // With Alt or Ctrl the key counts, not what the layout made of it: the
    // letter or digit on the key, else its character.
    const std::uint16_t key = record.virtual_key;
    std::uint32_t base = 0;
    if (key >= 'A' && key <= 'Z') {
      base = static_cast<std::uint32_t>(key - 'A' + 'a');
    } else if (key >= '0' && key <= '9') {
      base = key;
    } else if (text >= 0x20) {
      base = static_cast<std::uint32_t>(text);
    }
    if (base == 0) return {};
    return Csi(base, mods, 'u');
  }
  std::string bytes;
  AppendAsUtf8(text, bytes);
  return bytes;
}

}  // namespace

std::string KittyBytesOfKeyRecord(const ConsoleKeyRecord& record) {
  // Modifiers go first because the check below discards releases. Left Ctrl gives ESC[57442;1:1u
  // going down and ESC[57442;1:3u coming up.
  if (const std::optional<std::uint32_t> modifier = ModifierCode(record)) {
    // A held modifier repeats its press; one is enough.
    return "\x1b[" + std::to_string(*modifier) + ";1:" + (record.key_down ? "1" : "3") + "u";
  }
  if (!record.key_down) return {};
  const std::string once = PressBytes(record);
  std::string bytes;
  // A repeat count of 0 still sends the key once.
  for (int i = 0; i < std::max<int>(record.repeat_count, 1); ++i) bytes += once;
  return bytes;
}

}  // namespace platform
