#include "util/hex_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace util {
namespace {

TEST(HexText, LowBitsInUpperCase) {
  struct Case {
    std::uint32_t number;
    std::string digit, byte, word;
  };
  const Case cases[] = {
      {0x1234AB, "B", "AB", "34AB"}, {255, "F", "FF", "00FF"},        {10, "A", "0A", "000A"},
      {0, "0", "00", "0000"},        {0xFFFFFFFF, "F", "FF", "FFFF"}, {0x9C, "C", "9C", "009C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "number " << std::hex << c.number);
    EXPECT_EQ(HexDigit(c.number), c.digit);
    EXPECT_EQ(HexByte(c.number), c.byte);
    EXPECT_EQ(HexWord(c.number), c.word);
  }
}

}  // namespace
}  // namespace util
