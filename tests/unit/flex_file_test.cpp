#include "flex/flex_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_directory.h"

namespace flex {
namespace {

using radio::EepromElement;
using radio::ElementArea;

// Stands for a format error in the result lists. It cannot be mistaken for a record, since those
// descriptions start with #.
constexpr std::string_view kFormatError = "format error";

// digits is a minimum width filled with zeros, not a limit: Hex(0x2A, 4) gives "002A", but
// Hex(0x1FF, 2) gives "1FF".
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// A record as one line of text, so that a failing table prints what was read.
std::string Describe(const FlexRecord& record) {
  // Gives for example "#002A:01/02 11 22". The length shown is that of the element's data, so it
  // tells what was stored, not what the header line claimed.
  std::string text = "#" + Hex(record.address, 4) + ":" + Hex(record.record, 2) + "/" +
                     Hex(record.element.Length(), 2);
  for (std::uint8_t byte : record.element.Data()) text += " " + Hex(byte, 2);
  return text;
}

// The lines joined, each ended with CR LF, as the writers end them.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that itself contains from is not
  // replaced again. from must not be empty: an empty string is found at every position and the
  // loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

EepromElement ElementOf(std::vector<std::uint8_t> data) {
  EepromElement element;
  element.SetData(data);
  return element;
}

// GoogleTest builds a new fixture object for each test, so tests share no directory_ object.
// Within one test, files put under the same name replace each other.
class FlexFileTest : public ::testing::Test {
 protected:
  std::string PathOf(std::string_view name) const { return directory_.Path(name); }

  std::string Put(std::string_view bytes, std::string_view name = "TEST.FLX") const {
    const std::string path = PathOf(name);
    // Binary mode keeps CR, LF and Ctrl-Z as given on every platform. The stream is a temporary,
    // destroyed at the end of the statement, so the file is written and closed before the path is
    // returned.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }

  static std::string Contents(const std::string& path) {
    // Read in binary mode too, so that the layout tests see the very line ends that were written.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Every result of the file up to its end: a record's description or a
  // format error. The end has to stay the end.
  static std::vector<std::string> ReadAll(const std::string& path) {
    platform::TextReader file;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // has to return its results.
    EXPECT_TRUE(file.Open(path).Ok());
    // Must live as long as the file is being read: a # met among the data of one record may belong
    // to the header that the next call has to find. A new one for each call would lose it.
    FlexPushback pushback;
    std::vector<std::string> results;
    FlexRecord record;
    for (;;) {
      const FlexResult result = ReadFlexRecord(file, pushback, record);
      if (result == FlexResult::kEndOfFile) break;
      // record is used again for each call and is looked at only after kRecord; what it holds
      // after a format error does not count.
      results.push_back(result == FlexResult::kRecord ? Describe(record)
                                                      : std::string(kFormatError));
      // Stops a reader that keeps giving results without moving on, which would otherwise hang the
      // test and fill the memory.
      if (results.size() > 1'000'000) {
        ADD_FAILURE() << "the reader does not come to an end";
        break;
      }
    }
    // One more call after the end must report the end again, not a record or an error.
    EXPECT_EQ(ReadFlexRecord(file, pushback, record), FlexResult::kEndOfFile);
    return results;
  }

  std::vector<std::string> ReadBytes(std::string_view bytes) { return ReadAll(Put(bytes)); }

  struct ReadCase {
    std::string_view what;
    std::string file;
    std::vector<std::string> expected;
  };
  void ExpectCases(const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
      // PrintToString shows control characters as escapes, so that the line ends and Ctrl-Z of a
      // failing case can be seen in the message.
      SCOPED_TRACE(::testing::Message() << c.what << ": " << ::testing::PrintToString(c.file));
      // A failure does not stop the loop, so one run shows every case that fails.
      EXPECT_EQ(ReadBytes(c.file), c.expected);
    }
  }

  test_support::ScratchDirectory directory_;
};

// A record after the case, to show that reading goes on behind it.
const std::string kNext = Lines({"#7F/01", "7F"});
// The header of kNext has no record number, and the reader then gives 1. The address and the data
// byte 7F are used by no other record in the tables, so this line in a result can only come from
// kNext.
const std::string kNextRead = "#007F:01/01 7F";
// A std::string, since a string_view does not convert to one implicitly and could not stand in the
// expected lists.
const std::string kError(kFormatError);

TEST_F(FlexFileTest, HeaderForms) {
  const std::vector<ReadCase> cases = {
      {"shortest record", Lines({"#1/1", "FF"}), {"#0001:01/01 FF"}},
      {"lower case, record number, no separators",
       Lines({"#2a:03/2", "0a0B"}),
       {"#002A:03/02 0A 0B"}},
      {"SIM area", Lines({"#12A/1", "00"}), {"#012A:01/01 00"}},
      {"Map 2 with record", Lines({"#22A:02/01", "00"}), {"#022A:02/01 00"}},
      {"as the writers write it",
       Lines({"#002A:01/05", "0A 0B 0C 0D 0E "}),
       {"#002A:01/05 0A 0B 0C 0D 0E"}},
      {"text after the length", Lines({"#2A/02 two bytes/", "11 22"}), {"#002A:01/02 11 22"}},
      {"letters right after the length", Lines({"#2A/1xyz", "11"}), {"#002A:01/01 11"}},
      {"nine digits that fit in 32 bits",
       Lines({"#00000002A:000000001/000000001", "11"}),
       {"#002A:01/01 11"}},
      {"address kept to 16 bits", Lines({"#FFFF12A/1", "11"}), {"#F12A:01/01 11"}},
      {"record number kept to 8 bits", Lines({"#2A:1FF/1", "11"}), {"#002A:FF/01 11"}},
      {"length kept to 16 bits", Lines({"#2A/10001", "11 22"}), {"#002A:01/01 11"}},
      {"record number 0 is passed on", Lines({"#2A:0/1", "11"}), {"#002A:00/01 11"}},

      {"space after the #", Lines({"# 2A/05", "11 22 33 44 55"}) + kNext, {kError, kNextRead}},
      {"no / at all", Lines({"#2A05", "11 22 33 44 55"}) + kNext, {kError, kNextRead}},
      {"no / after the record", Lines({"#2A:01", "11 22 33 44 55"}) + kNext, {kError, kNextRead}},
      {"nothing between : and /",
       Lines({"#2A:/05", "11 22 33 44 55"}) + kNext,
       {kError, kNextRead}},
      {"nothing after /", Lines({"#2A/", "11"}) + kNext, {kError, kNextRead}},
      {"nothing after the record's /", Lines({"#2A:01/", "11"}) + kNext, {kError, kNextRead}},
      {"other separator", Lines({"#2A;01/01", "11"}) + kNext, {kError, kNextRead}},
      {"second : for /", Lines({"#2A:01:01/01", "11"}) + kNext, {kError, kNextRead}},
      {"address not a number", Lines({"#x2A/01", "11"}) + kNext, {kError, kNextRead}},
      {"length not a number", Lines({"#2A/x1", "11"}) + kNext, {kError, kNextRead}},
      {"address beyond 32 bits", Lines({"#10000002A/01", "11"}) + kNext, {kError, kNextRead}},
      {"length beyond 32 bits", Lines({"#2A/100000001", "11"}) + kNext, {kError, kNextRead}},
      {"length 0", Lines({"#2A/00", "11"}) + kNext, {kError, kNextRead}},
      {"length 0 in 16 bits", Lines({"#2A/10000", "11"}) + kNext, {kError, kNextRead}},
      {"header as the last line", Lines({"$ info", "#2A/01"}), {kError}},
      {"header as the last line without a line end", "#2A/01", {kError}},

      {"lines that are not headers",
       Lines({"", "#", "#2A", "##", "$#2A/01", "11", " #2A/01", "22", "x#2A/01", "33"}) + kNext,
       {kNextRead}},
      {"comments only", Lines({"$Comments", "$  notice", "", "$  format"}), {}},
      {"empty file", "", {}},
  };
  ExpectCases(cases);
}

// The low byte of the address is the element ID and the area code stands above it: 22A is ID 2A in
// area 2, Map 2. F12A is still area 1, the SIM, as its top four bits are left out. Area 3 is
// passed on as it is, though no named area used here has that code.
TEST_F(FlexFileTest, AddressGivesElementAndArea) {
  struct Case {
    std::string_view header;
    std::uint8_t id;
    ElementArea area;
    std::uint8_t record;
  };
  const Case cases[] = {
      {"#2A/1", 0x2A, ElementArea::kRadioMap1, 1},
      {"#12A/1", 0x2A, ElementArea::kSim, 1},
      {"#22A:02/01", 0x2A, ElementArea::kRadioMap2, 2},
      // Bits 12-15 select nothing.
      {"#F12A:7/1", 0x2A, ElementArea::kSim, 7},
      {"#3FF/1", 0xFF, ElementArea{3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    platform::TextReader file;
    ASSERT_TRUE(file.Open(Put(Lines({c.header, "11"}))).Ok());
    FlexPushback pushback;
    FlexRecord record;
    // ASSERT, because the fields of record mean nothing unless a record was read.
    ASSERT_EQ(ReadFlexRecord(file, pushback, record), FlexResult::kRecord);
    EXPECT_EQ(record.ElementId(), c.id);
    EXPECT_EQ(record.Area(), c.area);
    EXPECT_EQ(record.record, c.record);
  }
}

TEST_F(FlexFileTest, DataForms) {
  const std::vector<ReadCase> cases = {
      {"bytes across spaces, CRs, LFs and empty lines",
       Lines({"#2A/05", "  11", "", "22   33\r44"}) + "\n55",
       {"#002A:01/05 11 22 33 44 55"}},
      {"bytes beyond the length are ignored",
       Lines({"#2A/02", "11 22 33", "44"}) + kNext,
       {"#002A:01/02 11 22", kNextRead}},
      {"the rest of the last line is ignored",
       Lines({"#2A/01", "11 zz\t$"}) + kNext,
       {"#002A:01/01 11", kNextRead}},
      {"other lines up to the next header are ignored",
       Lines({"#2A/01", "11", "22 33", "$ comment", "x"}) + kNext,
       {"#002A:01/01 11", kNextRead}},
      {"file ends after the last byte",
       "#002A:01/05\r\n0A 0B 0C 0D 0E ",
       {"#002A:01/05 0A 0B 0C 0D 0E"}},
      {"file ends on the last digit", "#2A/02\r\n0A 0B", {"#002A:01/02 0A 0B"}},
      {"one digit and a space", Lines({"#2A/03", "11 2 33"}) + kNext, {kError, kNextRead}},
      {"a tab between bytes", Lines({"#2A/03", "11\t22 33"}) + kNext, {kError, kNextRead}},
      {"a comment inside the data",
       Lines({"#2A/03", "11", "$ 22 33", "44 55"}) + kNext,
       {kError, kNextRead}},
      {"too few bytes before the next header (pushback)",
       Lines({"#2A/03", "0A 0B", "#2B/01", "55"}),
       {kError, "#002B:01/01 55"}},
      {"a header where the second digit should be (pushback)",
       Lines({"#2A/02", "0A 0#2B/01", "55"}),
       {kError, "#002B:01/01 55"}},
      {"pushback in front of a line that is too short",
       Lines({"#2A/03", "0A", "#2B", "55"}) + kNext,
       {kError, kNextRead}},
      {"too few bytes at the end", "#2A/03\r\n0A 0B", {kError}},
      {"too few bytes, then line ends", Lines({"#2A/03", "0A 0B", "", ""}), {kError}},
      {"one error however many lines the bad record has",
       Lines({"#2A/00", "11 22", "33 44", "55 66", "77 88", "99 AA"}) + kNext,
       {kError, kNextRead}},
  };
  ExpectCases(cases);
}

TEST_F(FlexFileTest, FormatErrorsAreCountedExactly) {
  // Seven bad records of different kinds between good ones, in the order read.
  const std::string file = Lines({"$Deliberate errors",
                                  "$  notice",
                                  "",
                                  "#2A/01",
                                  "01",
                                  "# 2A/05",
                                  "11 22 33 44 55",
                                  "#2A05",
                                  "11 22 33 44 55",
                                  "#2A:01",
                                  "#2A:/05",
                                  "#2B/01",
                                  "02",
                                  "#2A/00",
                                  "11",
                                  "#2A/05",
                                  "11 22 3 44 55",
                                  "#2A/03",
                                  "11\t22 33",
                                  "#2A/03",
                                  "11 22",
                                  "#2C:02/02",
                                  "03 04"});
  const std::vector<std::string> expected = {"#002A:01/01 01",   kError, kError, kError, kError,
                                             "#002B:01/01 02",   kError, kError, kError, kError,
                                             "#002C:02/02 03 04"};
  EXPECT_EQ(ReadBytes(file), expected);
}

TEST_F(FlexFileTest, LineEndsAndCtrlZ) {
  const std::string base = Lines(
      {"$Line ends", "#2A/03", "11 22", "33", "#2B/03", "44 55", "#2C:02/01", "66 77", "$ end"});
  const std::vector<std::string> expected = {"#002A:01/03 11 22 33", kError, "#002C:02/01 66"};
  const std::vector<ReadCase> cases = {
      {"CR LF", base, expected},
      {"CR", Replaced(base, "\r\n", "\r"), expected},
      {"LF", Replaced(base, "\r\n", "\n"), expected},
      {"LF CR", Replaced(base, "\r\n", "\n\r"), expected},
      {"CR LF and a Ctrl-Z at the end", base + "\x1A", expected},
      {"Ctrl-Z ends the file", base + "\x1A" + kNext, expected},
      {"Ctrl-Z within the data", Lines({"#2A/03", "11 22"}) + "\x1A" + kNext, {kError}},
      {"Ctrl-Z right after a header line", Lines({"#2A/01"}) + "\x1A" + "11\r\n", {kError}},
      {"Ctrl-Z within a header line",
       "#2A:01/0\x1A"
       "1\r\n11\r\n",
       {kError}},
      {"Ctrl-Z as the first byte", "\x1A" + base, {}},
  };
  ExpectCases(cases);
}

TEST_F(FlexFileTest, LongLines) {
  const std::string long_comment(100'000, 'x');
  std::string long_data;
  for (int i = 0; i < 50'000; ++i) long_data += "AB";
  std::string bytes_255 = "#002A:01/FF";
  for (int i = 0; i < 255; ++i) bytes_255 += " AB";

  const std::vector<ReadCase> cases = {
      {"a comment of 100,000 characters", Lines({"$" + long_comment}) + kNext, {kNextRead}},
      {"a line of 100,000 characters without a line end after it",
       kNext + "$" + long_comment,
       {kNextRead}},
      // Data begin on the line after the header: the header line's bytes
      // beyond the cut are discarded with the rest of it.
      {"data beyond the 255th character of the header line",
       Lines({"#2A/02" + std::string(249, ' ') + "11 22", "33 44"}),
       {"#002A:01/02 33 44"}},
      {"a header field that crosses the 255th character",
       Lines({"#" + std::string(254, '0') + "2A/01", "11"}) + kNext,
       {kError, kNextRead}},
      {"255 bytes from one data line of 100,000 characters",
       Lines({"#2A/FF", long_data}) + kNext,
       {bytes_255, kNextRead}},
  };
  ExpectCases(cases);
}

TEST_F(FlexFileTest, LengthAbove255IsOneErrorAndItsDataAreNotRead) {
  // 300 good bytes follow each oversized header: a reader that took them as
  // data, or kept 255 of them, would give a record here.
  std::string bytes_300;
  for (int i = 0; i < 300; ++i) bytes_300 += (i % 16 == 15) ? "AA\r\n" : "AA ";
  bytes_300 += "\r\n";
  std::string read_255 = "#002B:01/FF";
  for (int i = 0; i < 255; ++i) read_255 += " AA";
  const std::vector<ReadCase> cases = {
      {"length 100h", Lines({"#2A/100"}) + bytes_300 + kNext, {kError, kNextRead}},
      {"length FFFFh with a record number",
       Lines({"#2A:01/FFFF"}) + bytes_300 + kNext,
       {kError, kNextRead}},
      {"length 1FFh, then 255 bytes",
       Lines({"#2A/1FF"}) + bytes_300 + Lines({"#2B/FF"}) + bytes_300,
       {kError, read_255}},
  };
  ExpectCases(cases);
}

TEST_F(FlexFileTest, BinaryFiles) {
  std::mt19937 random(20240607);
  // Bytes of every value but Ctrl-Z, rich in the characters of a record so
  // that headers and data of every shape turn up, with a good record planted
  // every few thousand bytes: the reader has to find each of them again.
  constexpr std::string_view kRecordCharacters = "#:/0123456789ABCDEFabcdef \r\n\t$";
  const std::string planted = Lines({"", "#2A/02", "11 22"});
  std::string bytes;
  std::size_t hashes = 0;
  std::size_t planted_count = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    if (random() % 4000 == 0) {
      bytes += planted;
      ++planted_count;
      ++hashes;
    }
    char byte = (random() % 2 == 0) ? kRecordCharacters[random() % kRecordCharacters.size()]
                                    : static_cast<char>(random() % 256);
    if (byte == '\x1A') byte = '\0';
    hashes += byte == '#';
    bytes += byte;
  }
  const std::vector<std::string> results = ReadBytes(bytes);
  EXPECT_LE(results.size(), hashes);
  std::size_t found = 0;
  std::size_t errors = 0;
  for (const std::string& result : results) {
    found += result == "#002A:01/02 11 22";
    errors += result == kFormatError;
  }
  EXPECT_GT(planted_count, 100u);
  EXPECT_GE(found, planted_count);
  EXPECT_GT(errors, 0u);

  // A Ctrl-Z in the middle ends the file there.
  std::string cut = bytes;
  cut[cut.size() / 2] = '\x1A';
  EXPECT_EQ(ReadBytes(cut), ReadBytes(bytes.substr(0, bytes.size() / 2)));

  // A header with a NUL for a separator, and NULs amid the data.
  const std::vector<ReadCase> cases = {
      {"NUL separator", Lines({std::string("#2A\0/01", 7), "11"}) + kNext, {kError, kNextRead}},
      {"NUL in the data",
       Lines({"#2A/02", std::string("11\0"
                                    "22",
                                    5)}) +
           kNext,
       {kError, kNextRead}},
  };
  ExpectCases(cases);
}

// How long the read takes is measured by bench/flex_file_read.
TEST_F(FlexFileTest, TenMegabytesAreReadToTheEnd) {
  const std::string path = PathOf("BIG.FLX");
  std::vector<std::uint8_t> data(255);
  std::size_t written = 0;
  {
    platform::TextWriter file;
    ASSERT_TRUE(file.Create(path).Ok());
    ASSERT_TRUE(WriteFlexHeader(file, "Ten megabytes").Ok());
    for (std::uint32_t i = 0; written < 12'900; ++i, ++written) {
      for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(i + k);
      const auto record = FlexRecord::Of(static_cast<std::uint8_t>(i % 255 + 1), ElementArea(i % 3),
                                         static_cast<std::uint8_t>(i / 255 + 1), ElementOf(data));
      ASSERT_TRUE(WriteFlexRecord(file, record, FlexLayout::kRangeSave).Ok());
    }
    ASSERT_TRUE(file.Close().Ok());
  }
  ASSERT_GE(std::filesystem::file_size(path), 10'000'000u);

  platform::TextReader file;
  ASSERT_TRUE(file.Open(path).Ok());
  FlexPushback pushback;
  FlexRecord record;
  std::size_t records = 0;
  FlexResult result;
  while ((result = ReadFlexRecord(file, pushback, record)) == FlexResult::kRecord) ++records;
  EXPECT_EQ(result, FlexResult::kEndOfFile);
  EXPECT_EQ(records, written);
}

struct LayoutCase {
  std::string_view what;
  FlexRecord record;
  FlexLayout layout;
  std::string expected;
};

// The bytes count up from 00, so a byte missing or out of place shows at once in the text.
std::vector<std::uint8_t> Counting(std::size_t length) {
  std::vector<std::uint8_t> data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i);
  return data;
}

TEST_F(FlexFileTest, RecordLayouts) {
  const auto five = ElementOf({0x0A, 0x0B, 0x0C, 0x0D, 0x0E});
  const std::string full_line = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n";
  const auto map1 = FlexRecord::Of(0x2A, ElementArea::kRadioMap1, 1, five);
  FlexRecord high_bits = map1;
  high_bits.address = 0xF12A;  // written as area code x 256 + ID
  FlexRecord map1_high_bits = map1;
  map1_high_bits.address = 0x302A;

  const std::vector<LayoutCase> cases = {
      {"single", map1, FlexLayout::kSingleElement, "#002A:01/05\r\n0A 0B 0C 0D 0E "},
      {"range", map1, FlexLayout::kRangeSave, "#002A:01/05\r\n0A 0B 0C 0D 0E \r\n"},
      {"undo, Map 1", map1, FlexLayout::kUndo, "#2A:01/05\r\n0A 0B 0C 0D 0E \r\n"},
      {"undo, SIM", FlexRecord::Of(0x0B, ElementArea::kSim, 2, five), FlexLayout::kUndo,
       "#010B:02/05\r\n0A 0B 0C 0D 0E \r\n"},
      {"undo, Map 2", FlexRecord::Of(0x05, ElementArea::kRadioMap2, 0x1F, five), FlexLayout::kUndo,
       "#0205:1F/05\r\n0A 0B 0C 0D 0E \r\n"},
      {"single, 16 bytes", FlexRecord::Of(1, ElementArea::kRadioMap1, 1, ElementOf(Counting(16))),
       FlexLayout::kSingleElement, "#0001:01/10\r\n" + full_line},
      {"range, 16 bytes", FlexRecord::Of(1, ElementArea::kSim, 1, ElementOf(Counting(16))),
       FlexLayout::kRangeSave, "#0101:01/10\r\n" + full_line + "\r\n"},
      {"undo, 16 bytes", FlexRecord::Of(1, ElementArea::kRadioMap1, 1, ElementOf(Counting(16))),
       FlexLayout::kUndo, "#01:01/10\r\n" + full_line},
      {"single, 17 bytes", FlexRecord::Of(1, ElementArea::kRadioMap1, 1, ElementOf(Counting(17))),
       FlexLayout::kSingleElement, "#0001:01/11\r\n" + full_line + "10 "},
      {"undo, 17 bytes", FlexRecord::Of(1, ElementArea::kRadioMap1, 1, ElementOf(Counting(17))),
       FlexLayout::kUndo, "#01:01/11\r\n" + full_line + "10 \r\n"},
      {"single, empty", FlexRecord::Of(1, ElementArea::kRadioMap1, 1, {}),
       FlexLayout::kSingleElement, "#0001:01/00\r\n"},
      {"range, empty", FlexRecord::Of(1, ElementArea::kRadioMap1, 1, {}), FlexLayout::kRangeSave,
       "#0001:01/00\r\n\r\n"},
      {"undo, empty", FlexRecord::Of(1, ElementArea::kRadioMap1, 1, {}), FlexLayout::kUndo,
       "#01:01/00\r\n"},
      {"bits 12-15 are not written", high_bits, FlexLayout::kSingleElement,
       "#012A:01/05\r\n0A 0B 0C 0D 0E "},
      {"undo, Map 1 with bits 12-15 set", map1_high_bits, FlexLayout::kUndo,
       "#2A:01/05\r\n0A 0B 0C 0D 0E \r\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = PathOf("LAYOUT.FLX");
    platform::TextWriter file;
    ASSERT_TRUE(file.Create(path).Ok());
    EXPECT_TRUE(WriteFlexRecord(file, c.record, c.layout).Ok());
    ASSERT_TRUE(file.Close().Ok());
    EXPECT_EQ(Contents(path), c.expected);
  }

  platform::TextWriter closed;
  EXPECT_FALSE(WriteFlexRecord(closed, map1, FlexLayout::kRangeSave).Ok());
  EXPECT_FALSE(WriteFlexHeader(closed, "").Ok());
}

TEST_F(FlexFileTest, HeaderBlocks) {
  const std::string notice_and_format_tail =
      "\r\n"
      "$  record format is: #<adr in hex>:<(optional)record number>/<length in hex>\r\n"
      "$                    xx xx xx xx (data in hex)\r\n"
      "\r\n";
  struct Case {
    std::string description;
    std::string first_line;
  };
  // The last description shows the limit: of 80 characters only the first 70 are written after the
  // $.
  const Case cases[] = {
      {"Customer defaults, Map 1", "$Customer defaults, Map 1"},
      {"", "$"},
      {std::string(80, 'd'), "$" + std::string(70, 'd')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const std::string path = PathOf("HEADER.FLX");
    platform::TextWriter file;
    ASSERT_TRUE(file.Create(path).Ok());
    ASSERT_TRUE(WriteFlexHeader(file, c.description).Ok());
    ASSERT_TRUE(file.Close().Ok());
    const std::string text = Contents(path);

    std::vector<std::string> lines;
    // Cuts the text at each CR LF and steps over both characters. The ASSERT inside also ends the
    // test if the text does not finish with a CR LF, where at would otherwise be set from npos.
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    // One line for the description, three of notice and the four of the tail, of which the first
    // and the last are empty.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], c.first_line);
    // Only the start of the notice lines is checked, so their wording can change without breaking
    // the test.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(lines[i].substr(0, 3), "$  ") << lines[i];
    std::string tail;
    for (int i = 4; i < 8; ++i) tail += lines[i] + "\r\n";
    EXPECT_EQ(tail, notice_and_format_tail);
    // A header block must be invisible to the reader. The # in the format line does no harm
    // because the line starts with $.
    EXPECT_EQ(ReadAll(path), std::vector<std::string>{});
  }

  const std::string path = PathOf("UNDO.FLX");
  platform::TextWriter file;
  ASSERT_TRUE(file.Create(path).Ok());
  ASSERT_TRUE(WriteUndoHeader(file, "/data/CUSTOMER.FLX").Ok());
  ASSERT_TRUE(file.Close().Ok());
  EXPECT_EQ(Contents(path), "$ Undo file for /data/CUSTOMER.FLX...\r\n");
}

// Records of every length 0 to 255, over the areas, IDs and record numbers.
std::vector<FlexRecord> EveryLength() {
  std::vector<FlexRecord> records;
  // length is a size_t; a byte could never go past 255, and the loop would not end.
  for (std::size_t length = 0; length <= 255; ++length) {
    std::vector<std::uint8_t> data(length);
    // The data differ with the length, so records that changed places would show. Length 4 gives
    // ID FB, area 1, record number 5 and the bytes 04 0B 12 19.
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + length);
    records.push_back(FlexRecord::Of(static_cast<std::uint8_t>(255 - length),
                                     ElementArea(length % 3),
                                     static_cast<std::uint8_t>(length % 5 + 1), ElementOf(data)));
  }
  return records;
}

TEST_F(FlexFileTest, WritersReadBackAsTheSameRecords) {
  const std::vector<FlexRecord> records = EveryLength();
  // A record of length 0 cannot be flexed: it reads back as a format error
  // in its place, and the records after it are still read.
  std::vector<std::string> expected;
  for (const FlexRecord& record : records) {
    expected.push_back(record.element.Length() == 0 ? kError : Describe(record));
  }

  for (FlexLayout layout :
       {FlexLayout::kSingleElement, FlexLayout::kRangeSave, FlexLayout::kUndo}) {
    SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout));
    const std::string path = PathOf("ROUND.FLX");
    platform::TextWriter file;
    if (layout == FlexLayout::kUndo) {
      ASSERT_TRUE(file.Create(path).Ok());
      ASSERT_TRUE(WriteUndoHeader(file, PathOf("FLEXED.FLX")).Ok());
    } else {
      ASSERT_TRUE(file.Create(path).Ok());
      ASSERT_TRUE(WriteFlexHeader(file, "Round trip").Ok());
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (layout == FlexLayout::kSingleElement && i > 0) {
        // Each single save adds to the end of the file with a CR LF first.
        ASSERT_TRUE(file.Close().Ok());
        ASSERT_TRUE(file.Append(path).Ok());
        ASSERT_TRUE(file.Write(std::string_view("\r\n")).Ok());
      }
      ASSERT_TRUE(WriteFlexRecord(file, records[i], layout).Ok());
    }
    ASSERT_TRUE(file.Close().Ok());
    EXPECT_EQ(ReadAll(path), expected);
  }
}

}  // namespace
}  // namespace flex
