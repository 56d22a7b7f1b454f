#pragma once
// The bytes a terminal sends when a key is pressed, terminal by terminal, so
// that end-to-end tests type exactly what a technician's terminal would.
// Pure: no I/O; the modes a program switched on are passed in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

enum class Terminal : std::uint8_t {
  kXterm,         // also what most emulators send (VTE, Konsole, ...)
  kKitty,         // xterm-like until the program pushes keyboard flags
  kRxvt,          // rxvt-unicode and the VT220 function key numbering (CSI 11~ ..)
  kLinuxConsole,  // the kernel's virtual terminal
  kTmux,          // what tmux sends to the program in its pane
};

std::string_view TerminalName(Terminal terminal);

enum class KeyName : std::uint8_t {
  kCharacter,  // a key that types `character`
  kEnter,
  kEscape,
  kTab,
  kBackspace,
  kInsert,
  kDelete,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kUp,
  kDown,
  kLeft,
  kRight,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};

// Modifier bits as xterm and kitty number them (the sequences carry 1 + bits).
inline constexpr unsigned kNoModifier = 0, kShift = 1, kAlt = 2, kCtrl = 4;

struct Key {
  KeyName name = KeyName::kCharacter;
  char32_t character = 0;  // for kCharacter: what the key types without Ctrl/Alt
  unsigned modifiers = kNoModifier;
  friend bool operator==(const Key&, const Key&) = default;
};

// Shorthands: Char(U'a'), Char(U'x', kAlt), Named(KeyName::kEnter, kCtrl), F(4, kAlt).
Key Char(char32_t character, unsigned modifiers = kNoModifier);
Key Named(KeyName name, unsigned modifiers = kNoModifier);
Key F(int number, unsigned modifiers = kNoModifier);

// "Alt+F4", "Ctrl+Enter", "a", "Shift+Tab": for test names and failure messages.
std::string Describe(const Key& key);

// Modes the program has switched on in the terminal.
struct TerminalModes {
  bool application_cursor_keys = false;  // DECCKM: arrows as SS3 A ..
  int modify_other_keys = 0;             // xterm's CSI > 4 ; n m
  int kitty_flags = 0;                   // the keyboard flags in force (kitty only)
  bool tmux_extended_keys = false;       // tmux's extended-keys option
};

// The left and right modifier keys of the kitty protocol (57441 ...).
enum class ModifierKey : std::uint8_t {
  kLeftShift,
  kLeftCtrl,
  kLeftAlt,
  kRightShift,
  kRightCtrl,
  kRightAlt,
};
int KittyKeyCode(ModifierKey key);

// What the terminal sends for one key press, including the kitty protocol's
// modifier key events and release events when its flags ask for them; nothing
// when that terminal cannot send the key at all (Alt+F4 on the Linux console
// switches consoles, for example).
std::optional<std::string> EncodeKey(Terminal terminal, const Key& key, const TerminalModes& modes);

// The same bytes as the separate writes the terminal makes: kitty with all
// keys as escape codes writes each modifier key's press and release as an
// event of its own, which a real one sends milliseconds apart.
std::optional<std::vector<std::string>> EncodeKeyEvents(Terminal terminal, const Key& key,
                                                        const TerminalModes& modes);

// A kitty modifier key event on its own; `held` are the other modifiers
// already down. Empty unless the flags report all keys as escape codes.
enum class KeyAction : std::uint8_t { kPress, kRelease };
std::string EncodeKittyModifier(ModifierKey key, KeyAction action, unsigned held, int kitty_flags);

// Text as typed, one key per character (UTF-8 in).
std::optional<std::string> EncodeText(Terminal terminal, std::string_view utf8,
                                      const TerminalModes& modes);

// Splits UTF-8 into code points; invalid bytes come out as U+FFFD.
std::vector<char32_t> DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(char32_t code_point);

}  // namespace e2e
