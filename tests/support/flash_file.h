#pragma once
// Flash-files made in a test: S-record lines with their record checksums,
// built up record by record or as an image of any size, with the data sum
// the download will be held to. Pure: the text is the caller's to write.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace test_support {

// One S-record line without its line end: "S", the type digit, the count,
// the address (2 bytes for types 0, 1, 5 and 9, 3 for 2 and 8, 4 for 3 and
// 7), the data and the record's own checksum, in upper-case hex.
std::string SRecord(char type, std::uint32_t address, std::span<const std::uint8_t> data);

class FlashFile {
 public:
  // Lines end with line_end ("\r\n", "\n" or "\r").
  explicit FlashFile(std::string line_end = "\r\n") : line_end_(std::move(line_end)) {}

  // S0 with the image's name as its data.
  FlashFile& Header(std::string_view name);
  // One record; S1, S2 and S3 add their data to the sum.
  FlashFile& Record(char type, std::uint32_t address, std::span<const std::uint8_t> data);
  // Data records of type S1, S2 or S3 holding `bytes` bytes, at most
  // per_record each, from `address` on; the bytes follow from seed.
  FlashFile& Image(std::size_t bytes, char type = '3', std::size_t per_record = 32,
                   std::uint32_t address = 0, std::uint32_t seed = 1);
  // Records of type S3 until the text holds at least `size` bytes.
  FlashFile& ImageOfSize(std::size_t size, std::uint32_t seed = 1);
  // The termination record that matches the data type: S7, S8 or S9.
  FlashFile& End(char data_type = '3');
  // Any text as a line of its own (line_end added), not summed.
  FlashFile& Line(std::string_view text);
  // Text as it is, without a line end.
  FlashFile& Raw(std::string_view text);

  const std::string& Text() const { return text_; }
  // Every data byte of the S1, S2 and S3 records added up.
  std::uint32_t DataSum() const { return sum_; }
  std::uint32_t DataBytes() const { return data_bytes_; }
  // The low 16 bits of the sum as four upper-case hex digits.
  std::string ChecksumText() const;

 private:
  std::string line_end_;
  std::string text_;
  std::uint32_t sum_ = 0;
  std::uint32_t data_bytes_ = 0;
  std::uint32_t next_address_ = 0;
};

}  // namespace test_support
