// The mirror of the radio's display: display codes into screen characters,
// and the codes of an answer into characters at the display cursor.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "radio/remote_control.h"
#include "support/hex_dump.h"

namespace radio {
namespace {

// One call of the display callback, kept so that a whole answer can be compared in order with the
// expected list.
struct Put {
  int column, line;
  std::uint8_t character;
  friend bool operator==(const Put&, const Put&) = default;
};

// Gives failure messages readable positions and hex codes, since gtest has no printer for Put.
std::string Describe(const std::vector<Put>& puts) {
  std::string text;
  for (const Put& put : puts) {
    text += "(" + std::to_string(put.column) + "," + std::to_string(put.line) + " " +
            test_support::Hex({put.character}) + ")";
  }
  return text;
}

// The cursor is the caller's and is moved in place, so a test can check where it ended or hand it
// to the next answer.
std::vector<Put> Apply(const std::vector<std::uint8_t>& codes, DisplayCursor& cursor) {
  std::vector<Put> puts;
  ApplyDisplayCodes(codes, cursor, [&](int column, int line, std::uint8_t character) {
    puts.push_back({column, line, character});
  });
  return puts;
}

TEST(DisplayCodesTest, CharactersGoToTheCursorAndControlCodesMoveIt) {
  struct Case {
    const char* name;
    DisplayCursor start;
    std::vector<std::uint8_t> codes;
    std::vector<Put> puts;
    DisplayCursor end;
  };
  const Case cases[] = {
      {"home, two letters, a line break, a letter",
       {5, 2},
       {0x00, 0x48, 0x49, 0x0D, 0x41},
       {{1, 1, 'H'}, {2, 1, 'I'}, {1, 2, 'A'}},
       {2, 2}},
      {"three line breaks stay on line 2", {1, 1}, {0x0A, 0x0B, 0x0C, 0x42}, {{1, 2, 'B'}}, {2, 2}},
      {"every line-break code", {3, 1}, {0x0C}, {}, {1, 2}},
      {"06 does nothing", {1, 1}, {0x41, 0x06, 0x42}, {{1, 1, 'A'}, {2, 1, 'B'}}, {3, 1}},
      {"columns beyond the display's twelve",
       {12, 1},
       {0x41, 0x42},
       {{12, 1, 'A'}, {13, 1, 'B'}},
       {14, 1}},
      {"codes through the character map",
       {1, 1},
       {0x24, 0xA2, 0x5B, 0xDF},
       {{1, 1, '.'}, {2, 1, '$'}, {3, 1, 0x8E}, {4, 1, 0x1A}},
       {5, 1}},
      {"nothing", {4, 2}, {}, {}, {4, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DisplayCursor cursor = c.start;
    const std::vector<Put> puts = Apply(c.codes, cursor);
    EXPECT_EQ(puts, c.puts) << Describe(puts);
    EXPECT_EQ(cursor.column, c.end.column);
    EXPECT_EQ(cursor.line, c.end.line);
  }
}

// 41 and 0D leave the cursor at (1,2), and the second answer writes there because nothing sends it
// home in between.
TEST(DisplayCodesTest, TheCursorIsKeptFromOneAnswerToTheNext) {
  DisplayCursor cursor;
  Apply({0x41, 0x0D}, cursor);
  EXPECT_EQ(Apply({0x42}, cursor), (std::vector<Put>{{1, 2, 'B'}}));
}

// The cases sit on both sides of the range edges, such as 23, 24 and 25. Code 24 gives a dot,
// while the dollar sign comes from A2. The dot for 00 is only the table's entry: ApplyDisplayCodes
// treats that code as home and puts no character.
TEST(DisplayCharMapTest, TheRangesMapToThemselvesAndEveryOtherUnlistedCodeToADot) {
  struct Case {
    std::uint8_t code, screen;
  };
  const Case cases[] = {
      {0x00, '.'},  {0x1F, '.'},  {0x20, ' '},  {0x23, '#'},  {0x24, '.'},  {0x25, '%'},
      {0x41, 'A'},  {0x5A, 'Z'},  {0x5B, 0x8E}, {0x5E, 0x9A}, {0x5F, '.'},  {0x60, 0xA8},
      {0x61, 'a'},  {0x7A, 'z'},  {0x7B, 0x84}, {0x7F, 0x85}, {0x80, '.'},  {0xA0, '.'},
      {0xA1, 0x9C}, {0xA2, 0x24}, {0xA3, '.'},  {0xAB, 0xED}, {0xAC, 0xED}, {0xAE, 0x8F},
      {0xB0, 0x7F}, {0xB2, 0xE8}, {0xBF, 0x90}, {0xC2, 0xE3}, {0xC3, '.'},  {0xC4, 0x5F},
      {0xD6, 0xDB}, {0xDF, 0x1A}, {0xE0, '.'},  {0xFF, '.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::Hex({c.code}));
    EXPECT_EQ(DisplayCharMap()[c.code], c.screen);
  }
}

// Enter and # share key 23, and S counts in upper case only. An empty result means the character
// has no radio key, which keeps it distinct from a key code of 0.
TEST(RadioKeyTest, DigitsHashStarBackspaceEnterAndSAreRadioKeys) {
  struct Case {
    std::uint8_t character;
    std::optional<std::uint8_t> key;
  };
  const Case cases[] = {
      {'0', 0x30},          {'5', 0x35},         {'9', 0x39},         {'#', 0x23},
      {0x0D, 0x23},         {'*', 0x2A},         {0x08, 0x08},        {'S', 0x14},
      {'s', std::nullopt},  {'T', std::nullopt}, {'I', std::nullopt}, {0x1B, std::nullopt},
      {0x00, std::nullopt}, {'A', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test_support::Hex({c.character}));
    EXPECT_EQ(RadioKeyFor(c.character), c.key);
  }
}

}  // namespace
}  // namespace radio
