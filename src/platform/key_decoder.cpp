#include "platform/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace platform {
namespace {

constexpr std::uint8_t kEscByte = 0x1B;
constexpr KeyEvent kEscKey{KeyEvent::Kind::kKey, {keys::kEsc, scan::kEscScan}};

// A key as the terminal names it, before it becomes a BIOS code.
enum class Key : std::uint8_t {
  kCharacter,
  kFunction,
  kHome,
  kUp,
  kPageUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete,
  kEnter,
  kTab,
  kBackspace,
  kEsc,
  kKeypad,
};

struct Mods {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
};

struct Stroke {
  Key key = Key::kCharacter;
  // kCharacter: the character typed; kKeypad: the character of the key.
  char32_t character = 0;
  // kFunction: 1-12; kKeypad: the key's scan code.
  int number = 0;
  Mods mods;
};

Stroke Character(char32_t character, Mods mods = {}) {
  return {Key::kCharacter, character, 0, mods};
}
Stroke Function(int number, Mods mods = {}) { return {Key::kFunction, 0, number, mods}; }
Stroke Plain(Key key, Mods mods = {}) { return {key, 0, 0, mods}; }
Stroke Keypad(char32_t character, int scan) { return {Key::kKeypad, character, scan, {}}; }

constexpr Mods kShift{true, false, false};
constexpr Mods kCtrl{false, false, true};
constexpr Mods kAlt{false, true, false};

Mods operator|(Mods a, Mods b) { return {a.shift || b.shift, a.alt || b.alt, a.ctrl || b.ctrl}; }

// The modifier parameter is 1 + bits: shift 1, alt 2, ctrl 4. Super, hyper,
// meta and the lock bits have no BIOS meaning; an absent parameter is 0.
Mods ModsFromParameter(std::uint32_t value) {
  const std::uint32_t bits = value > 0 ? value - 1 : 0;
  return {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

// The US keyboard: which key (scan code) types each ASCII character, and what
// Shift makes of it.
struct UsLayout {
  std::array<std::uint8_t, 128> scan{};
  std::array<char, 128> shifted{};
};

constexpr UsLayout kUs = [] {
  struct Row {
    std::uint8_t scan;
    char plain;
    char shifted;
  };
  constexpr Row kRows[] = {
      {0x29, '`', '~'},  {0x02, '1', '!'},  {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'},
      {0x06, '5', '%'},  {0x07, '6', '^'},  {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('},
      {0x0B, '0', ')'},  {0x0C, '-', '_'},  {0x0D, '=', '+'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'},
      {0x12, 'e', 'E'},  {0x13, 'r', 'R'},  {0x14, 't', 'T'}, {0x15, 'y', 'Y'}, {0x16, 'u', 'U'},
      {0x17, 'i', 'I'},  {0x18, 'o', 'O'},  {0x19, 'p', 'P'}, {0x1A, '[', '{'}, {0x1B, ']', '}'},
      {0x1E, 'a', 'A'},  {0x1F, 's', 'S'},  {0x20, 'd', 'D'}, {0x21, 'f', 'F'}, {0x22, 'g', 'G'},
      {0x23, 'h', 'H'},  {0x24, 'j', 'J'},  {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x27, ';', ':'},
      {0x28, '\'', '"'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
      {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
      {0x34, '.', '>'},  {0x35, '/', '?'},  {0x39, ' ', ' '},
  };
  UsLayout layout;
  for (std::size_t c = 0; c < 128; ++c) layout.shifted[c] = static_cast<char>(c);
  for (const Row& row : kRows) {
    const std::size_t plain = static_cast<unsigned char>(row.plain);
    const std::size_t shifted = static_cast<unsigned char>(row.shifted);
    layout.scan[plain] = row.scan;
    layout.scan[shifted] = row.scan;
    layout.shifted[plain] = row.shifted;
  }
  return layout;
}();

// What Shift types on a key that was reported by its unshifted character.
char32_t Shifted(char32_t character) {
  if (character < 0x80) return static_cast<unsigned char>(kUs.shifted[character]);
  // Latin-1 small letters à..þ (not ÷) have their capitals 20h below.
  if (character >= 0xE0 && character <= 0xFE && character != 0xF7) return character - 0x20;
  return character;
}

BiosKey AltCharacter(std::uint8_t character, std::uint8_t scan) {
  if (character == ' ') return {0x20, 0x39};
  // The digit row has its own Alt codes, 78h for Alt+1 to 83h for Alt+=.
  if (scan >= 0x02 && scan <= 0x0D) return {0, static_cast<std::uint8_t>(0x78 + scan - 0x02)};
  return {0, scan};
}

std::optional<BiosKey> CtrlCharacter(std::uint8_t character, std::uint8_t scan) {
  const std::uint8_t lower = character | 0x20;
  if (lower >= 'a' && lower <= 'z') {
    // Ctrl+J types the same Ctrl+Enter as the raw LF that terminals send for it.
    if (lower == 'j') return BiosKey{keys::kCtrlEnter, scan::kEnterScan};
    return BiosKey{static_cast<std::uint8_t>(lower - 0x60), scan};
  }
  switch (scan) {
    case 0x1A: return BiosKey{0x1B, scan};  // [
    case 0x1B: return BiosKey{0x1D, scan};  // ]
    case 0x2B: return BiosKey{0x1C, scan};  // backslash
    case 0x0C: return BiosKey{0x1F, scan};  // -
    case 0x07: return BiosKey{0x1E, scan};  // 6
    case 0x03: return BiosKey{0x00, scan};  // 2
    case 0x39: return BiosKey{0x20, scan};  // space
    default: return std::nullopt;           // the BIOS stores nothing for these
  }
}

std::optional<BiosKey> CharacterKey(char32_t character, Mods mods) {
  if (character < 0x80) {
    if (character < 0x20 || character == 0x7F) return std::nullopt;
    const auto ascii = static_cast<std::uint8_t>(character);
    const std::uint8_t scan = kUs.scan[ascii];
    if (mods.alt) return AltCharacter(ascii, scan);
    if (mods.ctrl) return CtrlCharacter(ascii, scan);
    return BiosKey{ascii, scan};
  }
  // Alt and Ctrl have no BIOS code with a national letter.
  if (mods.alt || mods.ctrl) return std::nullopt;
  const std::uint8_t byte = UnicodeToCp437(character);
  if (byte == 0) return std::nullopt;
  return BiosKey{byte, 0};
}

struct NavigationCodes {
  std::uint8_t plain;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

NavigationCodes Navigation(Key key) {
  switch (key) {
    case Key::kHome: return {scan::kHome, scan::kCtrlHome, 0x97};
    case Key::kUp: return {scan::kUp, 0x8D, 0x98};
    case Key::kPageUp: return {scan::kPageUp, scan::kCtrlPageUp, 0x99};
    case Key::kLeft: return {scan::kLeft, scan::kCtrlLeft, 0x9B};
    case Key::kRight: return {scan::kRight, scan::kCtrlRight, 0x9D};
    case Key::kEnd: return {scan::kEnd, scan::kCtrlEnd, 0x9F};
    case Key::kDown: return {scan::kDown, 0x91, 0xA0};
    case Key::kPageDown: return {scan::kPageDown, scan::kCtrlPageDown, 0xA1};
    case Key::kInsert: return {scan::kInsert, 0x92, 0xA2};
    default: return {scan::kDelete, 0x93, 0xA3};
  }
}

// Alt wins over Ctrl, Ctrl over Shift, as on the PC keyboard.
std::optional<BiosKey> ToBios(const Stroke& stroke) {
  const Mods mods = stroke.mods;
  switch (stroke.key) {
    case Key::kCharacter: return CharacterKey(stroke.character, mods);
    case Key::kFunction: {
      const int f = stroke.number;
      int code = 0;
      if (f <= 10) {
        code = (mods.alt     ? scan::kAltF1
                : mods.ctrl  ? scan::kCtrlF1
                : mods.shift ? scan::kShiftF1
                             : scan::kF1) +
               f - 1;
      } else {
        code = (mods.alt ? 0x8B : mods.ctrl ? 0x89 : mods.shift ? 0x87 : scan::kF11) + f - 11;
      }
      return BiosKey{0, static_cast<std::uint8_t>(code)};
    }
    case Key::kHome:
    case Key::kUp:
    case Key::kPageUp:
    case Key::kLeft:
    case Key::kRight:
    case Key::kEnd:
    case Key::kDown:
    case Key::kPageDown:
    case Key::kInsert:
    case Key::kDelete: {
      const NavigationCodes codes = Navigation(stroke.key);
      return BiosKey{0, mods.alt ? codes.alt : mods.ctrl ? codes.ctrl : codes.plain};
    }
    case Key::kEnter:
      if (mods.alt) return BiosKey{0, scan::kEnterScan};
      return BiosKey{mods.ctrl ? keys::kCtrlEnter : keys::kEnter, scan::kEnterScan};
    case Key::kTab:
      if (mods.alt) return BiosKey{0, 0xA5};
      if (mods.ctrl) return BiosKey{0, 0x94};
      return BiosKey{static_cast<std::uint8_t>(mods.shift ? 0 : keys::kTab), scan::kTabScan};
    case Key::kBackspace:
      if (mods.alt) return BiosKey{0, scan::kBackspaceScan};
      return BiosKey{static_cast<std::uint8_t>(mods.ctrl ? 0x7F : keys::kBackspace),
                     scan::kBackspaceScan};
    case Key::kEsc:
      return BiosKey{static_cast<std::uint8_t>(mods.alt ? 0 : keys::kEsc), scan::kEscScan};
    case Key::kKeypad: {
      const std::uint8_t byte = UnicodeToCp437(stroke.character);
      if (byte < 0x20) return std::nullopt;
      return BiosKey{byte, static_cast<std::uint8_t>(stroke.number)};
    }
  }
  return std::nullopt;
}

// A letter or sign typed that the screen's code page cannot hold: it must
// not be stored as another one.
bool IsCharacterWithoutCode(const Stroke& stroke) {
  return stroke.key == Key::kCharacter && stroke.character >= 0xA0 && !stroke.mods.alt &&
         !stroke.mods.ctrl && UnicodeToCp437(stroke.character) == 0;
}

// Where the keys of a sequence go. An ESC in front of the sequence (how rxvt
// and others send Alt with a key that has a sequence of its own) adds Alt.
struct Sink {
  std::vector<KeyEvent>& events;
  bool alt = false;
  int keys = 0;

  void Add(Stroke stroke) {
    if (alt) stroke.mods.alt = true;
    if (const std::optional<BiosKey> key = ToBios(stroke)) {
      events.push_back({KeyEvent::Kind::kKey, *key});
      ++keys;
    } else if (IsCharacterWithoutCode(stroke)) {
      KeyEvent refused;
      refused.kind = KeyEvent::Kind::kRefused;
      events.push_back(refused);
    }
  }
  void Push(const KeyEvent& event) { events.push_back(event); }
};

void Emit(const Stroke& stroke, std::vector<KeyEvent>& events) { Sink{events}.Add(stroke); }

// A control byte typed outside of sequences.
Stroke ControlStroke(std::uint8_t byte) {
  switch (byte) {
    case 0x00: return Character('@', kCtrl);
    case 0x08:
    case 0x7F: return Plain(Key::kBackspace);
    case 0x09: return Plain(Key::kTab);
    case 0x0A: return Plain(Key::kEnter, kCtrl);
    case 0x0D: return Plain(Key::kEnter);
    case 0x1C: return Character('\\', kCtrl);
    case 0x1D: return Character(']', kCtrl);
    case 0x1E: return Character('^', kCtrl);
    case 0x1F: return Character('_', kCtrl);
    default: return Character(static_cast<char32_t>('a' + byte - 1), kCtrl);
  }
}

// The numeric fields of a sequence: fields split by ';', subfields by ':'.
// Values beyond the capacity are read and ignored.
struct Parameters {
  static constexpr int kFields = 4;
  static constexpr int kSubfields = 8;
  static constexpr std::uint32_t kLargest = 10'000'000;

  std::array<std::array<std::uint32_t, kSubfields>, kFields> values{};
  std::array<int, kFields> subfields{};
  int fields = 0;
  std::uint8_t marker = 0;  // a private marker < = > ?, or 0
  bool valid = true;

  std::uint32_t Get(int field, int subfield = 0) const {
    if (field >= std::min(fields, kFields) || subfield >= subfields[field]) return 0;
    return values[field][subfield];
  }
  std::span<const std::uint32_t> Field(int field) const {
    if (field >= std::min(fields, kFields)) return {};
    return {values[field].data(), static_cast<std::size_t>(subfields[field])};
  }
};

Parameters Parse(std::span<const std::uint8_t> body) {
  Parameters p;
  std::size_t i = 0;
  if (!body.empty() && body[0] >= 0x3C && body[0] <= 0x3F) p.marker = body[i++];
  if (i == body.size()) return p;
  p.fields = 1;
  p.subfields[0] = 1;
  int subfield = 0;
  for (; i < body.size(); ++i) {
    const std::uint8_t byte = body[i];
    const int field = p.fields - 1;
    if (byte >= '0' && byte <= '9') {
      if (field < Parameters::kFields && subfield < Parameters::kSubfields) {
        std::uint32_t& value = p.values[field][subfield];
        value = std::min(value * 10 + (byte - '0'), Parameters::kLargest);
      }
    } else if (byte == ';') {
      ++p.fields;
      subfield = 0;
      if (p.fields <= Parameters::kFields) p.subfields[p.fields - 1] = 1;
    } else if (byte == ':') {
      ++subfield;
      if (field < Parameters::kFields && subfield < Parameters::kSubfields) {
        p.subfields[field] = subfield + 1;
      }
    } else {
      p.valid = false;  // an intermediate byte or a second marker: nothing a key sends
      return p;
    }
  }
  return p;
}

constexpr std::uint32_t kRelease = 3;

// CSI n ~ and the rxvt suffixes: the VT220 key numbers.
std::optional<Stroke> NumberedKey(std::uint32_t number) {
  switch (number) {
    case 1:
    case 7: return Plain(Key::kHome);
    case 2: return Plain(Key::kInsert);
    case 3: return Plain(Key::kDelete);
    case 4:
    case 8: return Plain(Key::kEnd);
    case 5: return Plain(Key::kPageUp);
    case 6: return Plain(Key::kPageDown);
    default: break;
  }
  const int n = static_cast<int>(number);
  if (n >= 11 && n <= 15) return Function(n - 10);
  if (n >= 17 && n <= 21) return Function(n - 11);
  if (n == 23 || n == 24) return Function(n - 12);
  // F13-F20, which the Linux console and rxvt send for Shift+F3..F10.
  if (n == 25 || n == 26) return Function(n - 22, kShift);
  if (n == 28 || n == 29) return Function(n - 23, kShift);
  if (n >= 31 && n <= 34) return Function(n - 24, kShift);
  return std::nullopt;
}

// The final letters of CSI/SS3 cursor and F1-F4 keys.
std::optional<Stroke> LetterKey(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A': return Plain(Key::kUp);
    case 'B': return Plain(Key::kDown);
    case 'C': return Plain(Key::kRight);
    case 'D': return Plain(Key::kLeft);
    case 'H': return Plain(Key::kHome);
    case 'F': return Plain(Key::kEnd);
    case 'P': return Function(1);
    case 'Q': return Function(2);
    case 'R': return Function(3);
    case 'S': return Function(4);
    default: return std::nullopt;
  }
}

// SS3 keys of the application keypad.
std::optional<Stroke> ApplicationKeypadKey(std::uint8_t final_byte) {
  static constexpr std::uint8_t kDigitScans[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                                   0x4C, 0x4D, 0x47, 0x48, 0x49};
  if (final_byte >= 'p' && final_byte <= 'y') {
    return Keypad(static_cast<char32_t>('0' + final_byte - 'p'), kDigitScans[final_byte - 'p']);
  }
  switch (final_byte) {
    case 'M': return Plain(Key::kEnter);
    case 'j': return Keypad('*', 0x37);
    case 'k': return Keypad('+', 0x4E);
    case 'l': return Keypad(',', 0x33);
    case 'm': return Keypad('-', 0x4A);
    case 'n': return Keypad('.', 0x53);
    case 'o': return Keypad('/', 0x35);
    case 'X': return Keypad('=', 0x0D);
    default: return std::nullopt;
  }
}

// Kitty's own numbers for keys without a character.
constexpr std::uint32_t kPrivateUseFirst = 57344;
constexpr std::uint32_t kPrivateUseLast = 63743;
constexpr std::uint32_t kKeypadZero = 57399;
constexpr std::uint32_t kKeypadEnter = 57414;
constexpr std::uint32_t kKeypadSeparator = 57416;
constexpr std::uint32_t kKeypadLeft = 57417;
constexpr std::uint32_t kKeypadDelete = 57426;

std::optional<Modifier> ModifierKey(std::uint32_t code) {
  switch (code) {
    case 57441: return Modifier::kLeftShift;
    case 57442: return Modifier::kLeftCtrl;
    case 57443: return Modifier::kLeftAlt;
    case 57447: return Modifier::kRightShift;
    case 57448: return Modifier::kRightCtrl;
    case 57449: return Modifier::kRightAlt;
    case 57358: return Modifier::kCapsLock;
    case 57359: return Modifier::kScrollLock;
    case 57360: return Modifier::kNumLock;
    default: return std::nullopt;
  }
}

std::optional<Stroke> KittyKeypadKey(std::uint32_t code, std::span<const std::uint32_t> text) {
  if (code >= kKeypadLeft && code <= kKeypadDelete) {
    static constexpr Key kKeys[] = {Key::kLeft,   Key::kRight,    Key::kUp,   Key::kDown,
                                    Key::kPageUp, Key::kPageDown, Key::kHome, Key::kEnd,
                                    Key::kInsert, Key::kDelete};
    return Plain(kKeys[code - kKeypadLeft]);
  }
  struct Entry {
    char32_t character;
    int scan;
  };
  static constexpr Entry kEntries[] = {
      {'0', 0x52}, {'1', 0x4F}, {'2', 0x50}, {'3', 0x51}, {'4', 0x4B}, {'5', 0x4C},
      {'6', 0x4D}, {'7', 0x47}, {'8', 0x48}, {'9', 0x49}, {'.', 0x53}, {'/', 0x35},
      {'*', 0x37}, {'-', 0x4A}, {'+', 0x4E}, {0, 0},      {'=', 0x0D}, {',', 0x33},
  };
  static_assert(std::size(kEntries) == kKeypadSeparator - kKeypadZero + 1);
  const Entry& entry = kEntries[code - kKeypadZero];
  if (entry.character == 0) return std::nullopt;  // keypad Enter, handled by the caller
  // The layout decides what the keypad's decimal key types (a comma in many).
  return Keypad(text.empty() ? entry.character : text[0], entry.scan);
}

// CSI code[:shifted[:base]] ; mods[:event] ; text u (kitty, and xterm's
// formatOtherKeys) and CSI 27 ; mods ; code ~ (modifyOtherKeys).
void CodeKey(std::uint32_t code, std::uint32_t shifted, std::uint32_t mod_value,
             std::uint32_t event, std::span<const std::uint32_t> text, Sink& sink) {
  const bool release = event == kRelease;
  if (const std::optional<Modifier> modifier = ModifierKey(code)) {
    sink.Push({release ? KeyEvent::Kind::kModifierRelease : KeyEvent::Kind::kModifierPress,
               {},
               *modifier});
    return;
  }
  if (release) return;
  const Mods mods = ModsFromParameter(mod_value);
  switch (code) {
    case 13: sink.Add(Plain(Key::kEnter, mods)); return;
    case 9: sink.Add(Plain(Key::kTab, mods)); return;
    case 8:
    case 127: sink.Add(Plain(Key::kBackspace, mods)); return;
    case 27: sink.Add(Plain(Key::kEsc, mods)); return;
    default: break;
  }
  if (code == kKeypadEnter) {
    sink.Add(Plain(Key::kEnter, mods));
    return;
  }
  if (code >= kKeypadZero && code <= kKeypadDelete) {
    if (const std::optional<Stroke> stroke = KittyKeypadKey(code, text)) {
      Stroke with_mods = *stroke;
      if (with_mods.key != Key::kKeypad) with_mods.mods = mods;
      sink.Add(with_mods);
    }
    return;
  }
  // Lock keys, F13-F35, media and the other modifiers have no BIOS key.
  if (code >= kPrivateUseFirst && code <= kPrivateUseLast) return;
  // The text is what the layout (or a compose key) made of the key.
  if (!text.empty()) {
    for (const std::uint32_t character : text) sink.Add(Character(character));
    return;
  }
  if (code == 0) return;
  char32_t character = code;
  if (mods.shift && !mods.alt && !mods.ctrl) character = shifted != 0 ? shifted : Shifted(code);
  sink.Add(Character(character, mods));
}

enum class Marker : std::uint8_t { kNone, kPasteStart, kPasteEnd };

Marker DecodeCsi(std::span<const std::uint8_t> body, std::uint8_t final_byte, Sink& sink) {
  // DECRPM, the answer to a mode request: its $ is an intermediate byte.
  if (final_byte == 'y' && !body.empty() && body.back() == '$') {
    const Parameters report = Parse(body.first(body.size() - 1));
    if (report.valid && report.marker == '?' && report.fields == 2) {
      sink.Push({KeyEvent::Kind::kModeReport,
                 {},
                 {},
                 static_cast<int>(report.Get(0)),
                 static_cast<int>(report.Get(1))});
    }
    return Marker::kNone;
  }
  const Parameters p = Parse(body);
  if (!p.valid) return Marker::kNone;
  if (p.marker == '?') {
    if (final_byte == 'u') {
      sink.Push({KeyEvent::Kind::kKittyFlags, {}, {}, static_cast<int>(p.Get(0))});
    } else if (final_byte == 'c') {
      sink.Push({KeyEvent::Kind::kDeviceAttributes, {}, {}, static_cast<int>(p.Get(0))});
    }
    return Marker::kNone;
  }
  if (p.marker != 0) return Marker::kNone;  // mouse reports, secondary attributes
  const std::uint32_t mod_value = p.Get(1);
  const std::uint32_t event = p.Get(1, 1);

  switch (final_byte) {
    case '~': {
      const std::uint32_t number = p.Get(0);
      if (number == 200) return Marker::kPasteStart;
      if (number == 201) return Marker::kPasteEnd;
      if (number == 27 && p.fields >= 3) {
        CodeKey(p.Get(2), 0, mod_value, 1, {}, sink);
        return Marker::kNone;
      }
      std::optional<Stroke> stroke = NumberedKey(number);
      if (!stroke || event == kRelease) return Marker::kNone;
      stroke->mods = stroke->mods | ModsFromParameter(mod_value);
      sink.Add(*stroke);
      return Marker::kNone;
    }
    case '$':
    case '^':
    case '@': {
      if (p.fields != 1) return Marker::kNone;
      std::optional<Stroke> stroke = NumberedKey(p.Get(0));
      if (!stroke) return Marker::kNone;
      const Mods suffix = final_byte == '$' ? kShift : final_byte == '^' ? kCtrl : kCtrl | kShift;
      stroke->mods = stroke->mods | suffix;
      sink.Add(*stroke);
      return Marker::kNone;
    }
    case 'u':
      CodeKey(p.Get(0), p.Get(0, 1), mod_value, event, p.Field(2), sink);
      return Marker::kNone;
    case 'Z':
      if (event != kRelease) sink.Add(Plain(Key::kTab, ModsFromParameter(mod_value) | kShift));
      return Marker::kNone;
    case 'a':
    case 'b':
    case 'c':
    case 'd': {
      // rxvt's Shift+arrows.
      static constexpr Key kArrows[] = {Key::kUp, Key::kDown, Key::kRight, Key::kLeft};
      if (p.fields == 0) sink.Add(Plain(kArrows[final_byte - 'a'], kShift));
      return Marker::kNone;
    }
    default: break;
  }

  std::optional<Stroke> stroke = LetterKey(final_byte);
  if (!stroke || p.fields > 2 || p.Get(0) > 1 || event == kRelease) return Marker::kNone;
  // CSI row;col R is a cursor position report; F3 comes as CSI R or CSI 1;m R
  // with real modifiers.
  if (final_byte == 'R' && p.fields > 0 &&
      (p.fields != 2 || p.Get(0) != 1 || mod_value < 2 || mod_value > 16)) {
    return Marker::kNone;
  }
  stroke->mods = ModsFromParameter(mod_value);
  sink.Add(*stroke);
  return Marker::kNone;
}

void DecodeSs3(std::span<const std::uint8_t> body, std::uint8_t final_byte, Sink& sink) {
  const Parameters p = Parse(body);
  if (!p.valid || p.marker != 0) return;
  // Old xterms put the modifier right after SS3 (SS3 5 P) or after 1; .
  const Mods mods = p.fields > 0 ? ModsFromParameter(p.Get(p.fields - 1)) : Mods{};
  if (final_byte >= 'a' && final_byte <= 'd') {
    // rxvt's Ctrl+arrows.
    static constexpr Key kArrows[] = {Key::kUp, Key::kDown, Key::kRight, Key::kLeft};
    sink.Add(Plain(kArrows[final_byte - 'a'], kCtrl));
    return;
  }
  std::optional<Stroke> stroke = LetterKey(final_byte);
  if (!stroke) stroke = ApplicationKeypadKey(final_byte);
  if (!stroke) return;
  if (stroke->key != Key::kKeypad) stroke->mods = mods;
  sink.Add(*stroke);
}

// A complete sequence starting with ESC.
Marker DecodeSequence(std::span<const std::uint8_t> sequence, Sink& sink) {
  const std::uint8_t final_byte = sequence.back();
  if (sequence[1] == 'O') {
    DecodeSs3(sequence.subspan(2, sequence.size() - 3), final_byte, sink);
    return Marker::kNone;
  }
  if (sequence.size() == 4 && sequence[2] == '[') {
    // The Linux console's F1-F5.
    if (final_byte >= 'A' && final_byte <= 'E') sink.Add(Function(final_byte - 'A' + 1));
    return Marker::kNone;
  }
  return DecodeCsi(sequence.subspan(2, sequence.size() - 3), final_byte, sink);
}

// OSC, DCS, APC, PM and SOS: terminals answer queries with these, keys never
// need them.
bool IsStringIntroducer(std::uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

bool IsFinal(std::uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsParameterOrIntermediate(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }

}  // namespace

void KeyDecoder::Feed(std::span<const std::uint8_t> bytes, std::vector<KeyEvent>& events) {
  for (const std::uint8_t byte : bytes) Take(byte, events);
}

bool KeyDecoder::Pending() const { return state_ != State::kText || utf8_length_ > 0; }

void KeyDecoder::Expire(std::vector<KeyEvent>& events) {
  SettleEscPrefix(events);
  if (!in_paste_) {
    if (state_ == State::kEscape) {
      Emit(Plain(Key::kEsc), events);
    } else if ((state_ == State::kCsi || state_ == State::kSs3) && sequence_length_ == 2) {
      // ESC [ or ESC O that went no further was Alt+[ or Alt+O.
      Emit(Character(sequence_[1], kAlt), events);
    } else if (state_ == State::kString || state_ == State::kStringEscape) {
      // A string introducer with nothing after it (but an Esc) was Alt with
      // its character too. A longer cut-off string is dropped, an ESC at its
      // end with it: that is most likely the first half of its ST.
      if (string_length_ == 0) {
        Emit(Character(sequence_[1], kAlt), events);
        if (state_ == State::kStringEscape) Emit(Plain(Key::kEsc), events);
      }
    }
  }
  Reset();
  FlushUtf8AsLatin1(events);
}

void KeyDecoder::Reset() {
  state_ = State::kText;
  sequence_length_ = 0;
  mouse_bytes_left_ = 0;
  string_length_ = 0;
  string_lead_ = 0;
  string_bytes_left_ = 0;
}

void KeyDecoder::Drop(std::vector<KeyEvent>& events) {
  SettleEscPrefix(events);
  Reset();
}

void KeyDecoder::SettleEscPrefix(std::vector<KeyEvent>& events) {
  if (!esc_prefix_) return;
  esc_prefix_ = false;
  if (!in_paste_) Emit(Plain(Key::kEsc), events);
}

void KeyDecoder::StartEscape() {
  state_ = State::kEscape;
  sequence_[0] = kEscByte;
  sequence_length_ = 1;
}

void KeyDecoder::Take(std::uint8_t byte, std::vector<KeyEvent>& events) {
  switch (state_) {
    case State::kText: TakeText(byte, events); return;
    case State::kEscape: TakeAfterEscape(byte, events); return;
    case State::kCsi: TakeCsi(byte, events); return;
    case State::kSs3: GoOn(byte, IsFinal(byte), byte >= 0x30 && byte <= 0x3F, events); return;
    case State::kLinuxF: GoOn(byte, IsFinal(byte), false, events); return;
    case State::kMouse:
      if (byte == kEscByte) {
        AbortWith(byte, events);
      } else if (--mouse_bytes_left_ == 0) {
        Drop(events);
      }
      return;
    case State::kOverlong:
      if (IsFinal(byte)) {
        Drop(events);
      } else if (!IsParameterOrIntermediate(byte)) {
        AbortWith(byte, events);
      }
      return;
    case State::kString: TakeString(byte, events); return;
    case State::kStringEscape: TakeStringEscape(byte, events); return;
  }
}

bool KeyDecoder::Append(std::uint8_t byte) {
  if (sequence_length_ == kMaxSequence) return false;
  sequence_[static_cast<std::size_t>(sequence_length_++)] = byte;
  return true;
}

void KeyDecoder::AbortWith(std::uint8_t byte, std::vector<KeyEvent>& events) {
  Drop(events);
  TakeText(byte, events);
}

void KeyDecoder::GoOn(std::uint8_t byte, bool is_final, bool is_parameter,
                      std::vector<KeyEvent>& events) {
  if (is_final) {
    if (Append(byte)) {
      Finish(events);
    } else {
      Drop(events);
    }
  } else if (is_parameter) {
    if (!Append(byte)) state_ = State::kOverlong;
  } else {
    AbortWith(byte, events);
  }
}

void KeyDecoder::TakeAfterEscape(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (byte == '[') {
    Append(byte);
    state_ = State::kCsi;
  } else if (byte == 'O') {
    Append(byte);
    state_ = State::kSs3;
  } else if (IsStringIntroducer(byte)) {
    // A string is no key: an ESC before it was Esc.
    SettleEscPrefix(events);
    Append(byte);
    state_ = State::kString;
  } else if (byte == kEscByte) {
    // The first ESC may be Alt for the sequence the second one begins.
    SettleEscPrefix(events);
    esc_prefix_ = !in_paste_;
    StartEscape();
  } else if (byte >= 0x20 && byte < 0x7F) {
    SettleEscPrefix(events);
    if (!in_paste_) Emit(Character(byte, kAlt), events);
    Reset();
  } else {
    // Esc, then a key of its own (Enter, Backspace, a letter in UTF-8).
    SettleEscPrefix(events);
    if (!in_paste_) Emit(Plain(Key::kEsc), events);
    AbortWith(byte, events);
  }
}

void KeyDecoder::TakeCsi(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (sequence_length_ == 2 && byte == '[') {
    Append(byte);
    state_ = State::kLinuxF;
    return;
  }
  if (sequence_length_ == 2 && byte == 'M') {
    state_ = State::kMouse;
    mouse_bytes_left_ = 3;
    return;
  }
  // rxvt ends modified keys with $ (Shift); with a private marker it is
  // an intermediate byte of a report.
  const bool private_marker = sequence_length_ > 2 && sequence_[2] >= 0x3C && sequence_[2] <= 0x3F;
  GoOn(byte, IsFinal(byte) || (byte == '$' && !private_marker), IsParameterOrIntermediate(byte),
       events);
}

void KeyDecoder::TakeString(std::uint8_t byte, std::vector<KeyEvent>& events) {
  // NOLINTNEXTLINE(bugprone-branch-clone): Esc is to be seen before the count
  if (byte == 0x07 || EndsAtEightBitSt(byte)) {
    Drop(events);
  } else if (byte == kEscByte) {
    state_ = State::kStringEscape;
  } else if (++string_length_ == kMaxString) {
    Drop(events);  // no reply is this long: see kMaxString
  }
}

void KeyDecoder::TakeStringEscape(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (byte == '\\') {
    Drop(events);
    return;
  }
  // Any other ESC ends the string unterminated and begins a sequence of its
  // own, as in a terminal's parser; a string of nothing but its introducer was
  // Alt with that character, typed right before a key with a sequence.
  const std::uint8_t introducer = sequence_[1];
  const bool empty = string_length_ == 0;
  Reset();
  if (empty && !in_paste_) Emit(Character(introducer, kAlt), events);
  StartEscape();
  Take(byte, events);
}

bool KeyDecoder::EndsAtEightBitSt(std::uint8_t byte) {
  // ST is U+009C: the byte 9Ch on its own, where it cannot be typed (a C1
  // control in Latin-1, a continuation byte only in UTF-8), or C2h 9Ch, its
  // UTF-8 form. As the second or third byte of any other character (Ü is
  // C3h 9Ch) it is part of the string's text.
  if (string_bytes_left_ > 0 && byte >= 0x80 && byte <= 0xBF) {
    --string_bytes_left_;
    return string_lead_ == 0xC2 && byte == 0x9C;
  }
  string_bytes_left_ = 0;
  if (byte == 0x9C) return true;
  if (byte >= 0xC2 && byte <= 0xF4) {
    string_lead_ = byte;
    string_bytes_left_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
  }
  return false;
}

void KeyDecoder::Finish(std::vector<KeyEvent>& events) {
  const std::size_t before = events.size();
  Sink sink{events, esc_prefix_};
  const Marker marker = DecodeSequence(
      std::span<const std::uint8_t>(sequence_.data(), static_cast<std::size_t>(sequence_length_)),
      sink);
  Reset();
  if (in_paste_) {
    // Pasted text never acts as keys, whatever sequences it holds.
    events.resize(before);
    if (marker == Marker::kPasteEnd) in_paste_ = false;
    return;
  }
  if (esc_prefix_) {
    esc_prefix_ = false;
    // No key took the ESC as Alt: it was Esc on its own.
    if (sink.keys == 0) {
      events.insert(events.begin() + static_cast<std::ptrdiff_t>(before), kEscKey);
    }
  }
  if (marker == Marker::kPasteStart) {
    in_paste_ = true;
    paste_after_cr_ = false;
  }
}

void KeyDecoder::TakeText(std::uint8_t byte, std::vector<KeyEvent>& events) {
  if (utf8_length_ > 0) {
    TakeUtf8(byte, events);
    return;
  }
  if (byte == kEscByte) {
    StartEscape();
    return;
  }
  if (byte < 0x20 || byte == 0x7F) {
    if (!in_paste_) {
      Emit(ControlStroke(byte), events);
      return;
    }
    // In pasted text a line end is Enter (CR LF once) and a tab is Tab; other
    // control bytes would act as commands and are dropped.
    const bool after_cr = paste_after_cr_;
    paste_after_cr_ = byte == '\r';
    if (byte == '\r' || (byte == '\n' && !after_cr)) Emit(Plain(Key::kEnter), events);
    if (byte == '\t') Emit(Plain(Key::kTab), events);
    return;
  }
  if (byte >= 0xC2 && byte <= 0xF4) {
    utf8_[0] = byte;
    utf8_length_ = 1;
    utf8_expected_ = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    return;
  }
  // ASCII, or a byte that cannot start UTF-8: Latin-1.
  TypeCodePoint(byte, events);
}

void KeyDecoder::TakeUtf8(std::uint8_t byte, std::vector<KeyEvent>& events) {
  // The second byte is narrower after some leads: no overlong forms, no
  // surrogates, nothing past U+10FFFF.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (utf8_length_ == 1) {
    switch (utf8_[0]) {
      case 0xE0: low = 0xA0; break;
      case 0xED: high = 0x9F; break;
      case 0xF0: low = 0x90; break;
      case 0xF4: high = 0x8F; break;
      default: break;
    }
  }
  if (byte < low || byte > high) {
    FlushUtf8AsLatin1(events);
    TakeText(byte, events);
    return;
  }
  utf8_[static_cast<std::size_t>(utf8_length_++)] = byte;
  if (utf8_length_ < utf8_expected_) return;
  static constexpr std::uint8_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t code_point = utf8_[0] & kLeadMask[utf8_expected_];
  for (int i = 1; i < utf8_expected_; ++i) {
    code_point = (code_point << 6) | (utf8_[static_cast<std::size_t>(i)] & 0x3Fu);
  }
  utf8_length_ = 0;
  TypeCodePoint(code_point, events);
}

void KeyDecoder::FlushUtf8AsLatin1(std::vector<KeyEvent>& events) {
  const int length = utf8_length_;
  utf8_length_ = 0;
  for (int i = 0; i < length; ++i) TypeCodePoint(utf8_[static_cast<std::size_t>(i)], events);
}

void KeyDecoder::TypeCodePoint(char32_t code_point, std::vector<KeyEvent>& events) {
  paste_after_cr_ = false;
  Emit(Character(code_point), events);
}

}  // namespace platform
