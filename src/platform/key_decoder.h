#pragma once
// Turns the bytes a terminal sends for keys into BIOS keys. Pure: fed bytes in
// any chunking, no clock and no I/O; the caller times out a lone Esc.
//
// Understood: xterm (SS3 and CSI forms with modifiers), VT220/rxvt (CSI 11~..,
// 7~/8~, the $ ^ @ suffixes, CSI a-d and SS3 a-d), the Linux console (CSI [A..[E,
// 1~/4~), tmux/screen, modifyOtherKeys (CSI 27;m;k ~ and CSI k;m u) and the
// kitty keyboard protocol. Keys come out as the PC BIOS gives them (character,
// scan code); text comes out in code page 437. ESC before a printable character
// or before a key's own sequence is Alt with that key. Bracketed paste is typed
// as text only: its line ends as Enter, its other control bytes and sequences
// dropped. The strings that terminals send as replies (ESC ] OSC, ESC P DCS,
// ESC _ APC, ESC ^ PM, ESC X SOS) are dropped whole up to BEL or ST; so Alt+],
// Alt+P, Alt+_, Alt+^ and Alt+X come through only where they cannot be such a
// string: alone before the wait runs out, right before another sequence, or in
// the kitty protocol's own form.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace platform {

enum class Modifier : std::uint8_t {
  kLeftShift,
  kRightShift,
  kLeftCtrl,
  kRightCtrl,
  kLeftAlt,
  kRightAlt,
  // The lock keys, held (kitty reports their press and release too).
  kCapsLock,
  kNumLock,
  kScrollLock,
};

struct KeyEvent {
  enum class Kind : std::uint8_t {
    kKey,               // key: a BIOS key to store
    kModifierPress,     // modifier: pressed (kitty protocol only)
    kModifierRelease,   // modifier: released
    kKittyFlags,        // value: the flags the terminal reported (CSI ? flags u)
    kDeviceAttributes,  // value: the first attribute of the terminal's primary
                        // device attributes (CSI ? 62;... c gives 62)
    kRefused,           // a character typed that code page 437 has no code for:
                        // nothing is stored, the key is refused
    kModeReport,        // value: a DEC private mode the terminal reported
                        // (CSI ? mode ; setting $ y), setting: 0 not known,
                        // 1 set, 2 reset, 3 always set, 4 always reset
  };
  Kind kind = Kind::kKey;
  BiosKey key;
  Modifier modifier = Modifier::kLeftShift;
  int value = 0;
  int setting = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class KeyDecoder {
 public:
  // The longest escape sequence kept; a longer one is dropped whole.
  static constexpr int kMaxSequence = 64;
  // A terminal string's text is skipped for at most this many bytes; the bytes
  // past them are decoded as keys again. Any byte may belong to a string, so
  // without a limit an Alt+] taken for an OSC, or a string that lost its
  // terminator, would eat every key until the next BEL or ESC; the replies a
  // terminal gives are far shorter.
  static constexpr int kMaxString = 4096;

  // Decodes as much as is complete; an unfinished sequence is kept for the
  // next call. Unknown sequences (focus, mouse, cursor reports, terminal
  // strings, ...) are dropped whole and never typed. Allocates nothing itself;
  // events are appended.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<KeyEvent>& events);
  // True while bytes wait for more: a lone Esc, a sequence or string cut short
  // or the first bytes of a UTF-8 character.
  bool Pending() const;
  // The caller's wait for more bytes ran out: a lone Esc becomes the Esc key,
  // ESC [ and ESC O alone become Alt+[ and Alt+O (ESC ], ESC P, ESC _, ESC ^
  // and ESC X likewise Alt with their character), a longer cut-off sequence
  // or string is dropped, the bytes of a cut-off UTF-8 character are taken as
  // Latin-1.
  void Expire(std::vector<KeyEvent>& events);

 private:
  enum class State : std::uint8_t {
    kText,          // outside of sequences
    kEscape,        // ESC seen
    kCsi,           // ESC [ and parameters
    kSs3,           // ESC O and parameters
    kLinuxF,        // ESC [ [ : the Linux console's F1-F5
    kMouse,         // ESC [ M : three raw report bytes follow
    kOverlong,      // a sequence past kMaxSequence, skipped to its final byte
    kString,        // ESC and a string introducer: skipped up to BEL or ST
    kStringEscape,  // ESC inside a string: ST if a backslash follows
  };

  void Take(std::uint8_t byte, std::vector<KeyEvent>& events);
  void TakeText(std::uint8_t byte, std::vector<KeyEvent>& events);
  void TakeUtf8(std::uint8_t byte, std::vector<KeyEvent>& events);
  void TakeAfterEscape(std::uint8_t byte, std::vector<KeyEvent>& events);
  void TakeCsi(std::uint8_t byte, std::vector<KeyEvent>& events);
  void TakeString(std::uint8_t byte, std::vector<KeyEvent>& events);
  void TakeStringEscape(std::uint8_t byte, std::vector<KeyEvent>& events);
  // Keeps a byte of the sequence; false when it is already at its longest.
  bool Append(std::uint8_t byte);
  // A byte that cannot go on with the sequence: the part so far is dropped
  // and the byte taken as if no sequence had begun (an ESC starts a new one).
  void AbortWith(std::uint8_t byte, std::vector<KeyEvent>& events);
  // A final byte completes the sequence, a parameter byte is kept, anything
  // else cuts it off.
  void GoOn(std::uint8_t byte, bool is_final, bool is_parameter, std::vector<KeyEvent>& events);
  // Takes a byte of a string's text; true if it is the 8-bit ST, which no
  // byte of the text's UTF-8 characters is.
  bool EndsAtEightBitSt(std::uint8_t byte);
  void FlushUtf8AsLatin1(std::vector<KeyEvent>& events);
  void TypeCodePoint(char32_t code_point, std::vector<KeyEvent>& events);
  void Finish(std::vector<KeyEvent>& events);
  void StartEscape();
  void Reset();
  // Drops the sequence so far.
  void Drop(std::vector<KeyEvent>& events);
  // An ESC prefix that no key took as Alt becomes the Esc key.
  void SettleEscPrefix(std::vector<KeyEvent>& events);

  State state_ = State::kText;
  std::array<std::uint8_t, kMaxSequence> sequence_{};
  int sequence_length_ = 0;
  int mouse_bytes_left_ = 0;
  // The string's bytes after its introducer, which stays in sequence_[1].
  int string_length_ = 0;
  // The lead byte of an unfinished UTF-8 character in the string and how many
  // bytes it still needs.
  std::uint8_t string_lead_ = 0;
  int string_bytes_left_ = 0;
  // An ESC came right before the sequence in hand: Alt for the key that the
  // sequence ends in (rxvt's Alt+F5 is ESC ESC [15~), otherwise Esc itself.
  bool esc_prefix_ = false;
  // Bytes of an unfinished UTF-8 character outside of sequences.
  std::array<std::uint8_t, 4> utf8_{};
  int utf8_length_ = 0;
  int utf8_expected_ = 0;
  // Inside CSI 200~ ... CSI 201~: everything is text, no key acts.
  bool in_paste_ = false;
  // The last pasted byte was CR, so an LF right after it ends the same line.
  bool paste_after_cr_ = false;
};

}  // namespace platform
