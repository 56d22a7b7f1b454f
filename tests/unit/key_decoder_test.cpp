/*
 * Feeds KeyDecoder the bytes that terminals send and compares the resulting events with tables of
 * expected keys, modifier changes and replies. Nearly all tests hand a table to ExpectTable, which
 * runs each case through ExpectInEveryChunking, because a read may stop anywhere inside a
 * sequence. Describe turns both event lists into text, so a mismatch prints as readable codes.
 * Keys are expected as a character with a BIOS scan code, the character being 0 for keys that type
 * nothing. The decoders are built without naming a terminal, so a sequence that occurs in several
 * tables must mean the same in each.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Kind = KeyEvent::Kind;

// Character first, scan code second: K(0x61, 0x1E) is the letter a, K(0, 0x1E) is Alt+a, and a
// national letter such as ä has scan code 0.
KeyEvent K(std::uint8_t character, std::uint8_t scan) { return {Kind::kKey, {character, scan}}; }
// The braces fill KeyEvent by position, in the order kind, key, modifier, value, setting. Empty
// braces hold the place of fields that the kind does not use, so reordering the struct breaks
// these helpers.
KeyEvent Press(Modifier modifier) { return {Kind::kModifierPress, {}, modifier}; }
KeyEvent Release(Modifier modifier) { return {Kind::kModifierRelease, {}, modifier}; }
KeyEvent Flags(int value) { return {Kind::kKittyFlags, {}, {}, value}; }
KeyEvent Attributes(int value) { return {Kind::kDeviceAttributes, {}, {}, value}; }
// The mode number goes into value and its state into setting, so the reply "?2026;2$y" is
// ModeReport(2026, 2).
KeyEvent ModeReport(int mode, int setting) { return {Kind::kModeReport, {}, {}, mode, setting}; }
KeyEvent Refused() { return {Kind::kRefused, {}, {}, 0}; }

const KeyEvent kEsc = K(0x1B, 0x01);
const KeyEvent kEnter = K(0x0D, 0x1C);
// Shares the scan code with Enter and differs only in the character, 0x0A against 0x0D. A raw line
// feed gives the same pair, so Ctrl+J and Ctrl+Enter are one key here.
const KeyEvent kCtrlEnter = K(0x0A, 0x1C);

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// The input as it would be typed into a C string, ESC as \e.
std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    // Where char is signed, the byte E4h would otherwise widen to FFFFFFE4 and Hex2 would print
    // more than two digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B) {
      text += "\\e";
    } else if (byte < 0x20 || byte >= 0x7F) {
      text += "\\x" + Hex2(byte);
    } else {
      text += c;
    }
  }
  return text;
}

// The tests compare these strings and not the events themselves, so a field left out here goes
// unchecked. A key gives "61/1E", character before scan code, and an empty list gives "[]", which
// is what a dropped sequence must produce.
std::string Describe(const std::vector<KeyEvent>& events) {
  // Indexed by the number of the enumerator, so the names have to stand in the order of Modifier,
  // and a new modifier needs a name here as well.
  static const char* const kModifiers[] = {"LeftShift", "RightShift", "LeftCtrl",
                                           "RightCtrl", "LeftAlt",    "RightAlt",
                                           "CapsLock",  "NumLock",    "ScrollLock"};
  std::string text;
  for (const KeyEvent& event : events) {
    if (!text.empty()) text += ", ";
    switch (event.kind) {
      case Kind::kKey: text += Hex2(event.key.character) + "/" + Hex2(event.key.scan); break;
      case Kind::kModifierPress:
        text += std::string("press ") + kModifiers[static_cast<int>(event.modifier)];
        break;
      case Kind::kModifierRelease:
        text += std::string("release ") + kModifiers[static_cast<int>(event.modifier)];
        break;
      case Kind::kKittyFlags: text += "flags " + std::to_string(event.value); break;
      case Kind::kDeviceAttributes: text += "attributes " + std::to_string(event.value); break;
      case Kind::kRefused: text += "refused"; break;
      case Kind::kModeReport:
        text += "mode " + std::to_string(event.value) + " " + std::to_string(event.setting);
        break;
    }
  }
  return "[" + text + "]";
}

// The span points into the string and copies nothing. A temporary made from a literal lives until
// the end of the full expression, which is long enough for a Feed call but not for a stored span.
std::span<const std::uint8_t> Bytes(const std::string& text, std::size_t from = 0,
                                    std::size_t count = std::string::npos) {
  // The default count reaches to the end of the text. from must not exceed the size, because the
  // unsigned subtraction would wrap round to a huge length.
  const std::size_t length = std::min(count, text.size() - from);
  return {reinterpret_cast<const std::uint8_t*>(text.data()) + from, length};
}

// bytes is a std::string because an input may contain a zero byte, as Ctrl+@ does, and a plain C
// string would end there.
struct Case {
  const char* what;
  std::string bytes;
  std::vector<KeyEvent> expected;
};

// kComplete demands that nothing is pending after the last byte. kExpire is for input that stays
// ambiguous, such as a lone ESC, which becomes a key when no more bytes follow.
enum class AtEnd { kComplete, kExpire };

// Feeds the input whole, byte by byte and in two halves at every split point;
// each way must give the same events. kExpire lets the wait run out at the end.
void ExpectInEveryChunking(const Case& c, AtEnd at_end = AtEnd::kComplete) {
  SCOPED_TRACE(std::string(c.what) + ": \"" + Printable(c.bytes) + "\"");
  const std::string expected = Describe(c.expected);
  // Shared ending of the three ways of feeding: settle what is pending, compare, then try the same
  // decoder with one more key.
  const auto finish = [&](KeyDecoder& decoder, std::vector<KeyEvent>& events,
                          const std::string& how) {
    SCOPED_TRACE(how);
    if (at_end == AtEnd::kComplete) {
      EXPECT_FALSE(decoder.Pending());
    } else {
      // Expire adds to the same list that Feed filled, so keys decoded before the wait ran out
      // stay in front, as in "a" followed by ESC.
      decoder.Expire(events);
    }
    EXPECT_EQ(Describe(events), expected);
    // Whatever came before, the decoder starts afresh.
    EXPECT_FALSE(decoder.Pending());
    // The extra q finds leftover state that Pending might not admit to: a remembered ESC would
    // turn it into Alt+q, and an open terminal string would swallow it.
    events.clear();
    decoder.Feed(Bytes("q"), events);
    EXPECT_EQ(Describe(events), "[71/10]");
  };
  {
    KeyDecoder decoder;
    std::vector<KeyEvent> events;
    decoder.Feed(Bytes(c.bytes), events);
    finish(decoder, events, "whole");
  }
  {
    KeyDecoder decoder;
    std::vector<KeyEvent> events;
    // The events of all the calls collect in one list, so the comparison does not depend on which
    // call delivered a key.
    for (std::size_t i = 0; i < c.bytes.size(); ++i) decoder.Feed(Bytes(c.bytes, i, 1), events);
    finish(decoder, events, "byte by byte");
  }
  // Both halves are non-empty: the three bytes ESC [ A are split after 1 and after 2. A single
  // byte has no split point and is covered by the two runs above.
  for (std::size_t split = 1; split < c.bytes.size(); ++split) {
    KeyDecoder decoder;
    std::vector<KeyEvent> events;
    decoder.Feed(Bytes(c.bytes, 0, split), events);
    decoder.Feed(Bytes(c.bytes, split), events);
    finish(decoder, events, "split at " + std::to_string(split));
  }
}

// One ending applies to the whole table, so inputs that need the wait to run out cannot be mixed
// with complete ones.
void ExpectTable(const std::vector<Case>& cases, AtEnd at_end = AtEnd::kComplete) {
  for (const Case& c : cases) ExpectInEveryChunking(c, at_end);
}

// ASCII keys carry the scan code of the key that types them, so "a" and "A" both have 1E, and a
// control byte has that of its letter. Backspace, Tab and Enter are the exceptions: byte 08h gives
// 0E and not the scan code of H.
TEST(KeyDecoder, PlainBytesAndText) {
  // UTF-8 is turned into code page 437, and bytes that form no valid character are read one by one
  // as Latin-1. The surrogate ED A0 80 thus becomes í (A1h), a no-break space (FFh) and nothing
  // for the stray 80h. C0 AF becomes two characters the code page lacks, hence two refusals and no
  // slash.
  ExpectTable({
      {"letter", "a", {K(0x61, 0x1E)}},
      {"capital", "A", {K(0x41, 0x1E)}},
      {"digit", "1", {K(0x31, 0x02)}},
      {"shifted digit", "!", {K(0x21, 0x02)}},
      {"space", " ", {K(0x20, 0x39)}},
      {"tilde", "~", {K(0x7E, 0x29)}},
      {"question mark", "?", {K(0x3F, 0x35)}},
      {"Enter", "\r", {kEnter}},
      {"Ctrl+J, Ctrl+Enter", "\n", {kCtrlEnter}},
      {"Tab", "\t", {K(0x09, 0x0F)}},
      {"Backspace DEL", "\x7f", {K(0x08, 0x0E)}},
      {"Backspace BS", "\b", {K(0x08, 0x0E)}},
      {"Ctrl+A", "\x01", {K(0x01, 0x1E)}},
      {"Ctrl+C", "\x03", {K(0x03, 0x2E)}},
      {"Ctrl+Z", "\x1a", {K(0x1A, 0x2C)}},
      {"Ctrl+@", std::string(1, '\0'), {K(0x00, 0x03)}},
      {"Ctrl+backslash", "\x1c", {K(0x1C, 0x2B)}},
      {"Ctrl+]", "\x1d", {K(0x1D, 0x1B)}},
      {"Ctrl+^", "\x1e", {K(0x1E, 0x07)}},
      {"Ctrl+_", "\x1f", {K(0x1F, 0x0C)}},
      {"several", "ab\r", {K(0x61, 0x1E), K(0x62, 0x30), kEnter}},
      {"a umlaut", "ä", {K(0x84, 0)}},
      {"A umlaut", "Ä", {K(0x8E, 0)}},
      {"e acute", "é", {K(0x82, 0)}},
      // The screen shows code page 437, which has no ø or Ø: refused, never
      // stored as the cent and yen signs that have their codes in 865.
      {"o slash has no code", "ø", {Refused()}},
      {"O slash has no code", "Ø", {Refused()}},
      {"cent sign", "¢", {K(0x9B, 0)}},
      {"box drawing", "╔", {K(0xC9, 0)}},
      {"no code page byte", "a€b", {K(0x61, 0x1E), Refused(), K(0x62, 0x30)}},
      {"four-byte character", "\xF0\x9F\x92\xA1x", {Refused(), K(0x78, 0x2D)}},
      {"Latin-1 a umlaut", "\xE4x", {K(0x84, 0), K(0x78, 0x2D)}},
      {"Latin-1 A umlaut", "\xC4x", {K(0x8E, 0), K(0x78, 0x2D)}},
      {"Latin-1 y diaeresis", "\xFF", {K(0x98, 0)}},
      {"stray continuation", "\x80z", {K(0x7A, 0x2C)}},
      {"overlong slash", "\xC0\xAFz", {Refused(), Refused(), K(0x7A, 0x2C)}},
      {"surrogate", "\xED\xA0\x80", {K(0xA1, 0), K(0xFF, 0)}},
      {"cut short by ASCII", "\xE2\x94x", {K(0x83, 0), K(0x78, 0x2D)}},
  });
}

// The modifier parameter is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4. In "1;3S" the S means F4
// and 3 - 1 = 2 means Alt. Alt+F1 to Alt+F10 run from 68 to 71, so F4 is 68 + 3 = 6B. With 7 both
// Alt and Ctrl are held and the Alt code is taken. Shift leaves the cursor keys at their plain
// codes.
TEST(KeyDecoder, Xterm) {
  // ESC is written in octal because such an escape ends after three digits: "\0331" is ESC and the
  // digit 1, and "\033a" is ESC and a. A hex escape would take the following digit or letter a to
  // f into its value.
  ExpectTable({
      {"F1", "\033OP", {K(0, 0x3B)}},
      {"F2", "\033OQ", {K(0, 0x3C)}},
      {"F3", "\033OR", {K(0, 0x3D)}},
      {"F4", "\033OS", {K(0, 0x3E)}},
      {"F5", "\033[15~", {K(0, 0x3F)}},
      {"F6", "\033[17~", {K(0, 0x40)}},
      {"F7", "\033[18~", {K(0, 0x41)}},
      {"F8", "\033[19~", {K(0, 0x42)}},
      {"F9", "\033[20~", {K(0, 0x43)}},
      {"F10", "\033[21~", {K(0, 0x44)}},
      {"F11", "\033[23~", {K(0, 0x85)}},
      {"F12", "\033[24~", {K(0, 0x86)}},
      {"Shift+F1", "\033[1;2P", {K(0, 0x54)}},
      {"Shift+F4", "\033[1;2S", {K(0, 0x57)}},
      {"Shift+F5", "\033[15;2~", {K(0, 0x58)}},
      {"Shift+F10", "\033[21;2~", {K(0, 0x5D)}},
      {"Shift+F11", "\033[23;2~", {K(0, 0x87)}},
      {"Shift+F12", "\033[24;2~", {K(0, 0x88)}},
      {"Ctrl+F1", "\033[1;5P", {K(0, 0x5E)}},
      {"Ctrl+F3", "\033[1;5R", {K(0, 0x60)}},
      {"Ctrl+F10", "\033[21;5~", {K(0, 0x67)}},
      {"Ctrl+F11", "\033[23;5~", {K(0, 0x89)}},
      {"Ctrl+F12", "\033[24;5~", {K(0, 0x8A)}},
      {"Alt+F1", "\033[1;3P", {K(0, 0x68)}},
      {"Alt+F4", "\033[1;3S", {K(0, 0x6B)}},
      {"Alt+F5", "\033[15;3~", {K(0, 0x6C)}},
      {"Alt+F6", "\033[17;3~", {K(0, 0x6D)}},
      {"Alt+F7", "\033[18;3~", {K(0, 0x6E)}},
      {"Alt+F8", "\033[19;3~", {K(0, 0x6F)}},
      {"Alt+F9", "\033[20;3~", {K(0, 0x70)}},
      {"Alt+F10", "\033[21;3~", {K(0, 0x71)}},
      {"Alt+F11", "\033[23;3~", {K(0, 0x8B)}},
      {"Alt+F12", "\033[24;3~", {K(0, 0x8C)}},
      {"Ctrl+Alt+F1: Alt wins", "\033[1;7P", {K(0, 0x68)}},
      {"Shift+Alt+F5: Alt wins", "\033[15;4~", {K(0, 0x6C)}},
      {"Ctrl+Shift+F2: Ctrl wins", "\033[1;6Q", {K(0, 0x5F)}},
      {"Up", "\033[A", {K(0, 0x48)}},
      {"Down", "\033[B", {K(0, 0x50)}},
      {"Right", "\033[C", {K(0, 0x4D)}},
      {"Left", "\033[D", {K(0, 0x4B)}},
      {"Home", "\033[H", {K(0, 0x47)}},
      {"End", "\033[F", {K(0, 0x4F)}},
      {"application Up", "\033OA", {K(0, 0x48)}},
      {"application Down", "\033OB", {K(0, 0x50)}},
      {"application Right", "\033OC", {K(0, 0x4D)}},
      {"application Left", "\033OD", {K(0, 0x4B)}},
      {"application Home", "\033OH", {K(0, 0x47)}},
      {"application End", "\033OF", {K(0, 0x4F)}},
      {"Ins", "\033[2~", {K(0, 0x52)}},
      {"Del", "\033[3~", {K(0, 0x53)}},
      {"PgUp", "\033[5~", {K(0, 0x49)}},
      {"PgDn", "\033[6~", {K(0, 0x51)}},
      {"Ctrl+Left", "\033[1;5D", {K(0, 0x73)}},
      {"Ctrl+Right", "\033[1;5C", {K(0, 0x74)}},
      {"Ctrl+End", "\033[1;5F", {K(0, 0x75)}},
      {"Ctrl+PgDn", "\033[6;5~", {K(0, 0x76)}},
      {"Ctrl+Home", "\033[1;5H", {K(0, 0x77)}},
      {"Ctrl+PgUp", "\033[5;5~", {K(0, 0x84)}},
      {"Ctrl+Up", "\033[1;5A", {K(0, 0x8D)}},
      {"Ctrl+Down", "\033[1;5B", {K(0, 0x91)}},
      {"Ctrl+Ins", "\033[2;5~", {K(0, 0x92)}},
      {"Ctrl+Del", "\033[3;5~", {K(0, 0x93)}},
      {"Alt+Up", "\033[1;3A", {K(0, 0x98)}},
      {"Alt+Left", "\033[1;3D", {K(0, 0x9B)}},
      {"Alt+Right", "\033[1;3C", {K(0, 0x9D)}},
      {"Alt+Down", "\033[1;3B", {K(0, 0xA0)}},
      {"Alt+Home", "\033[1;3H", {K(0, 0x97)}},
      {"Alt+End", "\033[1;3F", {K(0, 0x9F)}},
      {"Shift+Up", "\033[1;2A", {K(0, 0x48)}},
      {"Shift+Left", "\033[1;2D", {K(0, 0x4B)}},
      {"Shift+Tab", "\033[Z", {K(0, 0x0F)}},
      {"keypad Enter", "\033OM", {kEnter}},
      {"old modifier form", "\033O2P", {K(0, 0x54)}},
      {"Alt+a", "\033a", {K(0, 0x1E)}},
      {"Alt+Shift+a", "\033A", {K(0, 0x1E)}},
      {"Alt+1", "\0331", {K(0, 0x78)}},
      {"Alt+0", "\0330", {K(0, 0x81)}},
      {"Alt+-", "\033-", {K(0, 0x82)}},
      {"Alt+=", "\033=", {K(0, 0x83)}},
      {"Alt+Space", "\033 ", {K(0x20, 0x39)}},
      {"Alt+;", "\033;", {K(0, 0x27)}},
  });
}

// Here the last byte carries the modifiers: $ for Shift, ^ for Ctrl and @ for both, where Ctrl
// wins. F13 to F20 stand for Shift+F3 to Shift+F10, so "25~" is 54 + 2 = 56, and "25^" is Ctrl+F3,
// 5E + 2 = 60. A second ESC in front adds Alt, which wins over both.
TEST(KeyDecoder, Vt220AndRxvt) {
  // Letter case and introducer both matter: "[a" is Shift+Up while "Oa" is Ctrl+Up, and "Om" is
  // the keypad minus while "OM" is the keypad Enter. Keypad keys that type something carry both
  // the character and the scan code of the key, so 7 is 37/47.
  ExpectTable({
      {"F1", "\033[11~", {K(0, 0x3B)}},
      {"F2", "\033[12~", {K(0, 0x3C)}},
      {"F3", "\033[13~", {K(0, 0x3D)}},
      {"F4", "\033[14~", {K(0, 0x3E)}},
      {"Home", "\033[7~", {K(0, 0x47)}},
      {"End", "\033[8~", {K(0, 0x4F)}},
      {"F11 without suffix", "\033[23~", {K(0, 0x85)}},
      {"F12 without suffix", "\033[24~", {K(0, 0x86)}},
      {"Shift+F3 as F13", "\033[25~", {K(0, 0x56)}},
      {"Shift+F6 as F16", "\033[29~", {K(0, 0x59)}},
      {"Shift+F10 as F20", "\033[34~", {K(0, 0x5D)}},
      {"Shift+F11", "\033[23$", {K(0, 0x87)}},
      {"Shift+F12", "\033[24$", {K(0, 0x88)}},
      {"Ctrl+F1", "\033[11^", {K(0, 0x5E)}},
      {"Ctrl+F4", "\033[14^", {K(0, 0x61)}},
      {"Ctrl+F10", "\033[21^", {K(0, 0x67)}},
      {"Ctrl+F11", "\033[23^", {K(0, 0x89)}},
      {"Ctrl+Shift+F3", "\033[25^", {K(0, 0x60)}},
      {"Ctrl+Shift+F12", "\033[24@", {K(0, 0x8A)}},
      {"Shift+Home", "\033[7$", {K(0, 0x47)}},
      {"Ctrl+Home", "\033[7^", {K(0, 0x77)}},
      {"Ctrl+Shift+Home", "\033[7@", {K(0, 0x77)}},
      {"Ctrl+End", "\033[8^", {K(0, 0x75)}},
      {"Ctrl+Ins", "\033[2^", {K(0, 0x92)}},
      {"Shift+Del", "\033[3$", {K(0, 0x53)}},
      {"Ctrl+Del", "\033[3^", {K(0, 0x93)}},
      {"Ctrl+PgUp", "\033[5^", {K(0, 0x84)}},
      {"Ctrl+PgDn", "\033[6^", {K(0, 0x76)}},
      {"Shift+Up", "\033[a", {K(0, 0x48)}},
      {"Shift+Down", "\033[b", {K(0, 0x50)}},
      {"Shift+Right", "\033[c", {K(0, 0x4D)}},
      {"Shift+Left", "\033[d", {K(0, 0x4B)}},
      {"Ctrl+Up", "\033Oa", {K(0, 0x8D)}},
      {"Ctrl+Down", "\033Ob", {K(0, 0x91)}},
      {"Ctrl+Right", "\033Oc", {K(0, 0x74)}},
      {"Ctrl+Left", "\033Od", {K(0, 0x73)}},
      {"keypad 0", "\033Op", {K(0x30, 0x52)}},
      {"keypad 7", "\033Ow", {K(0x37, 0x47)}},
      {"keypad *", "\033Oj", {K(0x2A, 0x37)}},
      {"keypad +", "\033Ok", {K(0x2B, 0x4E)}},
      {"keypad -", "\033Om", {K(0x2D, 0x4A)}},
      {"keypad .", "\033On", {K(0x2E, 0x53)}},
      {"keypad /", "\033Oo", {K(0x2F, 0x35)}},
      {"Shift+Tab", "\033[Z", {K(0, 0x0F)}},
      {"Alt+Up", "\033\033[A", {K(0, 0x98)}},
      {"Alt+Ctrl+Left", "\033\033Od", {K(0, 0x9B)}},
      {"Alt+Home", "\033\033[7~", {K(0, 0x97)}},
      {"Alt+F4", "\033\033[14~", {K(0, 0x6B)}},
      {"Alt+F5", "\033\033[15~", {K(0, 0x6C)}},
      {"Alt+F6", "\033\033[17~", {K(0, 0x6D)}},
      {"Alt+F7", "\033\033[18~", {K(0, 0x6E)}},
      {"Alt+F8", "\033\033[19~", {K(0, 0x6F)}},
      {"Alt+F9", "\033\033[20~", {K(0, 0x70)}},
      {"Alt+F10", "\033\033[21~", {K(0, 0x71)}},
      {"Alt+Shift+F5 as F15", "\033\033[28~", {K(0, 0x6C)}},
      {"Alt+Ctrl+F4", "\033\033[14^", {K(0, 0x6B)}},
  });
}

// The console sends F1 to F5 with a second bracket, which must not be taken for the end of the
// sequence: one more byte follows. With an unknown letter that byte still belongs to it, so "[[F"
// gives nothing and types no F.
TEST(KeyDecoder, LinuxConsole) {
  ExpectTable({
      {"F1", "\033[[A", {K(0, 0x3B)}},         {"F2", "\033[[B", {K(0, 0x3C)}},
      {"F3", "\033[[C", {K(0, 0x3D)}},         {"F4", "\033[[D", {K(0, 0x3E)}},
      {"F5", "\033[[E", {K(0, 0x3F)}},         {"F6", "\033[17~", {K(0, 0x40)}},
      {"F10", "\033[21~", {K(0, 0x44)}},       {"F12", "\033[24~", {K(0, 0x86)}},
      {"Shift+F3", "\033[25~", {K(0, 0x56)}},  {"Shift+F5", "\033[28~", {K(0, 0x58)}},
      {"Shift+F7", "\033[31~", {K(0, 0x5A)}},  {"Home", "\033[1~", {K(0, 0x47)}},
      {"End", "\033[4~", {K(0, 0x4F)}},        {"Ins", "\033[2~", {K(0, 0x52)}},
      {"Del", "\033[3~", {K(0, 0x53)}},        {"PgUp", "\033[5~", {K(0, 0x49)}},
      {"PgDn", "\033[6~", {K(0, 0x51)}},       {"Up", "\033[A", {K(0, 0x48)}},
      {"Alt+x", "\033x", {K(0, 0x2D)}},        {"Backspace", "\x7f", {K(0x08, 0x0E)}},
      {"unknown F-key letter", "\033[[F", {}},
  });
}

// Keys arrive here in several styles side by side: F1 with ESC O, F5 with a number and tilde, and
// Ctrl+Enter in two extended forms. All have to work on a plain decoder, with no mode switched on
// first.
TEST(KeyDecoder, TmuxAndScreen) {
  ExpectTable({
      {"F1", "\033OP", {K(0, 0x3B)}},
      {"F5", "\033[15~", {K(0, 0x3F)}},
      {"Home", "\033[1~", {K(0, 0x47)}},
      {"End", "\033[4~", {K(0, 0x4F)}},
      {"Up", "\033OA", {K(0, 0x48)}},
      {"Ctrl+Left", "\033[1;5D", {K(0, 0x73)}},
      {"Ctrl+Right", "\033[1;5C", {K(0, 0x74)}},
      {"Shift+F2", "\033[1;2Q", {K(0, 0x55)}},
      {"Alt+F4", "\033[1;3S", {K(0, 0x6B)}},
      {"Alt+F5", "\033[15;3~", {K(0, 0x6C)}},
      {"Alt+F6", "\033[17;3~", {K(0, 0x6D)}},
      {"Alt+F7", "\033[18;3~", {K(0, 0x6E)}},
      {"Alt+F8", "\033[19;3~", {K(0, 0x6F)}},
      {"Alt+F9", "\033[20;3~", {K(0, 0x70)}},
      {"Alt+F10", "\033[21;3~", {K(0, 0x71)}},
      {"Ctrl+Enter, extended-keys csi-u", "\033[13;5u", {kCtrlEnter}},
      {"Ctrl+Enter, extended-keys xterm", "\033[27;5;13~", {kCtrlEnter}},
      {"Ctrl+J", "\n", {kCtrlEnter}},
      {"Shift+Tab", "\033[Z", {K(0, 0x0F)}},
  });
}

// The form is "27;modifiers;character~", with the same modifier sum as the function keys. For
// "27;5;97~", 5 - 1 = 4 is Ctrl, and a, 61h, becomes 01 with the scan code 1E. Ctrl+1 yields no
// event, where a plain 1 would be a wrong key. Shift+1 becomes "!", as on a US keyboard, since the
// sequence names the key and not what it typed.
TEST(KeyDecoder, ModifyOtherKeys) {
  ExpectTable({
      {"Ctrl+Enter", "\033[27;5;13~", {kCtrlEnter}},
      {"Shift+Enter", "\033[27;2;13~", {kEnter}},
      {"Alt+Enter", "\033[27;3;13~", {K(0, 0x1C)}},
      {"Ctrl+Tab", "\033[27;5;9~", {K(0, 0x94)}},
      {"Shift+Tab", "\033[27;2;9~", {K(0, 0x0F)}},
      {"Alt+Tab", "\033[27;3;9~", {K(0, 0xA5)}},
      {"Ctrl+Backspace", "\033[27;5;127~", {K(0x7F, 0x0E)}},
      {"Ctrl+Backspace as BS", "\033[27;5;8~", {K(0x7F, 0x0E)}},
      {"Ctrl+Esc", "\033[27;5;27~", {kEsc}},
      {"Ctrl+a", "\033[27;5;97~", {K(0x01, 0x1E)}},
      {"Ctrl+Shift+A", "\033[27;6;65~", {K(0x01, 0x1E)}},
      {"Ctrl+J", "\033[27;5;106~", {kCtrlEnter}},
      {"Ctrl+Space", "\033[27;5;32~", {K(0x20, 0x39)}},
      {"Ctrl+1 has no BIOS code", "\033[27;5;49~", {}},
      {"Alt+a", "\033[27;3;97~", {K(0, 0x1E)}},
      {"Alt+1", "\033[27;3;49~", {K(0, 0x78)}},
      {"Shift+a", "\033[27;2;97~", {K(0x41, 0x1E)}},
      {"Shift+A", "\033[27;2;65~", {K(0x41, 0x1E)}},
      {"Shift+1", "\033[27;2;49~", {K(0x21, 0x02)}},
      {"formatOtherKeys Ctrl+Enter", "\033[13;5u", {kCtrlEnter}},
      {"formatOtherKeys Ctrl+a", "\033[97;5u", {K(0x01, 0x1E)}},
      {"formatOtherKeys Ctrl+Tab", "\033[9;5u", {K(0, 0x94)}},
  });
}

// The fields are key:shifted key, modifiers:event, and text. Text wins over what key and modifiers
// would give, so "97;3;229" types å and not Alt+a. Event 3 is a release, which ordinary keys drop
// and modifier and lock keys report, and event 2 is a repeat, which counts as another press. The
// last byte decides as well: "13u" is Enter but "13~" is F3.
TEST(KeyDecoder, Kitty) {
  // Caps Lock adds 64 and Num Lock 128 to the modifiers and must not disturb the rest: 133 - 1 =
  // 128 + 4 is still Ctrl, so Up gives 8D. Replies share the channel with keys and are told apart
  // by the question mark: "?27u" reports flags 27, while "27u" is Esc. Of the device attributes
  // the first number is kept, 62 from "?62;22c".
  ExpectTable({
      {"a", "\033[97u", {K(0x61, 0x1E)}},
      {"a, text given", "\033[97;;97u", {K(0x61, 0x1E)}},
      {"Shift+a, text given", "\033[97;2;65u", {K(0x41, 0x1E)}},
      {"Shift+a, no text", "\033[97;2u", {K(0x41, 0x1E)}},
      {"Shift+1, no text", "\033[49;2u", {K(0x21, 0x02)}},
      {"Shift+; with shifted key", "\033[59:58;2u", {K(0x3A, 0x27)}},
      {"a umlaut", "\033[228u", {K(0x84, 0)}},
      {"Shift+a umlaut, text given", "\033[228;2;196u", {K(0x8E, 0)}},
      {"Shift+a umlaut, no text", "\033[228;2u", {K(0x8E, 0)}},
      {"text without a key", "\033[0;;233u", {K(0x82, 0)}},
      {"text of two characters", "\033[0;;97:98u", {K(0x61, 0x1E), K(0x62, 0x30)}},
      {"Caps Lock with text", "\033[97;65;65u", {K(0x41, 0x1E)}},
      {"Num Lock ignored", "\033[97;129u", {K(0x61, 0x1E)}},
      {"Ctrl+a", "\033[97;5u", {K(0x01, 0x1E)}},
      {"Ctrl+Shift+a", "\033[97;6u", {K(0x01, 0x1E)}},
      {"Ctrl+h", "\033[104;5u", {K(0x08, 0x23)}},
      {"Ctrl+j", "\033[106;5u", {kCtrlEnter}},
      {"Ctrl+[", "\033[91;5u", {K(0x1B, 0x1A)}},
      {"Ctrl+2", "\033[50;5u", {K(0x00, 0x03)}},
      {"Ctrl+Space", "\033[32;5u", {K(0x20, 0x39)}},
      {"Ctrl+a umlaut has no BIOS code", "\033[228;5u", {}},
      {"Alt+a", "\033[97;3u", {K(0, 0x1E)}},
      {"Ctrl+Alt+a: Alt wins", "\033[97;7u", {K(0, 0x1E)}},
      {"Alt+1", "\033[49;3u", {K(0, 0x78)}},
      {"Alt+0", "\033[48;3u", {K(0, 0x81)}},
      {"Alt composing a character", "\033[97;3;229u", {K(0x86, 0)}},
      {"Enter", "\033[13u", {kEnter}},
      {"Ctrl+Enter", "\033[13;5u", {kCtrlEnter}},
      {"Shift+Enter", "\033[13;2u", {kEnter}},
      {"Alt+Enter", "\033[13;3u", {K(0, 0x1C)}},
      {"Tab", "\033[9u", {K(0x09, 0x0F)}},
      {"Shift+Tab", "\033[9;2u", {K(0, 0x0F)}},
      {"Ctrl+Tab", "\033[9;5u", {K(0, 0x94)}},
      {"Backspace", "\033[127u", {K(0x08, 0x0E)}},
      {"Ctrl+Backspace", "\033[127;5u", {K(0x7F, 0x0E)}},
      {"Esc", "\033[27u", {kEsc}},
      {"Alt+Esc", "\033[27;3u", {K(0, 0x01)}},
      {"release", "\033[97;1:3u", {}},
      {"repeat", "\033[97;1:2u", {K(0x61, 0x1E)}},
      {"Esc release", "\033[27;1:3u", {}},
      {"Up release", "\033[1;1:3A", {}},
      {"F5 release", "\033[15;1:3~", {}},
      {"F1", "\033[P", {K(0, 0x3B)}},
      {"F3", "\033[13~", {K(0, 0x3D)}},
      {"F3 as CSI R", "\033[R", {K(0, 0x3D)}},
      {"Shift+F1", "\033[1;2P", {K(0, 0x54)}},
      {"Ctrl+F3", "\033[13;5~", {K(0, 0x60)}},
      {"Alt+F4", "\033[1;3S", {K(0, 0x6B)}},
      {"Alt+F4 as 14~ with event", "\033[14;3:1~", {K(0, 0x6B)}},
      {"Alt+F4 repeat", "\033[1;3:2S", {K(0, 0x6B)}},
      {"Alt+F5", "\033[15;3~", {K(0, 0x6C)}},
      {"Alt+F6", "\033[17;3~", {K(0, 0x6D)}},
      {"Alt+F7", "\033[18;3~", {K(0, 0x6E)}},
      {"Alt+F8", "\033[19;3~", {K(0, 0x6F)}},
      {"Alt+F9", "\033[20;3~", {K(0, 0x70)}},
      {"Alt+F10", "\033[21;3:1~", {K(0, 0x71)}},
      {"Up", "\033[A", {K(0, 0x48)}},
      {"Ctrl+Up", "\033[1;5A", {K(0, 0x8D)}},
      {"Ctrl+Up with Caps Lock", "\033[1;69A", {K(0, 0x8D)}},
      {"Ctrl+Up with Num Lock", "\033[1;133:1A", {K(0, 0x8D)}},
      {"Alt+Down", "\033[1;3B", {K(0, 0xA0)}},
      {"Ctrl+Ins", "\033[2;5~", {K(0, 0x92)}},
      {"Home as 7~", "\033[7~", {K(0, 0x47)}},
      {"End as 8~", "\033[8~", {K(0, 0x4F)}},
      {"keypad 0", "\033[57399u", {K(0x30, 0x52)}},
      {"keypad 8", "\033[57407u", {K(0x38, 0x48)}},
      {"keypad decimal", "\033[57409u", {K(0x2E, 0x53)}},
      {"keypad decimal typing a comma", "\033[57409;;44u", {K(0x2C, 0x53)}},
      {"keypad *", "\033[57411u", {K(0x2A, 0x37)}},
      {"keypad +", "\033[57413u", {K(0x2B, 0x4E)}},
      {"keypad Enter", "\033[57414u", {kEnter}},
      {"keypad Ctrl+Enter", "\033[57414;5u", {kCtrlEnter}},
      {"keypad Up", "\033[57419u", {K(0, 0x48)}},
      {"keypad Ctrl+Up", "\033[57419;5u", {K(0, 0x8D)}},
      {"keypad Del", "\033[57426u", {K(0, 0x53)}},
      // The lock keys are held keys, as the shift tests see them.
      {"Caps Lock", "\033[57358u", {Press(Modifier::kCapsLock)}},
      {"Caps Lock released", "\033[57358;65:3u", {Release(Modifier::kCapsLock)}},
      {"Num Lock", "\033[57360;129u", {Press(Modifier::kNumLock)}},
      {"Scroll Lock", "\033[57359u", {Press(Modifier::kScrollLock)}},
      {"F13", "\033[57376u", {}},
      {"F35", "\033[57398u", {}},
      {"media play", "\033[57428u", {}},
      {"Super", "\033[57444;9u", {}},
      {"keypad Begin", "\033[57427~", {}},
      {"keypad Begin as CSI E", "\033[E", {}},
      {"Left Shift", "\033[57441;2u", {Press(Modifier::kLeftShift)}},
      {"Left Shift up", "\033[57441;1:3u", {Release(Modifier::kLeftShift)}},
      {"Right Shift", "\033[57447;2u", {Press(Modifier::kRightShift)}},
      {"Left Ctrl", "\033[57442;5u", {Press(Modifier::kLeftCtrl)}},
      {"Right Ctrl up", "\033[57448;1:3u", {Release(Modifier::kRightCtrl)}},
      {"Left Alt", "\033[57443;3u", {Press(Modifier::kLeftAlt)}},
      {"Left Alt repeat", "\033[57443;3:2u", {Press(Modifier::kLeftAlt)}},
      {"Right Alt up", "\033[57449;1:3u", {Release(Modifier::kRightAlt)}},
      {"Alt held around a key",
       "\033[57443;3u\033[120;3u\033[120;3:3u\033[57443;1:3u",
       {Press(Modifier::kLeftAlt), K(0, 0x2D), Release(Modifier::kLeftAlt)}},
      {"flags reply", "\033[?27u", {Flags(27)}},
      {"no flags", "\033[?0u", {Flags(0)}},
      {"device attributes", "\033[?62;22c", {Attributes(62)}},
      {"long device attributes", "\033[?64;1;2;6;9;15;16;17;18;21;22;28c", {Attributes(64)}},
      {"support check answer", "\033[?31u\033[?62;c", {Flags(31), Attributes(62)}},
      {"a mode reported, no key",
       "a\033[?2026;2$yx",
       {K(0x61, 0x1E), ModeReport(2026, 2), K(0x78, 0x2D)}},
      {"a mode reported", "\033[?69;2$y", {ModeReport(69, 2)}},
      {"a mode not known, then the attributes",
       "\033[?69;0$y\033[?62;c",
       {ModeReport(69, 0), Attributes(62)}},
  });
}

// All of these must end in the single pair 0A/1C, whatever the terminal can send. In "13;6u", 6 -
// 1 = 5 is Ctrl with Shift, and the Shift is dropped.
TEST(KeyDecoder, CtrlEnterInEveryForm) {
  ExpectTable({
      {"raw LF", "\n", {kCtrlEnter}},
      {"kitty", "\033[13;5u", {kCtrlEnter}},
      {"kitty with event", "\033[13;5:1u", {kCtrlEnter}},
      {"kitty Ctrl+J", "\033[106;5u", {kCtrlEnter}},
      {"kitty keypad", "\033[57414;5u", {kCtrlEnter}},
      {"modifyOtherKeys", "\033[27;5;13~", {kCtrlEnter}},
      {"modifyOtherKeys Ctrl+J", "\033[27;5;106~", {kCtrlEnter}},
      {"Ctrl+Shift+Enter", "\033[13;6u", {kCtrlEnter}},
  });
}

// An ESC directly before a key sequence means Alt, but before something that is no key it is the
// Esc key itself. In ESC ESC ESC ESC [ A the last ESC opens the sequence, the one before it adds
// Alt, and the first two are Esc keys. Enter, Backspace and ä after ESC stay two keys, although
// ESC before a letter is Alt with that letter.
TEST(KeyDecoder, EscBeforeAKeyIsAltOrEsc) {
  ExpectTable({
      {"Alt+Up as ESC prefix", "\033\033[A", {K(0, 0x98)}},
      {"Alt+F1 as ESC prefix", "\033\033OP", {K(0, 0x68)}},
      {"Alt+Ctrl+F5 as ESC prefix", "\033\033[15;5~", {K(0, 0x6C)}},
      {"Esc, Esc, Alt+Up", "\033\033\033\033[A", {kEsc, kEsc, K(0, 0x98)}},
      {"Esc, then a focus report", "\033\033[I", {kEsc}},
      {"Esc, then flags reply", "\033\033[?1u", {kEsc, Flags(1)}},
      {"Esc, then a cut-off sequence", "\033\033[1;5\r", {kEsc, kEnter}},
      {"Esc, Alt+x", "\033\033x", {kEsc, K(0, 0x2D)}},
      {"Esc, Esc, Enter", "\033\033\r", {kEsc, kEsc, kEnter}},
      {"Esc, Enter", "\033\r", {kEsc, kEnter}},
      {"Esc, Backspace", "\033\x7f", {kEsc, K(0x08, 0x0E)}},
      {"Esc, a umlaut", "\033ä", {kEsc, K(0x84, 0)}},
      {"Alt+x, then text", "\033xy", {K(0, 0x2D), K(0x79, 0x15)}},
  });
}

// An introducer with nothing after it could have been typed with Alt, so ESC [ becomes Alt+[ when
// the wait ends. Once a further byte has come, as in "[1;5", it counts as a broken sequence and is
// dropped without typing its digits. A lone UTF-8 lead byte is read as Latin-1.
TEST(KeyDecoder, WhatTheWaitRunningOutMakesOfPendingBytes) {
  ExpectTable(
      {
          {"lone Esc", "\033", {kEsc}},
          {"two Esc", "\033\033", {kEsc, kEsc}},
          {"three Esc", "\033\033\033", {kEsc, kEsc, kEsc}},
          {"Esc, Alt+[", "\033\033[", {kEsc, K(0, 0x1A)}},
          {"Esc, then a cut-off sequence", "\033\033[1;", {kEsc}},
          {"text, then Esc", "a\033", {K(0x61, 0x1E), kEsc}},
          {"Alt+[", "\033[", {K(0, 0x1A)}},
          {"Alt+Shift+O", "\033O", {K(0, 0x18)}},
          {"CSI cut short", "\033[1;5", {}},
          {"SS3 cut short", "\033O5", {}},
          {"Linux F-key cut short", "\033[[", {}},
          {"mouse report cut short", "\033[M!", {}},
          {"kitty key cut short", "\033[97;", {}},
          {"Latin-1 A umlaut", "\xC4", {K(0x8E, 0)}},
          {"Latin-1 a umlaut", "\xE4", {K(0x84, 0)}},
          {"UTF-8 cut short", "\xE2\x94", {K(0x83, 0)}},
          {"Alt+]", "\033]", {K(0, 0x1B)}},
          {"Alt+Shift+P", "\033P", {K(0, 0x19)}},
          {"Alt+_", "\033_", {K(0, 0x82)}},
          {"Alt+^", "\033^", {K(0, 0x7D)}},
          {"Alt+Shift+X", "\033X", {K(0, 0x2D)}},
          {"Esc, Alt+]", "\033\033]", {kEsc, K(0, 0x1B)}},
          {"Alt+], Esc", "\033]\033", {K(0, 0x1B), kEsc}},
          {"OSC cut short", "\033]11;rgb:00", {}},
          {"OSC cut short before the backslash of ST", "\033]11;rgb:0/0/0\033", {}},
          {"DCS cut short", "\033P>|", {}},
          {"typed within the wait after Alt+]", "\033]ab", {}},
      },
      AtEnd::kExpire);
}

// Pending must follow every step of a sequence, because it tells whether the bytes so far can
// still turn into something else. The same decoder and list are used throughout, and the events
// are compared once at the end.
TEST(KeyDecoder, PendingWhileASequenceIsOpen) {
  KeyDecoder decoder;
  std::vector<KeyEvent> events;
  EXPECT_FALSE(decoder.Pending());
  decoder.Feed(Bytes("\033"), events);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed(Bytes("[1;"), events);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed(Bytes("5A"), events);
  EXPECT_FALSE(decoder.Pending());
  // C3h opens a two-byte character but could also be a Latin-1 letter, so it is held back. A4h
  // completes ä, which is 84h in code page 437.
  decoder.Feed(Bytes("\xC3"), events);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed(Bytes("\xA4"), events);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(Describe(events), "[00/8D, 84/00]");
}

using Sequences = std::vector<std::pair<const char*, std::string>>;

// Each sequence between two keys: the keys come through, nothing of the sequence.
void ExpectDroppedBetweenKeys(const Sequences& sequences) {
  // The key in front shows that the sequence does not disturb what came before. The x behind shows
  // that it ended at the right byte: too early and its tail would appear as keys, too late and the
  // x would be missing.
  std::vector<Case> cases;
  for (const auto& [what, bytes] : sequences) {
    cases.push_back({what, "a" + bytes + "x", {K(0x61, 0x1E), K(0x78, 0x2D)}});
  }
  ExpectTable(cases);
}

// Dropping needs the true length of each sequence. An X10 mouse report is ESC [ M and three raw
// bytes, whatever their values, so E0 A1 B0 must not be joined into a UTF-8 character. A cursor
// position ends in R just as F3 does, and the numbers decide: "1;1R" and "1;40R" are dropped,
// while "1;5R" is Ctrl+F3 in the Xterm table.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  const Sequences sequences = {
      {"focus in", "\033[I"},
      {"focus out", "\033[O"},
      {"cursor position", "\033[12;40R"},
      {"cursor position at 1;1", "\033[1;1R"},
      {"cursor position at 1;40", "\033[1;40R"},
      {"X10 mouse", "\033[M !!"},
      {"X10 mouse, high bytes", "\033[M\xe0\xa1\xb0"},
      {"SGR mouse press", "\033[<0;10;5M"},
      {"SGR mouse release", "\033[<0;10;5m"},
      {"urxvt mouse", "\033[32;10;5M"},
      {"secondary attributes", "\033[>1;4000;15c"},
      {"status report", "\033[0n"},
      {"window size", "\033[8;25;80t"},
      {"intermediate byte", "\033[2 q"},
      {"unknown key number", "\033[99~"},
      {"unknown rxvt number", "\033[99^"},
      {"keypad 5", "\033[1;5E"},
      {"unknown SS3", "\033Oz"},
      {"kitty push echoed", "\033[>11u"},
      {"paste end outside a paste", "\033[201~"},
  };
  ExpectDroppedBetweenKeys(sequences);
}

// Replies to colour, version, capability and graphics queries, framed by keys.
TEST(KeyDecoder, TerminalStringsAreDroppedWhole) {
  const Sequences strings = {
      {"OSC colour with BEL", "\033]11;rgb:0000/0000/0000\a"},
      {"OSC colour with ST", "\033]10;rgb:ffff/ffff/ffff\033\\"},
      {"OSC with 8-bit ST", "\033]11;rgb:0000/0000/0000\x9c"},
      {"OSC with 8-bit ST in UTF-8", "\033]11;rgb:0000/0000/0000\xc2\x9c"},
      // Ü is C3h 9Ch and the check mark E2h 9Ch 93h: neither is the 8-bit ST.
      {"OSC title with 9Ch inside characters", "\033]l\xc3\x9c \xe2\x9c\x93 \xc3\x9c\033\\"},
      {"OSC with control bytes inside", "\033]2;a\rb\tc\a"},
      {"empty OSC", "\033]\033\\"},
      {"DCS version", "\033P>|term(1.2)\033\\"},
      {"DCS setting", "\033P1$r0;1m\033\\"},
      {"DCS capability", "\033P1+r544e=787465726d\033\\"},
      {"APC graphics", "\033_Gi=31;OK\033\\"},
      {"PM", "\033^privacy message\033\\"},
      {"SOS", "\033Xstring\033\\"},
  };
  ExpectDroppedBetweenKeys(strings);
}

TEST(KeyDecoder, KeysRightAfterTerminalStrings) {
  // Only a backslash after the ESC makes it a terminator. With any other byte the string is given
  // up and that ESC starts the next key, so a lost terminator does not cost the Down that follows.
  // If the string was still empty, its opening was a key: ESC ] ESC [ A is Alt+] and Up. The kitty
  // form "93;3u" of Alt+] has no such ambiguity.
  ExpectTable({
      {"OSC, Up", "\033]11;rgb:0/0/0\a\033[A", {K(0, 0x48)}},
      {"OSC, Esc key", "\033]11;rgb:0/0/0\a\033[27u", {kEsc}},
      {"DCS, F1", "\033P>|term(1.2)\033\\\033OP", {K(0, 0x3B)}},
      {"APC, Alt+x", "\033_Gi=1;OK\033\\\033x", {K(0, 0x2D)}},
      {"DCS, Enter", "\033P1$r0m\033\\\r", {kEnter}},
      {"two replies, then text", "\033]11;rgb:0/0/0\a\033_Gi=1;OK\033\\z", {K(0x7A, 0x2C)}},
      {"flags reply after an OSC", "\033]11;rgb:0/0/0\033\\\033[?1u", {Flags(1)}},
      // An ESC ends a string that lost its terminator and begins the next key.
      {"unterminated OSC, Down", "\033]11;rgb:0/0/0\033[B", {K(0, 0x50)}},
      {"unterminated DCS, Alt+Up", "\033P1$r\033\033[A", {K(0, 0x98)}},
      {"Alt+], Up", "\033]\033[A", {K(0, 0x1B), K(0, 0x48)}},
      {"Esc, Alt+], Up", "\033\033]\033[A", {kEsc, K(0, 0x1B), K(0, 0x48)}},
      {"Alt+Shift+P, F1", "\033P\033OP", {K(0, 0x19), K(0, 0x3B)}},
      {"Esc, OSC", "\033\033]11;rgb:0/0/0\a", {kEsc}},
      {"Alt+] in the kitty protocol", "\033[93;3u", {K(0, 0x1B)}},
      {"Alt+Shift+p in the kitty protocol", "\033[112;4u", {K(0, 0x19)}},
      {"OSC inside a paste",
       "\033[200~a\033]52;c;eHl6\ab\033[201~",
       {K(0x61, 0x1E), K(0x62, 0x30)}},
      {"paste end after an unterminated OSC",
       "\033[200~a\033]52;c;eHl6\033[201~z",
       {K(0x61, 0x1E), K(0x7A, 0x2C)}},
  });
}

TEST(KeyDecoder, BrokenAndOverlongSequences) {
  // Longer than the decoder keeps for a sequence, so these must be skipped up to their final byte
  // without the digits being typed.
  const std::string digits(80, '1');
  // The longest sequence kept is 64 bytes: ESC [, 60 zeros, the 1 and the tilde, which still reads
  // as 1 and gives Home. One more zero and it yields nothing, so length decides and not value. A
  // control byte or an ESC breaks off an open sequence and is then decoded itself, so Enter after
  // "[1;5" still arrives. A string reaching kMaxString is abandoned and the next byte is a key
  // again. Each case is fed once per split point, so the cost grows with the square of kMaxString.
  ExpectTable({
      {"overlong CSI", "\033[" + digits + "~x", {K(0x78, 0x2D)}},
      {"overlong kitty text", "\033[0;;" + std::string(70, '9') + "uy", {K(0x79, 0x15)}},
      {"overlong device attributes", "\033[?" + digits + "cx", {K(0x78, 0x2D)}},
      {"overlong SS3", "\033O" + digits + "Px", {K(0x78, 0x2D)}},
      {"exactly the longest kept", "\033[" + std::string(60, '0') + "1~", {K(0, 0x47)}},
      {"one past the longest", "\033[" + std::string(61, '0') + "1~", {}},
      {"Esc inside an overlong CSI", "\033[" + digits + "\033[A", {K(0, 0x48)}},
      {"Esc inside a CSI", "\033[1;\033[B", {K(0, 0x50)}},
      {"Esc inside SS3", "\033O\033OQ", {K(0, 0x3C)}},
      {"Esc inside a mouse report", "\033[M \033[C", {K(0, 0x4D)}},
      {"Enter inside a CSI", "\033[1;5\r", {kEnter}},
      {"letter after SS3 parameter", "\033O5\x7f", {K(0x08, 0x0E)}},
      {"UTF-8 inside a CSI", "\033[1;5ä", {K(0x84, 0)}},
      {"string ending just inside the limit",
       "\033]" + std::string(KeyDecoder::kMaxString - 1, 'a') + "\ax",
       {K(0x78, 0x2D)}},
      {"unterminated string cut at the limit",
       "\033]" + std::string(KeyDecoder::kMaxString, 'a') + "x",
       {K(0x78, 0x2D)}},
  });
}

// Pasted text must not trigger commands: control bytes such as 03h and whole key sequences vanish,
// including the x of ESC x, while Tab and letters stay. The closing "201~" has to be recognised
// even right after a stray ESC, or the decoder would remain in the paste.
TEST(KeyDecoder, BracketedPasteIsTypedAsText) {
  // CR LF, CR and LF each give one Enter, so LF is not Ctrl+Enter until the paste has ended. Since
  // the chunks may part CR from LF, the decoder must remember the CR from one Feed to the next, or
  // the pair would type two line ends.
  ExpectTable({
      {"letters", "\033[200~ab\033[201~", {K(0x61, 0x1E), K(0x62, 0x30)}},
      {"line ends",
       "\033[200~a\r\nb\rc\nd\033[201~",
       {K(0x61, 0x1E), kEnter, K(0x62, 0x30), kEnter, K(0x63, 0x2E), kEnter, K(0x64, 0x20)}},
      {"two blank lines", "\033[200~\r\n\r\n\033[201~", {kEnter, kEnter}},
      {"no key acts", "\033[200~\x03\033[A\033x\tz\033[201~", {K(0x09, 0x0F), K(0x7A, 0x2C)}},
      {"Esc inside", "\033[200~\033\033[201~x", {K(0x78, 0x2D)}},
      {"Alt+Up inside", "\033[200~\033\033[A\033\033\033[201~", {}},
      {"national letters", "\033[200~\xc3\xa4\xC4\033[201~", {K(0x84, 0), K(0x8E, 0)}},
      {"keys again after the paste",
       "\033[200~\r\033[201~\n\033OP",
       {kEnter, kCtrlEnter, K(0, 0x3B)}},
  });
}

}  // namespace
}  // namespace platform
