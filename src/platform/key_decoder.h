#pragma once
// Turns the bytes a terminal sends for keys into BIOS keys. Pure: fed bytes in
// any chunking, no clock and no I/O; the caller times out a lone Esc.

#include <cstdint>
#include <span>
#include <vector>

#include "platform/keyboard.h"

namespace platform {

enum class Modifier : std::uint8_t {
  kLeftShift,
  kRightShift,
  kLeftCtrl,
  kRightCtrl,
  kLeftAlt,
  kRightAlt,
};

struct KeyEvent {
  enum class Kind : std::uint8_t {
    kKey,               // key: a BIOS key to store
    kModifierPress,     // modifier: pressed (kitty protocol only)
    kModifierRelease,   // modifier: released
    kKittyFlags,        // value: the flags the terminal reported (CSI ? flags u)
    kDeviceAttributes,  // the terminal's primary device attributes (CSI ? ... c)
  };
  Kind kind = Kind::kKey;
  BiosKey key;
  Modifier modifier = Modifier::kLeftShift;
  int value = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyDecoder {
 public:
  // Decodes as much as is complete; an unfinished sequence is kept for the
  // next call. Unknown sequences are dropped whole.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<KeyEvent>& events);
  // True while bytes wait for more: a lone Esc or a sequence cut short.
  bool Pending() const;
  // The caller's wait for more bytes ran out: a lone Esc becomes the Esc key,
  // Esc and one character becomes Alt with that key, a cut-off sequence is
  // dropped.
  void Expire(std::vector<KeyEvent>& events);

 private:
  std::vector<std::uint8_t> pending_;
  // Bytes of an unfinished UTF-8 character outside of sequences.
  std::vector<std::uint8_t> utf8_;
};

// Unicode code point -> code page 437 byte; 0 when there is none.
std::uint8_t UnicodeToCp437(char32_t code_point);
// Code page 437 byte -> the Unicode code point of its glyph (every byte,
// control codes included, has a visible glyph).
char32_t Cp437ToUnicode(std::uint8_t byte);

}  // namespace platform
