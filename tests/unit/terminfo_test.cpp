#include "platform/terminfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace platform {
namespace {

// A compiled entry: header, names, booleans, numbers (2 or 4 bytes each).
std::vector<std::uint8_t> Entry(int magic, std::string names, int booleans,
                                const std::vector<int>& numbers) {
  // The magic number decides the width: 01036 entries hold 4-byte numbers, needed for values such
  // as 16777216, and 0432 entries 2-byte ones.
  const int width = magic == 01036 ? 4 : 2;
  std::vector<std::uint8_t> bytes;
  auto put16 = [&](int value) {
    // Low byte first: 0432 is 011Ah and is stored as 1Ah 01h.
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
  };
  // The terminating NUL counts in the names size, so "ab" is stored as 3.
  names.push_back('\0');
  put16(magic);
  put16(static_cast<int>(names.size()));
  put16(booleans);
  put16(static_cast<int>(numbers.size()));
  // The string count and string table size are zero, as these entries end after the numbers.
  put16(0);
  put16(0);
  bytes.insert(bytes.end(), names.begin(), names.end());
  bytes.insert(bytes.end(), static_cast<std::size_t>(booleans), 1);
  // Numbers start at an even offset. With "ab" and 2 booleans, 12 + 3 + 2 gives 17, so one filler
  // byte follows.
  if (bytes.size() % 2 != 0) bytes.push_back(0);
  for (int number : numbers) {
    for (int k = 0; k < width; ++k) bytes.push_back(static_cast<std::uint8_t>(number >> (8 * k)));
  }
  return bytes;
}

std::vector<int> NumbersWithColours(int colours) {
  // -1 marks a capability as absent. The colour count is number 13, so 15 entries reach past it.
  std::vector<int> numbers(15, -1);
  numbers[0] = 80;  // columns
  numbers[13] = colours;
  return numbers;
}

TEST(Terminfo, MaxColoursOfLegacyAndExtendedEntries) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> entry;
    std::optional<int> colours;
  };
  const Case cases[] = {
      {"legacy, 8", Entry(0432, "xterm|x", 38, NumbersWithColours(8)), 8},
      {"legacy, odd names and booleans", Entry(0432, "ab", 2, NumbersWithColours(256)), 256},
      {"extended, 16777216", Entry(01036, "direct", 38, NumbersWithColours(1 << 24)), 1 << 24},
      {"absent: -1", Entry(0432, "mono", 38, NumbersWithColours(-1)), 0},
      {"too few numbers", Entry(0432, "short", 3, std::vector<int>(5, 1)), 0},
      {"not an entry", std::vector<std::uint8_t>{'#', '!', 'x', 'y', 0, 0, 0, 0, 0, 0, 0, 0},
       std::nullopt},
      {"cut short", std::vector<std::uint8_t>{0x1A, 0x01, 0x05}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TerminfoColours(c.entry), c.colours);
  }
  // Cut inside the numbers.
  std::vector<std::uint8_t> cut = Entry(0432, "xterm", 38, NumbersWithColours(8));
  cut.resize(cut.size() - 4);
  EXPECT_EQ(TerminfoColours(cut), std::nullopt);
}

TEST(Terminfo, BackColourEraseIsBoolean28) {
  // Entry sets every boolean it has.
  EXPECT_EQ(TerminfoErasesWithColours(Entry(0432, "xterm", 38, NumbersWithColours(8))), true);
  EXPECT_EQ(TerminfoErasesWithColours(Entry(0432, "vt100", 28, NumbersWithColours(8))), false);
  std::vector<std::uint8_t> without = Entry(01036, "screen", 38, NumbersWithColours(8));
  without[12 + std::string("screen").size() + 1 + 28] = 0;
  EXPECT_EQ(TerminfoErasesWithColours(without), false);
  without[12 + std::string("screen").size() + 1 + 27] = 0;
  without[12 + std::string("screen").size() + 1 + 28] = 1;
  EXPECT_EQ(TerminfoErasesWithColours(without), true);
  EXPECT_EQ(TerminfoErasesWithColours(std::vector<std::uint8_t>{0x1A, 0x01, 0x05}), std::nullopt);
}

TEST(Terminfo, EntriesAreFoundInTheirLetterDirectoryAndNothingElseIsOpened) {
  test_support::ScratchDirectory scratch;
  scratch.MakeDirectory("v");
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    scratch.Write(name, std::string(bytes.begin(), bytes.end()));
  };
  write("v/vexo-test-mono", Entry(0432, "vexo-test-mono", 2, NumbersWithColours(-1)));
  write("v/vexo-test-256", Entry(01036, "vexo-test-256", 2, NumbersWithColours(256)));
  setenv("TERMINFO", scratch.Dir().c_str(), 1);
  // A known terminal without colours gives 0, while an unknown one below gives nullopt.
  EXPECT_EQ(TerminalColours("vexo-test-mono"), 0);
  EXPECT_EQ(TerminalColours("vexo-test-256"), 256);
  EXPECT_EQ(TerminalColours("vexo-test-unknown"), std::nullopt);
  // A name with slashes could lead out of the letter directory, and an empty one has no letter to
  // choose it by.
  EXPECT_EQ(TerminalColours("../v/vexo-test-256"), std::nullopt);
  EXPECT_EQ(TerminalColours(""), std::nullopt);
  unsetenv("TERMINFO");
}

}  // namespace
}  // namespace platform
