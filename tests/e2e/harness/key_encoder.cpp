#include "key_encoder.h"

#include <array>
#include <utility>

namespace e2e {

namespace {

constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kSs3 = "\x1bO";

// Kitty's keyboard flags.
constexpr int kKittyDisambiguate = 1;
constexpr int kKittyEventTypes = 2;
constexpr int kKittyAllKeysAsEscapes = 8;
constexpr int kKittyAssociatedText = 16;

// Both functions rely on kF1 to kF12 standing together and in order in KeyName; a name put between
// them would shift the numbers and the table lookups built on them.
bool IsFunctionKey(KeyName name) { return name >= KeyName::kF1 && name <= KeyName::kF12; }
int FunctionNumber(KeyName name) {
  return static_cast<int>(name) - static_cast<int>(KeyName::kF1) + 1;
}

// The number of CSI n ~ for F5..F12 and the editing keys (the same in every
// terminal that uses the form).
int TildeNumber(KeyName name) {
  switch (name) {
    case KeyName::kInsert: return 2;
    case KeyName::kDelete: return 3;
    case KeyName::kPageUp: return 5;
    case KeyName::kPageDown: return 6;
    default: break;
  }
  static constexpr std::array<int, 12> kFunction = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  if (IsFunctionKey(name)) return kFunction[FunctionNumber(name) - 1];
  return 0;
}

// Arrows, Home and End as xterm ends them: CSI A .. / CSI 1;m A ...
char CursorFinal(KeyName name) {
  switch (name) {
    case KeyName::kUp: return 'A';
    case KeyName::kDown: return 'B';
    case KeyName::kRight: return 'C';
    case KeyName::kLeft: return 'D';
    case KeyName::kHome: return 'H';
    case KeyName::kEnd: return 'F';
    default: return 0;
  }
}

char PfFinal(KeyName name) {
  if (name >= KeyName::kF1 && name <= KeyName::kF4)
    return static_cast<char>('P' + FunctionNumber(name) - 1);
  return 0;
}

std::string Number(int value) { return std::to_string(value); }

// The control character legacy terminals send for Ctrl with a character key,
// if there is one.
std::optional<char> ControlCode(char32_t character) {
  if (character >= U'a' && character <= U'z') return static_cast<char>(character - U'a' + 1);
  if (character >= U'A' && character <= U'Z') return static_cast<char>(character - U'A' + 1);
  switch (character) {
    case U'@':
    case U' ':
    case U'2': return '\0';
    case U'[':
    case U'3': return '\x1b';
    case U'\\':
    case U'4': return '\x1c';
    case U']':
    case U'5': return '\x1d';
    case U'^':
    case U'6': return '\x1e';
    case U'_':
    case U'7':
    case U'/': return '\x1f';
    case U'?':
    case U'8': return '\x7f';
    default: return std::nullopt;
  }
}

// The unshifted key of a US keyboard that types this character, and whether
// Shift is needed for it: kitty reports keys, not the text they type.
std::pair<char32_t, bool> BaseKey(char32_t character) {
  if (character >= U'A' && character <= U'Z') return {character - U'A' + U'a', true};
  static constexpr std::string_view kShifted = "!@#$%^&*()_+{}|:\"<>?~";
  static constexpr std::string_view kUnshifted = "1234567890-=[]\\;',./`";
  if (character < 0x80) {
    // The two strings are parallel: the character at an index in kShifted is typed by Shift and
    // the key at the same index in kUnshifted. '?' leads to '/' with Shift. They must keep equal
    // length and order.
    auto index = kShifted.find(static_cast<char>(character));
    if (index != std::string_view::npos) return {static_cast<char32_t>(kUnshifted[index]), true};
    return {character, false};
  }
  // Latin-1 capitals sit 20h below their small letters (except the sign at D7h).
  if (character >= 0xC0 && character <= 0xDE && character != 0xD7) return {character + 0x20, true};
  return {character, false};
}

char32_t ApplyShift(char32_t character, unsigned modifiers) {
  if ((modifiers & kShift) && character >= U'a' && character <= U'z')
    return character - U'a' + U'A';
  return character;
}

// Alt is sent as an ESC in front of whatever the key sends without it: Alt+x is ESC x, and a
// sequence that starts with ESC gets a second one.
std::string AltPrefix(unsigned modifiers, std::string sequence) {
  if (modifiers & kAlt) return std::string(kEsc) + sequence;
  return sequence;
}

// --- Legacy character keys (every terminal before the kitty flags) ---------

struct LegacyOptions {
  // Level 0 gives the plain legacy bytes. Callers that pass {} therefore ignore any level the
  // program has set in its TerminalModes.
  int modify_other_keys = 0;
};

// Builds CSI 27 ; 1 + modifiers ; code ~. Ctrl+Enter has modifiers 4 and code 13, which makes CSI
// 27;5;13~.
std::optional<std::string> ModifyOtherKeys(unsigned modifiers, char32_t code) {
  return std::string(kCsi) + "27;" + Number(static_cast<int>(1 + modifiers)) + ";" +
         Number(static_cast<int>(code)) + "~";
}

std::optional<std::string> LegacyCharacter(const Key& key, const LegacyOptions& options) {
  char32_t character = ApplyShift(key.character, key.modifiers);
  bool ctrl = (key.modifiers & kCtrl) != 0;
  bool alt = (key.modifiers & kAlt) != 0;
  // Level 2 takes over Ctrl and Alt combinations before a control code is looked up, so Ctrl+A is
  // no longer 01h. Shift alone stays plain text, as it is already contained in the character.
  if (options.modify_other_keys >= 2 && (ctrl || alt)) {
    return ModifyOtherKeys(key.modifiers, character);
  }
  std::string bytes;
  if (ctrl) {
    auto control = ControlCode(character);
    if (!control) {
      // Level 1 uses the long form only where no control code exists: Ctrl+1 becomes CSI 27;5;49~.
      // At level 0 the Ctrl is lost and the program just receives "1".
      if (options.modify_other_keys >= 1) return ModifyOtherKeys(key.modifiers, character);
      bytes = EncodeUtf8(character);
    } else {
      // Assigned by count because the control code may be NUL, which a C string would take for its
      // end.
      bytes.assign(1, *control);
    }
  } else {
    bytes = EncodeUtf8(character);
  }
  return AltPrefix(key.modifiers, bytes);
}

// Enter, Tab, Backspace and Esc in xterm-like terminals.
std::optional<std::string> LegacyControlKey(const Key& key, const LegacyOptions& options) {
  unsigned mods = key.modifiers;
  switch (key.name) {
    case KeyName::kEnter:
      if (options.modify_other_keys >= 1 && (mods & (kCtrl | kShift)))
        return ModifyOtherKeys(mods, 13);
      return AltPrefix(mods, "\r");
    case KeyName::kTab:
      if (options.modify_other_keys >= 1 && (mods & kCtrl)) return ModifyOtherKeys(mods, 9);
      if (mods & kShift) return AltPrefix(mods, std::string(kCsi) + "Z");
      return AltPrefix(mods, "\t");
    case KeyName::kBackspace: return AltPrefix(mods, (mods & kCtrl) ? "\x08" : "\x7f");
    case KeyName::kEscape: return AltPrefix(mods, std::string(kEsc));
    default: return std::nullopt;
  }
}

// The keys LegacyControlKey has an answer for. Encoders ask this first, because that function
// returns nothing for other names and the cursor and number tables don't know these four.
bool IsControlKey(KeyName name) {
  return name == KeyName::kEnter || name == KeyName::kTab || name == KeyName::kBackspace ||
         name == KeyName::kEscape;
}

// --- xterm (and tmux, which sends the xterm forms with its own Home/End) ---

std::optional<std::string> XtermNamed(const Key& key, const TerminalModes& modes, bool tmux) {
  unsigned mods = key.modifiers;
  std::string parameter = Number(static_cast<int>(1 + mods));
  if (char final = CursorFinal(key.name)) {
    // Only the unmodified keys differ in tmux. With a modifier, Home falls through to the form
    // shared with xterm, such as CSI 1;5H for Ctrl+Home.
    if (tmux && mods == kNoModifier && (key.name == KeyName::kHome || key.name == KeyName::kEnd)) {
      return std::string(kCsi) + (key.name == KeyName::kHome ? "1~" : "4~");
    }
    // A modified key needs the CSI form to carry its parameter, so application cursor mode affects
    // only unmodified keys. Up is SS3 A in that mode, but Ctrl+Up is CSI 1;5A with or without it.
    if (mods != kNoModifier) return std::string(kCsi) + "1;" + parameter + final;
    return std::string(modes.application_cursor_keys ? kSs3 : kCsi) + final;
  }
  if (char final = PfFinal(key.name)) {
    if (mods != kNoModifier) return std::string(kCsi) + "1;" + parameter + final;
    return std::string(kSs3) + final;
  }
  // F1 to F4 also have numbers in this table, but they have been answered through PfFinal above.
  // Shift+F5 comes out as CSI 15;2~.
  if (int number = TildeNumber(key.name)) {
    if (mods != kNoModifier) return std::string(kCsi) + Number(number) + ";" + parameter + "~";
    return std::string(kCsi) + Number(number) + "~";
  }
  return std::nullopt;
}

std::optional<std::string> EncodeXterm(const Key& key, const TerminalModes& modes, bool tmux) {
  LegacyOptions options;
  // tmux passes modified keys on only with its extended-keys option.
  options.modify_other_keys = (!tmux || modes.tmux_extended_keys) ? modes.modify_other_keys : 0;
  if (key.name == KeyName::kCharacter) return LegacyCharacter(key, options);
  if (IsControlKey(key.name)) return LegacyControlKey(key, options);
  return XtermNamed(key, modes, tmux);
}

// --- rxvt-unicode ----------------------------------------------------------

std::optional<std::string> EncodeRxvt(const Key& key, const TerminalModes& modes) {
  unsigned mods = key.modifiers;
  if (key.name == KeyName::kCharacter) return LegacyCharacter(key, {});
  if (IsControlKey(key.name)) return LegacyControlKey(key, {});
  unsigned shift_ctrl = mods & (kShift | kCtrl);
  if (key.name >= KeyName::kUp && key.name <= KeyName::kRight) {
    char final = CursorFinal(key.name);
    char lower = static_cast<char>(final - 'A' + 'a');
    switch (shift_ctrl) {
      case kNoModifier:
        return AltPrefix(mods, std::string(modes.application_cursor_keys ? kSs3 : kCsi) + final);
      case kShift: return AltPrefix(mods, std::string(kCsi) + lower);
      case kCtrl: return AltPrefix(mods, std::string(kSs3) + lower);
      default: return std::nullopt;
    }
  }
  int number = 0;
  if (key.name == KeyName::kHome)
    number = 7;
  else if (key.name == KeyName::kEnd)
    number = 8;
  else
    number = TildeNumber(key.name);
  if (number == 0) return std::nullopt;
  char final = '~';
  if (IsFunctionKey(key.name)) {
    int f = FunctionNumber(key.name);
    // Shift moves F1..F10 up to F11..F20; F11 and F12 keep their number with '$'.
    static constexpr std::array<int, 10> kShiftedNumber = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    bool shifted = (mods & kShift) != 0;
    if (shifted && f <= 10) number = kShiftedNumber[f - 1];
    if ((mods & kCtrl))
      final = (shifted && f > 10) ? '@' : '^';
    else if (shifted && f > 10)
      final = '$';
  } else {
    switch (shift_ctrl) {
      case kShift: final = '$'; break;
      case kCtrl: final = '^'; break;
      case kShift | kCtrl: final = '@'; break;
      default: break;
    }
  }
  return AltPrefix(mods, std::string(kCsi) + Number(number) + final);
}

// --- Linux console ---------------------------------------------------------

std::optional<std::string> EncodeLinuxConsole(const Key& key, const TerminalModes& modes) {
  unsigned mods = key.modifiers;
  if (key.name == KeyName::kCharacter) return LegacyCharacter(key, {});
  if (IsControlKey(key.name)) {
    // The console sends the same bytes with and without Ctrl or Shift here.
    if (mods & (kCtrl | kShift)) return std::nullopt;
    return LegacyControlKey(key, {});
  }
  if (IsFunctionKey(key.name)) {
    int f = FunctionNumber(key.name);
    if (mods == kNoModifier) {
      // The console has a form of its own for F1 to F5, with a second bracket and a letter: F1 is
      // CSI [A and F5 is CSI [E. From F6 on it uses the common numbers, starting with CSI 17~.
      if (f <= 5) return std::string(kCsi) + "[" + static_cast<char>('A' + f - 1);
      return std::string(kCsi) + Number(TildeNumber(key.name)) + "~";
    }
    // The default keymap gives Shift+F1..F10 the strings of F11..F20;
    // Alt+Fn switches consoles and never reaches the program.
    static constexpr std::array<int, 10> kShiftedNumber = {23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    if (mods == kShift && f <= 10) return std::string(kCsi) + Number(kShiftedNumber[f - 1]) + "~";
    return std::nullopt;
  }
  // Arrows and editing keys with any modifier are treated as unsendable, which keeps a test from
  // typing a combination that the program would see as the bare key.
  if (mods != kNoModifier) return std::nullopt;
  // Home and End have to be answered before CursorFinal, which knows them too and would give the
  // xterm letters H and F.
  if (key.name == KeyName::kHome) return std::string(kCsi) + "1~";
  if (key.name == KeyName::kEnd) return std::string(kCsi) + "4~";
  if (char final = CursorFinal(key.name)) {
    return std::string(modes.application_cursor_keys ? kSs3 : kCsi) + final;
  }
  if (int number = TildeNumber(key.name)) return std::string(kCsi) + Number(number) + "~";
  return std::nullopt;
}

// --- kitty with keyboard flags pushed ---------------------------------------

struct KittyForm {
  std::string number;  // "97", "1", "15"; empty for CSI A
  char final = 'u';
  // Pressed, it is sent as the legacy bytes (text, CR, Tab, DEL).
  bool press_as_legacy = false;
  // Its release is not reported (Enter, Tab and Backspace sent as legacy).
  bool release_unreported = false;
  // The text it types, for the associated-text field.
  char32_t text = 0;
};

// Chooses number and final character for a key and decides how its press and release are sent;
// KittySequence later turns that into bytes. The modifiers matter here only for those decisions.
std::optional<KittyForm> KittyKey(const Key& key, int flags) {
  bool all_keys = (flags & kKittyAllKeysAsEscapes) != 0;
  unsigned mods = key.modifiers;
  switch (key.name) {
    case KeyName::kCharacter: {
      char32_t typed = ApplyShift(key.character, mods);
      // The number names the unshifted key, while the text keeps what was typed: 'A' gives number
      // 97 and text 65.
      KittyForm form{Number(static_cast<int>(BaseKey(typed).first)), 'u'};
      bool plain = (mods & (kCtrl | kAlt)) == 0;
      form.press_as_legacy = !all_keys && plain;
      // Ctrl and Alt combinations type no text, and control characters are not reported as text
      // either. The 0 left in the field makes KittySequence omit it.
      if (plain && typed >= 0x20) form.text = typed;
      return form;
    }
    case KeyName::kEscape: return KittyForm{"27", 'u'};
    case KeyName::kEnter:
    case KeyName::kTab:
    case KeyName::kBackspace: {
      int code = key.name == KeyName::kEnter ? 13 : key.name == KeyName::kTab ? 9 : 127;
      KittyForm form{Number(code), 'u'};
      // With a modifier these keys are sent as sequences and their releases can be reported:
      // Shift+Enter is CSI 13;2u, while Enter alone stays CR unless all keys are reported as
      // escapes.
      form.press_as_legacy = form.release_unreported = !all_keys && mods == kNoModifier;
      return form;
    }
    case KeyName::kF3: return KittyForm{"13", '~'};  // CSI R would read as a cursor report
    default: break;
  }
  if (char final = CursorFinal(key.name)) return KittyForm{"", final};
  if (char final = PfFinal(key.name)) return KittyForm{"", final};
  if (int number = TildeNumber(key.name)) return KittyForm{Number(number), '~'};
  return std::nullopt;
}

unsigned KittyModifiersOf(const Key& key) {
  unsigned mods = key.modifiers;
  if (key.name == KeyName::kCharacter && BaseKey(ApplyShift(key.character, mods)).second)
    mods |= kShift;
  return mods;
}

// CSI number ; modifiers:event ; text final, each part left out when it says
// nothing (kitty writes CSI A, CSI 97u, CSI 97;;97u, CSI 1;1:3A).
std::string KittySequence(const KittyForm& form, unsigned mods, KeyAction action, int flags) {
  bool release = action == KeyAction::kRelease;
  // A release carries no text. On a press the text becomes the third field, so 'A' with all keys
  // and text reported is CSI 97;2;65u.
  bool with_text = !release && (flags & kKittyAssociatedText) && form.text != 0;
  bool second_field = mods != kNoModifier || release;
  std::string sequence(kCsi);
  std::string number = form.number;
  // Letter sequences have no number of their own, but a later field needs the first one filled: Up
  // is CSI A, its release CSI 1;1:3A.
  if (number.empty() && (second_field || with_text)) number = "1";
  sequence += number;
  if (second_field || with_text) {
    sequence += ";";
    if (second_field) sequence += Number(static_cast<int>(1 + mods));
    if (release) sequence += ":3";
  }
  if (with_text) sequence += ";" + Number(static_cast<int>(form.text));
  sequence += form.final;
  return sequence;
}

// Each event the terminal writes on its own: the modifier keys' presses, the
// key (with its release), the modifiers' releases.
std::optional<std::vector<std::string>> EncodeKittyEvents(const Key& key,
                                                          const TerminalModes& modes) {
  int flags = modes.kitty_flags;
  if ((flags & (kKittyDisambiguate | kKittyAllKeysAsEscapes)) == 0) {
    auto legacy = EncodeXterm(key, modes, /*tmux=*/false);
    if (!legacy) return std::nullopt;
    return std::vector<std::string>{*legacy};
  }
  auto form = KittyKey(key, flags);
  if (!form) return std::nullopt;
  unsigned mods = KittyModifiersOf(key);
  std::vector<std::string> events;
  auto add = [&](std::string event) {
    if (!event.empty()) events.push_back(std::move(event));
  };
  // Modifier keys go down first (left ones, in this order) and up last.
  struct Held {
    unsigned bit;
    ModifierKey key;
  };
  static constexpr std::array<Held, 3> kOrder = {Held{kShift, ModifierKey::kLeftShift},
                                                 Held{kCtrl, ModifierKey::kLeftCtrl},
                                                 Held{kAlt, ModifierKey::kLeftAlt}};
  unsigned held = 0;
  for (const Held& modifier : kOrder) {
    if (!(mods & modifier.bit)) continue;
    add(EncodeKittyModifier(modifier.key, KeyAction::kPress, held, flags));
    held |= modifier.bit;
  }
  std::string stroke;
  if (form->press_as_legacy) {
    auto legacy =
        key.name == KeyName::kCharacter ? LegacyCharacter(key, {}) : LegacyControlKey(key, {});
    if (!legacy) return std::nullopt;
    stroke = *legacy;
  } else {
    stroke = KittySequence(*form, mods, KeyAction::kPress, flags);
  }
  if ((flags & kKittyEventTypes) && !form->release_unreported) {
    stroke += KittySequence(*form, mods, KeyAction::kRelease, flags);
  }
  add(std::move(stroke));
  for (auto it = kOrder.rbegin(); it != kOrder.rend(); ++it) {
    if (!(mods & it->bit)) continue;
    held &= ~it->bit;
    add(EncodeKittyModifier(it->key, KeyAction::kRelease, held, flags));
  }
  return events;
}

std::optional<std::string> EncodeKitty(const Key& key, const TerminalModes& modes) {
  auto events = EncodeKittyEvents(key, modes);
  if (!events) return std::nullopt;
  std::string bytes;
  for (const std::string& event : *events) bytes += event;
  return bytes;
}

unsigned ModifierBit(ModifierKey key) {
  switch (key) {
    case ModifierKey::kLeftShift:
    case ModifierKey::kRightShift: return kShift;
    case ModifierKey::kLeftCtrl:
    case ModifierKey::kRightCtrl: return kCtrl;
    case ModifierKey::kLeftAlt:
    case ModifierKey::kRightAlt: return kAlt;
  }
  return kNoModifier;
}

}  // namespace

std::string_view TerminalName(Terminal terminal) {
  switch (terminal) {
    case Terminal::kXterm: return "xterm";
    case Terminal::kKitty: return "kitty";
    case Terminal::kRxvt: return "rxvt";
    case Terminal::kLinuxConsole: return "linux";
    case Terminal::kTmux: return "tmux";
  }
  return "?";
}

Key Char(char32_t character, unsigned modifiers) {
  return Key{KeyName::kCharacter, character, modifiers};
}
Key Named(KeyName name, unsigned modifiers) { return Key{name, 0, modifiers}; }
Key F(int number, unsigned modifiers) {
  return Key{static_cast<KeyName>(static_cast<int>(KeyName::kF1) + number - 1), 0, modifiers};
}

std::string Describe(const Key& key) {
  std::string text;
  if (key.modifiers & kCtrl) text += "Ctrl+";
  if (key.modifiers & kAlt) text += "Alt+";
  if (key.modifiers & kShift) text += "Shift+";
  static constexpr std::array<std::string_view, 14> kNames = {
      "",     "Enter", "Esc",  "Tab",  "Backspace", "Ins",  "Del",
      "Home", "End",   "PgUp", "PgDn", "Up",        "Down", "Left"};
  if (key.name == KeyName::kCharacter) {
    if (key.character == U' ') return text + "Space";
    return text + EncodeUtf8(key.character);
  }
  if (key.name == KeyName::kRight) return text + "Right";
  if (IsFunctionKey(key.name)) return text + "F" + Number(FunctionNumber(key.name));
  return text + std::string(kNames[static_cast<int>(key.name)]);
}

int KittyKeyCode(ModifierKey key) {
  switch (key) {
    case ModifierKey::kLeftShift: return 57441;
    case ModifierKey::kLeftCtrl: return 57442;
    case ModifierKey::kLeftAlt: return 57443;
    case ModifierKey::kRightShift: return 57447;
    case ModifierKey::kRightCtrl: return 57448;
    case ModifierKey::kRightAlt: return 57449;
  }
  return 0;
}

std::string EncodeKittyModifier(ModifierKey key, KeyAction action, unsigned held, int kitty_flags) {
  if (!(kitty_flags & kKittyAllKeysAsEscapes)) return {};
  if (action == KeyAction::kRelease && !(kitty_flags & kKittyEventTypes)) return {};
  // A modifier's own bit is set while it is down: on its press, not on its release.
  unsigned mods = held;
  if (action == KeyAction::kPress)
    mods |= ModifierBit(key);
  else
    mods &= ~ModifierBit(key);
  std::string sequence =
      std::string(kCsi) + Number(KittyKeyCode(key)) + ";" + Number(static_cast<int>(1 + mods));
  if (action == KeyAction::kRelease) sequence += ":3";
  return sequence + "u";
}

std::optional<std::string> EncodeKey(Terminal terminal, const Key& key,
                                     const TerminalModes& modes) {
  switch (terminal) {
    case Terminal::kXterm: return EncodeXterm(key, modes, /*tmux=*/false);
    case Terminal::kTmux: return EncodeXterm(key, modes, /*tmux=*/true);
    case Terminal::kKitty: return EncodeKitty(key, modes);
    case Terminal::kRxvt: return EncodeRxvt(key, modes);
    case Terminal::kLinuxConsole: return EncodeLinuxConsole(key, modes);
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> EncodeKeyEvents(Terminal terminal, const Key& key,
                                                        const TerminalModes& modes) {
  if (terminal == Terminal::kKitty) return EncodeKittyEvents(key, modes);
  auto bytes = EncodeKey(terminal, key, modes);
  if (!bytes) return std::nullopt;
  return std::vector<std::string>{*bytes};
}

std::optional<std::string> EncodeText(Terminal terminal, std::string_view utf8,
                                      const TerminalModes& modes) {
  std::string bytes;
  for (char32_t character : DecodeUtf8(utf8)) {
    Key key = Char(character);
    if (character == U'\r' || character == U'\n')
      key = Named(KeyName::kEnter);
    else if (character == U'\t')
      key = Named(KeyName::kTab);
    auto encoded = EncodeKey(terminal, key, modes);
    if (!encoded) return std::nullopt;
    bytes += *encoded;
  }
  return bytes;
}

std::vector<char32_t> DecodeUtf8(std::string_view utf8) {
  std::vector<char32_t> code_points;
  for (std::size_t i = 0; i < utf8.size();) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    int length = byte < 0x80           ? 1
                 : (byte >> 5) == 0x6  ? 2
                 : (byte >> 4) == 0xE  ? 3
                 : (byte >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || i + length > utf8.size()) {
      code_points.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t code_point = length == 1 ? byte : byte & (0x7F >> length);
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    if (!valid) {
      code_points.push_back(0xFFFD);
      ++i;
      continue;
    }
    code_points.push_back(code_point);
    i += length;
  }
  return code_points;
}

// The reverse of DecodeUtf8: the first byte holds the length and the top bits, the others six bits
// each. U+00E9 becomes C3h (C0h | 3) and A9h (80h | 29h).
std::string EncodeUtf8(char32_t code_point) {
  std::string bytes;
  if (code_point < 0x80) {
    bytes.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    bytes.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    bytes.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    bytes.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    bytes.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    bytes.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    bytes.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
  return bytes;
}

}  // namespace e2e
