#pragma once
// The records of a Flex-file as the program's own reader takes them, each
// described on one line ("02 2B 03 / AA BB ": address high and low byte,
// record number, then the data), so that a failing comparison prints them.
// A format error fails the test that reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "flex/flex_file.h"
#include "platform/dos_files.h"
#include "support/hex_dump.h"
#include "support/scratch_directory.h"

namespace test_support {

inline std::string DescribeRecord(const flex::FlexRecord& record) {
  const std::vector<std::uint8_t> data(record.element.Data().begin(), record.element.Data().end());
  return Hex({static_cast<std::uint8_t>(record.address >> 8),
              static_cast<std::uint8_t>(record.address), record.record}) +
         "/ " + Hex(data);
}

inline std::string DescribeRecord(std::uint8_t id, radio::ElementArea area, std::uint8_t record,
                                  const std::vector<std::uint8_t>& data) {
  radio::EepromElement element;
  element.SetData(data);
  return DescribeRecord(flex::FlexRecord::Of(id, area, record, element));
}

// Each record of the file, in order, to `take`.
inline void ForEachFlexRecord(const std::string& path,
                              const std::function<void(const flex::FlexRecord&)>& take) {
  platform::TextReader file;
  EXPECT_TRUE(file.Open(path).Ok()) << path;
  flex::FlexPushback pushback;
  flex::FlexRecord record;
  for (;;) {
    const flex::FlexResult result = flex::ReadFlexRecord(file, pushback, record);
    if (result == flex::FlexResult::kEndOfFile) break;
    EXPECT_EQ(result, flex::FlexResult::kRecord) << "format error in " << path;
    if (result == flex::FlexResult::kRecord) take(record);
  }
}

inline std::vector<std::string> DescribedRecords(const std::string& path) {
  std::vector<std::string> records;
  ForEachFlexRecord(
      path, [&](const flex::FlexRecord& record) { records.push_back(DescribeRecord(record)); });
  return records;
}

// An EEPROM image or Flex-file by address (area code x 256 + ID) and record,
// for tests that change an image record by record.
using FlexImage = std::map<std::pair<std::uint16_t, std::uint8_t>, std::vector<std::uint8_t>>;
inline FlexImage ReadFlexImage(const std::string& path) {
  FlexImage image;
  ForEachFlexRecord(path, [&](const flex::FlexRecord& record) {
    const auto address = static_cast<std::uint16_t>(static_cast<unsigned>(record.Area()) * 256u +
                                                    record.ElementId());
    image[{address, record.record}].assign(record.element.Data().begin(),
                                           record.element.Data().end());
  });
  return image;
}

// Lines 1 to 8 of a new Flex-file with this description, as the program
// writes them.
inline std::string FlexHeaderText(std::string_view description) {
  const ScratchDirectory dir;
  platform::TextWriter writer;
  EXPECT_TRUE(writer.Create(dir.Path("header.flx")).Ok());
  (void)flex::WriteFlexHeader(writer, description);
  EXPECT_TRUE(writer.Close().Ok());
  return dir.Read("header.flx");
}

}  // namespace test_support
