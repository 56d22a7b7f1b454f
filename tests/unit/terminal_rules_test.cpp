// The rules of the terminal, the speed selector and the lock that need no
// line: the macro a sent line defines, the speed cycle and its request
// codes, and the operator identification test.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flex/lock_radio.h"
#include "link/line_speed.h"
#include "screens/baud_rate_screen.h"
#include "terminal/terminal.h"

namespace terminal {
namespace {

TEST(MacroFromLineTest, TheUpperCasedNameBetweenTheFirstTwoQuotesOfAFlexIdentifierLine) {
  struct Case {
    std::string line;
    std::optional<std::string> macro;
  };
  const Case cases[] = {
      {"$FLEX IDENTIFIER 'net42'", "NET42"},
      {"flex identifier: 'Customer one' and 'two'", "CUSTOMER ONE"},
      // The first quote of the line, wherever it stands.
      {"'a' FLEX IDENTIFIER 'b'", "A"},
      {"FLEX IDENTIFIER 'x", std::nullopt},
      {"FLEX IDENTIFIER ''", std::nullopt},
      {"FLEX IDENTIFIER", std::nullopt},
      {"IDENTIFIER 'name'", std::nullopt},
      {"FLEXIDENTIFIER 'name'", std::nullopt},
      // National letters are upper-cased as everywhere else: a-umlaut.
      {"Flex Identifier '\x84'", "\x8E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(MacroFromLine(c.line), c.macro);
  }
}

TEST(BaudRateTest, SpaceCyclesTheThreeSpeedsAndLeavesAnyOtherAsItIs) {
  std::vector<std::int32_t> seen{9600};
  for (int i = 0; i < 3; ++i) seen.push_back(screens::NextBaudRate(seen.back()));
  EXPECT_EQ(seen, (std::vector<std::int32_t>{9600, 19200, 38400, 9600}));
  EXPECT_EQ(screens::NextBaudRate(57600), 57600);
  EXPECT_EQ(screens::NextBaudRate(0), 0);
}

TEST(BaudRateTest, TheSelectorsRequestCodeIsZeroForAnyRateButTheTwoRaisedOnes) {
  EXPECT_EQ(boxlink::RateRequestCode(9600), 0);
  EXPECT_EQ(boxlink::RateRequestCode(19200), 1);
  EXPECT_EQ(boxlink::RateRequestCode(38400), 2);
  EXPECT_EQ(boxlink::RateRequestCode(57600), 0);
  EXPECT_EQ(boxlink::RateRequestCode(12345), 0);
}

TEST(OperatorIdentificationTest, OnlyExactlyTheNineBytesMatch) {
  using Data = std::vector<std::uint8_t>;
  const Data value(flex::kOperatorIdentification.begin(), flex::kOperatorIdentification.end());
  Data longer = value;
  longer.push_back(0x00);
  Data other = value;
  other.back() ^= 0x01;
  Data first_differs = value;
  first_differs.front() ^= 0x20;
  EXPECT_TRUE(flex::IsOperatorIdentification(value));
  EXPECT_FALSE(flex::IsOperatorIdentification(Data(value.begin(), value.end() - 1)));
  EXPECT_FALSE(flex::IsOperatorIdentification(longer));
  EXPECT_FALSE(flex::IsOperatorIdentification(other));
  EXPECT_FALSE(flex::IsOperatorIdentification(first_differs));
  EXPECT_FALSE(flex::IsOperatorIdentification({}));
}

}  // namespace
}  // namespace terminal
