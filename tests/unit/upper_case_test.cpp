#include "util/upper_case.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace util {
namespace {

TEST(UpperCase, EveryByteThroughTheTable) {
  std::map<int, int> changed = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
                                {0x94, 0x99}, {0x9B, 0x9D}, {0xA4, 0xA5}};
  for (int c = 'a'; c <= 'z'; ++c) changed[c] = c - 0x20;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(::testing::Message() << "byte " << std::hex << byte);
    auto it = changed.find(byte);
    const int expected = it == changed.end() ? byte : it->second;
    EXPECT_EQ(UpCaseChar(static_cast<std::uint8_t>(byte)), expected);
  }
}

TEST(UpperCase, StringsAreChangedInPlace) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      // "Räksmörgås på 2 ställen": ä 84h, ö 94h, å 86h.
      {"R\x84ksm\x94rg\x86s p\x86 2 st\x84llen", "R\x8EKSM\x99RG\x8FS P\x8F 2 ST\x8ELLEN"},
      {"\x84\x84 \x84", "\x8E\x8E \x8E"},
      {"0123456789 .,;:-_!?", "0123456789 .,;:-_!?"},
      // à (85h), ê (88h) and everything above A5h stay.
      {"\x85\x88\xA5\xE1\xFF", "\x85\x88\xA5\xE1\xFF"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    // UpperCaseStr overwrites its argument, so it gets a copy. Bytes from 80h up are negative
    // where char is signed, and these strings show that they are still converted correctly.
    std::string text = c.input;
    UpperCaseStr(text);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace util
