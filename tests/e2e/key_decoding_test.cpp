// Keys typed as each terminal sends them must reach the program as the exact
// BIOS keys a PC keyboard gives: ui_demo shows every key it reads as its
// character and scan code.

#include <gtest/gtest.h>

#include "harness/ui_demo.h"

namespace e2e {
namespace {

constexpr unsigned On(Terminal terminal) { return 1U << static_cast<unsigned>(terminal); }

struct KeyCase {
  Key key;
  const char* bios;  // "CC SS" as ui_demo shows it
  // Terminals that send the same bytes for this key as for another one, so
  // it cannot come through as itself (rxvt's Shift+F1 is its F11).
  unsigned indistinct_on = 0;
};

// Consecutive entries differ, so every key visibly changes what is shown.
const KeyCase kKeys[] = {
    {Char(U'a'), "61 1E"},
    {Char(U'A'), "41 1E"},
    {Char(U' '), "20 39"},
    {Char(U'ä'), "84 00"},
    {Char(U'a', kCtrl), "01 1E"},
    {Char(U'x', kAlt), "00 2D"},
    {Char(U'1', kAlt), "00 78"},
    {Named(KeyName::kEscape), "1B 01"},
    {Named(KeyName::kEnter), "0D 1C"},
    {Named(KeyName::kEnter, kCtrl), "0A 1C", On(Terminal::kRxvt)},
    {Named(KeyName::kTab), "09 0F"},
    {Char(U'j', kCtrl), "0A 1C"},
    {Named(KeyName::kTab, kShift), "00 0F"},
    {Named(KeyName::kBackspace), "08 0E"},
    {F(1), "00 3B"},
    {F(10), "00 44"},
    {F(11), "00 85"},
    {F(12), "00 86"},
    {F(1, kShift), "00 54", On(Terminal::kRxvt) | On(Terminal::kLinuxConsole)},
    {F(1, kCtrl), "00 5E"},
    {F(1, kAlt), "00 68"},
    {F(4, kAlt), "00 6B"},
    {F(5, kAlt), "00 6C"},
    {F(6, kAlt), "00 6D"},
    {F(7, kAlt), "00 6E"},
    {F(8, kAlt), "00 6F"},
    {F(9, kAlt), "00 70"},
    {F(10, kAlt), "00 71"},
    {Named(KeyName::kUp), "00 48"},
    {Named(KeyName::kDown), "00 50"},
    {Named(KeyName::kLeft), "00 4B"},
    {Named(KeyName::kRight), "00 4D"},
    {Named(KeyName::kHome), "00 47"},
    {Named(KeyName::kEnd), "00 4F"},
    {Named(KeyName::kPageUp), "00 49"},
    {Named(KeyName::kPageDown), "00 51"},
    {Named(KeyName::kInsert), "00 52"},
    {Named(KeyName::kDelete), "00 53"},
    {Named(KeyName::kLeft, kCtrl), "00 73"},
    {Named(KeyName::kRight, kCtrl), "00 74"},
    {Named(KeyName::kHome, kCtrl), "00 77"},
    {Named(KeyName::kEnd, kCtrl), "00 75"},
    {Named(KeyName::kPageUp, kCtrl), "00 84"},
    {Named(KeyName::kPageDown, kCtrl), "00 76"},
    {Named(KeyName::kEscape), "1B 01"},
};

class KeyDecoding : public testing::TestWithParam<Terminal> {};

TEST_P(KeyDecoding, EveryKeyArrivesAsItsBiosKey) {
  SessionOptions options = ui_demo::Options(GetParam(), {"--noclock"});
  // tmux hands Ctrl+Enter on only with its extended-keys option.
  options.tmux_extended_keys = true;
  TerminalSession session(options);
  ASSERT_TRUE(ui_demo::Ready(session)) << session.Dump();
  if (GetParam() == Terminal::kKitty) {
    ASSERT_NE(session.KittyFlags(), 0) << "the program did not switch the kitty protocol on";
  }
  int tried = 0;
  for (const KeyCase& c : kKeys) {
    if (c.indistinct_on & On(GetParam())) continue;
    auto bytes = EncodeKey(GetParam(), c.key, session.Modes());
    if (!bytes) continue;  // this terminal cannot send it at all
    SCOPED_TRACE(Describe(c.key));
    ASSERT_TRUE(session.Type(c.key));
    ++tried;
    std::string expected = std::string("Key: ") + c.bios;
    EXPECT_TRUE(
        session.WaitFor([&] { return ui_demo::KeyShown(session) == expected; }, milliseconds(1500)))
        << "shown: " << ui_demo::KeyShown(session) << ", expected: " << expected;
  }
  EXPECT_GE(tried, 25);
  ASSERT_TRUE(session.Running()) << session.Exit()->Describe();
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyDecoding,
                         testing::Values(Terminal::kXterm, Terminal::kKitty, Terminal::kRxvt,
                                         Terminal::kLinuxConsole, Terminal::kTmux),
                         [](const testing::TestParamInfo<Terminal>& param_info) {
                           return std::string(TerminalName(param_info.param));
                         });

// With the kitty protocol a held modifier key is a key of its own: it changes
// the shift state and types nothing.
TEST(KeyDecodingKitty, ModifierKeysAloneTypeNothing) {
  TerminalSession session(ui_demo::Options(Terminal::kKitty, {"--noclock"}));
  ASSERT_TRUE(ui_demo::Ready(session)) << session.Dump();
  ASSERT_TRUE(session.Type(Char(U'a')));
  ASSERT_TRUE(session.WaitFor([&] { return ui_demo::KeyShown(session) == "Key: 61 1E"; }));
  for (ModifierKey key :
       {ModifierKey::kLeftShift, ModifierKey::kRightCtrl, ModifierKey::kLeftAlt}) {
    session.TypeModifier(key, KeyAction::kPress);
    session.TypeModifier(key, KeyAction::kRelease);
  }
  // Explicit press event types, as some terminals write them.
  session.Send("\x1b[57441;2:1u\x1b[57441;1:3u");
  ASSERT_TRUE(session.Type(Char(U'b')));
  ASSERT_TRUE(session.WaitFor([&] { return ui_demo::KeyShown(session) == "Key: 62 30"; }))
      << session.Dump();
  EXPECT_EQ(session.Text(2, 4, 14), "Bar: Flex main");
}

}  // namespace
}  // namespace e2e
