// What the harness types must be what the terminals really send.

#include "harness/key_encoder.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

std::string Printable(const std::optional<std::string>& bytes) {
  if (!bytes) return "(cannot be sent)";
  std::string text;
  for (unsigned char c : *bytes) {
    if (c == 0x1B)
      text += "ESC ";
    else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X> ", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// The tables fill this by position, so the order of the fields matters. The modes come last and
// have a default, so a row without them means a terminal in its initial state.
struct Case {
  Terminal terminal;
  Key key;
  // Holds std::nullopt when the terminal has no way to send the key.
  std::optional<std::string> bytes;
  TerminalModes modes = {};
};

// Compares the printable forms, not the raw bytes, so that a mismatch can be read. It is an
// EXPECT, so the rows after a failing one still run. The trace names terminal and key but not the
// modes; rows that differ only in modes are told apart by their expected bytes.
void Check(const Case& c) {
  SCOPED_TRACE(std::string(TerminalName(c.terminal)) + " " + Describe(c.key));
  EXPECT_EQ(Printable(EncodeKey(c.terminal, c.key, c.modes)), Printable(c.bytes));
}

constexpr TerminalModes kApplicationCursor{.application_cursor_keys = true};
constexpr TerminalModes kModifyOtherKeys{.modify_other_keys = 2};
constexpr TerminalModes kKittyFlags{.kitty_flags = 11};  // 1 + 2 + 8
constexpr TerminalModes kKittyDisambiguate{.kitty_flags = 1};
constexpr TerminalModes kKittyEvents{.kitty_flags = 3};
// 11 + 16, the last bit adding the text field to a press.
constexpr TerminalModes kKittyText{.kitty_flags = 27};  // and associated text

TEST(KeyEncoder, XtermAndTmux) {
  // The modifier parameter is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl: Shift+Ctrl+F5 gives 1
  // + 1 + 4 = 6 in "15;6~". Ctrl with a letter keeps its low five bits, so Ctrl+J is 6Ah & 1Fh =
  // 0Ah, the "\n" below.
  const Case cases[] = {
      {Terminal::kXterm, F(1), "\x1bOP"},
      {Terminal::kXterm, F(4, kAlt), "\x1b[1;3S"},
      {Terminal::kXterm, F(10, kAlt), "\x1b[21;3~"},
      {Terminal::kXterm, F(5, kShift | kCtrl), "\x1b[15;6~"},
      {Terminal::kXterm, F(12), "\x1b[24~"},
      {Terminal::kXterm, Named(KeyName::kUp), "\x1b[A"},
      {Terminal::kXterm, Named(KeyName::kUp), "\x1bOA", kApplicationCursor},
      {Terminal::kXterm, Named(KeyName::kLeft, kCtrl), "\x1b[1;5D"},
      {Terminal::kXterm, Named(KeyName::kHome), "\x1b[H"},
      {Terminal::kXterm, Named(KeyName::kEnd, kCtrl), "\x1b[1;5F"},
      {Terminal::kXterm, Named(KeyName::kPageDown, kCtrl), "\x1b[6;5~"},
      {Terminal::kXterm, Named(KeyName::kDelete), "\x1b[3~"},
      {Terminal::kXterm, Named(KeyName::kEnter), "\r"},
      {Terminal::kXterm, Named(KeyName::kEnter, kCtrl), "\r"},
      {Terminal::kXterm, Named(KeyName::kEnter, kCtrl), "\x1b[27;5;13~", kModifyOtherKeys},
      {Terminal::kXterm, Named(KeyName::kTab, kShift), "\x1b[Z"},
      {Terminal::kXterm, Named(KeyName::kBackspace), "\x7f"},
      {Terminal::kXterm, Named(KeyName::kEscape), "\x1b"},
      {Terminal::kXterm, Char(U'j', kCtrl), "\n"},
      {Terminal::kXterm, Char(U'x', kAlt), "\x1bx"},
      {Terminal::kXterm, Char(U'x', kAlt), "\x1b[27;3;120~", kModifyOtherKeys},
      {Terminal::kXterm, Char(U'ä'), "\xC3\xA4"},
      {Terminal::kTmux, Named(KeyName::kHome), "\x1b[1~"},
      {Terminal::kTmux, Named(KeyName::kEnd), "\x1b[4~"},
      {Terminal::kTmux, Named(KeyName::kHome, kShift), "\x1b[1;2H"},
      {Terminal::kTmux, F(6, kAlt), "\x1b[17;3~"},
      // Without its extended-keys option tmux drops the modifier.
      {Terminal::kTmux, Named(KeyName::kEnter, kCtrl), "\r", kModifyOtherKeys},
      {Terminal::kTmux, Named(KeyName::kEnter, kCtrl), "\x1b[27;5;13~",
       TerminalModes{.modify_other_keys = 1, .tmux_extended_keys = true}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(KeyEncoder, RxvtAndLinuxConsole) {
  // Rxvt has no modifier parameter: the final byte is ~ plain, $ with Shift and ^ with Ctrl, and
  // Alt puts an ESC in front. Shift+F1 sends 23, the number of F11, while Shift+F12 keeps its own
  // 24 and ends in $.
  const Case cases[] = {
      {Terminal::kRxvt, F(1), "\x1b[11~"},
      {Terminal::kRxvt, F(4), "\x1b[14~"},
      {Terminal::kRxvt, F(1, kShift), "\x1b[23~"},
      {Terminal::kRxvt, F(10, kShift), "\x1b[34~"},
      {Terminal::kRxvt, F(2, kCtrl), "\x1b[12^"},
      {Terminal::kRxvt, F(12, kShift), "\x1b[24$"},
      {Terminal::kRxvt, F(4, kAlt), "\x1b\x1b[14~"},
      {Terminal::kRxvt, Named(KeyName::kHome), "\x1b[7~"},
      {Terminal::kRxvt, Named(KeyName::kEnd, kCtrl), "\x1b[8^"},
      {Terminal::kRxvt, Named(KeyName::kPageUp, kShift), "\x1b[5$"},
      {Terminal::kRxvt, Named(KeyName::kLeft, kShift), "\x1b[d"},
      {Terminal::kRxvt, Named(KeyName::kRight, kCtrl), "\x1bOc"},
      {Terminal::kLinuxConsole, F(1), "\x1b[[A"},
      {Terminal::kLinuxConsole, F(5), "\x1b[[E"},
      {Terminal::kLinuxConsole, F(6), "\x1b[17~"},
      {Terminal::kLinuxConsole, F(3, kShift), "\x1b[25~"},
      {Terminal::kLinuxConsole, Named(KeyName::kHome), "\x1b[1~"},
      {Terminal::kLinuxConsole, Named(KeyName::kEnd), "\x1b[4~"},
      {Terminal::kLinuxConsole, Named(KeyName::kDown), "\x1bOB", kApplicationCursor},
      {Terminal::kLinuxConsole, Char(U'x', kAlt), "\x1bx"},
      // Alt+Fn switches consoles; modified cursor keys look unmodified.
      {Terminal::kLinuxConsole, F(4, kAlt), std::nullopt},
      {Terminal::kLinuxConsole, Named(KeyName::kLeft, kCtrl), std::nullopt},
      {Terminal::kLinuxConsole, Named(KeyName::kEnter, kCtrl), std::nullopt},
  };
  for (const Case& c : cases) Check(c);
}

TEST(KeyEncoder, KittyBeforeAndAfterTheFlagsArePushed) {
  const Case cases[] = {
      // No flags yet: the xterm forms.
      {Terminal::kKitty, F(1), "\x1bOP"},
      {Terminal::kKitty, Named(KeyName::kEscape), "\x1b"},
      // Disambiguate only: Esc and modified keys as CSI u, plain text as text.
      {Terminal::kKitty, Named(KeyName::kEscape), "\x1b[27u", kKittyDisambiguate},
      {Terminal::kKitty, Char(U'a'), "a", kKittyDisambiguate},
      {Terminal::kKitty, Named(KeyName::kEnter), "\r", kKittyDisambiguate},
      {Terminal::kKitty, Named(KeyName::kEnter, kCtrl), "\x1b[13;5u", kKittyDisambiguate},
      {Terminal::kKitty, F(3), "\x1b[13~", kKittyDisambiguate},
      {Terminal::kKitty, F(4, kAlt), "\x1b[1;3S", kKittyDisambiguate},
      // Event types alone: text typed as text, its release reported.
      {Terminal::kKitty, Char(U'a'), "a\x1b[97;1:3u", kKittyEvents},
      {Terminal::kKitty, Named(KeyName::kEnter), "\r", kKittyEvents},
      {Terminal::kKitty, F(2), "\x1b[Q\x1b[1;1:3Q", kKittyEvents},
      // With associated text: the press carries what the key types.
      {Terminal::kKitty, Char(U'a'), "\x1b[97;;97u\x1b[97;1:3u", kKittyText},
      {Terminal::kKitty, Char(U'A'), "\x1b[57441;2u\x1b[97;2;65u\x1b[97;2:3u\x1b[57441;1:3u",
       kKittyText},
      {Terminal::kKitty, Char(U'a', kCtrl), "\x1b[57442;5u\x1b[97;5u\x1b[97;5:3u\x1b[57442;1:3u",
       kKittyText},
      {Terminal::kKitty, Named(KeyName::kEnter), "\x1b[13u\x1b[13;1:3u", kKittyText},
      // All keys, with press and release, modifier keys included.
      {Terminal::kKitty, Char(U'a'), "\x1b[97u\x1b[97;1:3u", kKittyFlags},
      {Terminal::kKitty, Char(U'A'), "\x1b[57441;2u\x1b[97;2u\x1b[97;2:3u\x1b[57441;1:3u",
       kKittyFlags},
      {Terminal::kKitty, Named(KeyName::kEscape), "\x1b[27u\x1b[27;1:3u", kKittyFlags},
      {Terminal::kKitty, Named(KeyName::kEnter), "\x1b[13u\x1b[13;1:3u", kKittyFlags},
      {Terminal::kKitty, Named(KeyName::kEnter, kCtrl),
       "\x1b[57442;5u\x1b[13;5u\x1b[13;5:3u\x1b[57442;1:3u", kKittyFlags},
      {Terminal::kKitty, F(1), "\x1b[P\x1b[1;1:3P", kKittyFlags},
      {Terminal::kKitty, F(10, kAlt), "\x1b[57443;3u\x1b[21;3~\x1b[21;3:3~\x1b[57443;1:3u",
       kKittyFlags},
      {Terminal::kKitty, Named(KeyName::kUp), "\x1b[A\x1b[1;1:3A", kKittyFlags},
      {Terminal::kKitty, Char(U'x', kCtrl | kAlt),
       "\x1b[57442;5u\x1b[57443;7u\x1b[120;7u\x1b[120;7:3u\x1b[57443;5:3u\x1b[57442;1:3u",
       kKittyFlags},
  };
  for (const Case& c : cases) Check(c);
}

// A real kitty writes a held modifier's event and the key apart; the events
// joined are the key's bytes.
TEST(KeyEncoder, KittyEventsOneWriteEach) {
  struct EventCase {
    Terminal terminal;
    Key key;
    std::vector<std::string> events;
    TerminalModes modes;
  };
  const EventCase cases[] = {
      {Terminal::kKitty,
       Named(KeyName::kEnter, kCtrl),
       {"\x1b[57442;5u", "\x1b[13;5u\x1b[13;5:3u", "\x1b[57442;1:3u"},
       kKittyFlags},
      {Terminal::kKitty,
       Char(U'C', kShift),
       {"\x1b[57441;2u", "\x1b[99;2;67u\x1b[99;2:3u", "\x1b[57441;1:3u"},
       kKittyText},
      {Terminal::kKitty, Char(U'j', kCtrl), {"\x1b[106;5u"}, kKittyDisambiguate},
      {Terminal::kKitty, Char(U'a'), {"\x1b[97u\x1b[97;1:3u"}, kKittyFlags},
      {Terminal::kKitty, F(1), {"\x1bOP"}, {}},
      {Terminal::kXterm,
       Named(KeyName::kEnter, kCtrl),
       {"\x1b[27;5;13~"},
       {.modify_other_keys = 2}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(Describe(c.key));
    auto events = EncodeKeyEvents(c.terminal, c.key, c.modes);
    ASSERT_TRUE(events.has_value());
    std::vector<std::string> shown;
    std::string joined;
    for (const std::string& event : *events) {
      shown.push_back(Printable(event));
      joined += event;
    }
    std::vector<std::string> expected;
    for (const std::string& event : c.events) expected.push_back(Printable(event));
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(Printable(joined), Printable(*EncodeKey(c.terminal, c.key, c.modes)));
  }
}

TEST(KeyEncoder, KittyModifierKeysAloneAndText) {
  EXPECT_EQ(EncodeKittyModifier(ModifierKey::kRightAlt, KeyAction::kPress, kCtrl, 11),
            "\x1b[57449;7u");
  EXPECT_EQ(EncodeKittyModifier(ModifierKey::kRightAlt, KeyAction::kRelease, kCtrl | kAlt, 11),
            "\x1b[57449;5:3u");
  // Without event types there are no releases; without all keys no modifier keys.
  EXPECT_EQ(EncodeKittyModifier(ModifierKey::kLeftShift, KeyAction::kRelease, kShift, 9), "");
  EXPECT_EQ(EncodeKittyModifier(ModifierKey::kLeftShift, KeyAction::kPress, 0, 3), "");

  EXPECT_EQ(Printable(EncodeText(Terminal::kXterm, "Hä\r", {})),
            Printable(std::string("H\xC3\xA4\r")));
  EXPECT_EQ(DecodeUtf8("a\xC3\xA4\xE2\x95\x94\xFF"),
            (std::vector<char32_t>{U'a', U'ä', U'╔', 0xFFFD}));
}

}  // namespace
}  // namespace e2e
