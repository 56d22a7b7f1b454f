#include "flash/srecord.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "flash/flash_download.h"

namespace flash {
namespace {

TEST(SRecordTest, OnlyRecordsOfTheirStatedLengthAreSent) {
  struct Case {
    std::string line;
    bool sent;
  };
  const Case cases[] = {
      {"S1050000AABB95", true},
      {"S00600004844521B", true},
      {"S9030000FC", true},
      {"S10a00000001020304050611", true},  // the count in lower case
      {"s1050000AABB95", false},           // lower-case s
      {"S1050000AABB9", false},            // a digit missing
      {"S1050000AABB95 ", false},          // a trailing space
      {"S1G50000AABB95", false},           // the count is not hex
      {"S1", false},
      {"S", false},
      {"", false},
      {"X1050000AABB95", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsSendableRecord(c.line), c.sent);
  }
}

TEST(SRecordTest, DataBytesOfS1ToS3AloneAreSummed) {
  struct Case {
    std::string line;
    std::uint32_t sum;
  };
  const Case cases[] = {
      {"S1050000AABB95", 0x165},      // the worked example: AA + BB
      {"S206000000AABB94", 0x165},    // three address bytes
      {"S30700000000AABB93", 0x165},  // four address bytes
      {"S1050000aabb95", 0x165},      // lower-case data
      {"S00600004844521B", 0},        // header
      {"S5030001FB", 0},              // count
      {"S70500000000FA", 0},          // ends of S3, S2 and S1 files
      {"S804000000FB", 0},
      {"S9030000FC", 0},
      {"S1050000AAXX95", 0xAA},  // a pair that is not hex ends the sum
      {"S1030000FC", 0},         // no data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(RecordDataSum(c.line), c.sum);
  }
}

std::vector<std::string> LinesOf(const std::string& bytes, bool* overlong = nullptr) {
  RecordLineSplitter splitter;
  std::vector<std::string> lines;
  for (char byte : bytes) {
    switch (splitter.Feed(static_cast<std::uint8_t>(byte))) {
      case RecordLineSplitter::Step::kLine: lines.emplace_back(splitter.Line()); break;
      case RecordLineSplitter::Step::kOverlong:
        if (overlong != nullptr) *overlong = true;
        return lines;
      case RecordLineSplitter::Step::kMore: break;
    }
  }
  if (splitter.End() == RecordLineSplitter::Step::kLine) lines.emplace_back(splitter.Line());
  return lines;
}

TEST(SRecordTest, CrLfAndCrLfFilesGiveTheSameLinesAndBlankLinesNone) {
  const std::vector<std::string> expected = {"S1050000AABB95", "S9030000FC"};
  for (const std::string end : {"\r\n", "\n", "\r", "\r\n\r\n", "\n\n\r"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    EXPECT_EQ(LinesOf(end + "S1050000AABB95" + end + "S9030000FC" + end), expected);
  }
  // The end of the file ends a last line without a line end.
  EXPECT_EQ(LinesOf("S1050000AABB95\r\nS9030000FC"), expected);
  RecordLineSplitter splitter;
  for (char byte : std::string("S9030000FC\r\n")) splitter.Feed(static_cast<std::uint8_t>(byte));
  EXPECT_EQ(splitter.End(), RecordLineSplitter::Step::kMore) << "a line given once only";
}

TEST(SRecordTest, A518CharacterLineIsALineAnd519StopTheLoad) {
  bool overlong = false;
  EXPECT_EQ(LinesOf(std::string(518, 'S') + "\r\n", &overlong).size(), 1u);
  EXPECT_FALSE(overlong);
  EXPECT_TRUE(LinesOf("S1\r\n" + std::string(519, 'S') + "\r\n", &overlong).size() == 1);
  EXPECT_TRUE(overlong);
}

TEST(DownloadEstimateTest, MinutesAtTenBitsAByte) {
  EXPECT_EQ(DownloadMinutes(1000000, 38400), 5);
  EXPECT_EQ(DownloadMinutes(0, 38400), 1);
  EXPECT_EQ(DownloadMinutes(230399, 38400), 1);
  EXPECT_EQ(DownloadMinutes(230400, 38400), 2);
  EXPECT_EQ(DownloadMinutes(1000000, 9600), 18);
  // In 64 bits: past 2 GiB the estimate goes on growing.
  EXPECT_EQ(DownloadMinutes(2'147'483'647, 38400), 9321);
  EXPECT_EQ(DownloadMinutes(2'147'483'648, 38400), 9321);
  EXPECT_EQ(DownloadMinutes(3LL << 30, 38400), 13982);
  EXPECT_EQ(DownloadMinutes(3LL << 30, 9600), 55925);
}

// The whole file checked before the load, fed at once and byte by byte.
TEST(FlashFileCheckTest, TheFirstFaultIsFoundWithItsLine) {
  using Kind = FlashFileFault::Kind;
  struct Case {
    const char* name;
    std::string text;
    Kind kind;
    std::size_t line;
  };
  const Case cases[] = {
      {"a good file", "S1050000AABB95\r\nS9030000FC\r\n", Kind::kNone, 0},
      {"without a last line end", "S1050000AABB95\nS9030000FC", Kind::kNone, 0},
      {"S7 ends it", "S3070000000011E7\nS70500000000FA\n", Kind::kNone, 0},
      {"lines that are no record are passed over", "junk\ns1\nS1050000AABB95\nS9030000FC\n",
       Kind::kNone, 0},
      {"a record checksum one off", "S1050000AABB95\r\nS1050000AABB94\r\nS9030000FC\r\n",
       Kind::kRecordChecksum, 2},
      {"CR LF, LF and CR count one line each", "\r\n\n\rS1050000AABB94\r\n", Kind::kRecordChecksum,
       4},
      {"no hex digit", "S1050000AXBB95\nS9030000FC\n", Kind::kNotHex, 1},
      {"no end record", "S1050000AABB95\n", Kind::kNoEndRecord, 0},
      {"nothing at all", "", Kind::kNoEndRecord, 0},
      {"an overlong line", "S1050000AABB95\n" + std::string(519, 'S') + "\n", Kind::kOverlong, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlashFileChecker whole;
    whole.Feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(c.text.data()),
                                             c.text.size()));
    const FlashFileFault fault = whole.Finish();
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.line, c.line);
    FlashFileChecker bytewise;
    for (char byte : c.text) {
      const auto value = static_cast<std::uint8_t>(byte);
      bytewise.Feed(std::span<const std::uint8_t>(&value, 1));
    }
    const FlashFileFault fed = bytewise.Finish();
    EXPECT_EQ(fed.kind, c.kind);
    EXPECT_EQ(fed.line, c.line);
  }
  FlashFileChecker checker;
  const std::string text = "S1050000AABB94\n";
  checker.Feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size()));
  const FlashFileFault fault = checker.Finish();
  EXPECT_EQ(fault.found, 0x94);
  EXPECT_EQ(fault.expected, 0x95);
}

}  // namespace
}  // namespace flash
