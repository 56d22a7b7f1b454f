#include "support/flash_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace test_support {

namespace {

int AddressBytes(char type) {
  switch (type) {
    case '2':
    case '8': return 3;
    case '3':
    case '7': return 4;
    default: return 2;
  }
}

void AppendHex(std::string& text, std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  text.push_back(kDigits[byte >> 4]);
  text.push_back(kDigits[byte & 0x0F]);
}

bool Summed(char type) { return type == '1' || type == '2' || type == '3'; }

// A small generator of its own, so that a seed gives the same image everywhere.
std::uint8_t NextByte(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  // The top byte, because the low bits of such a generator repeat after a short period.
  return static_cast<std::uint8_t>(state >> 24);
}

}  // namespace

std::string SRecord(char type, std::uint32_t address, std::span<const std::uint8_t> data) {
  const int address_bytes = AddressBytes(type);
  // Covers address, data and checksum byte: 32 bytes in an S3 give 4 + 32 + 1 = 37, written 25. As
  // one byte it limits S3 data to 250 bytes.
  const auto count = static_cast<std::uint8_t>(address_bytes + data.size() + 1);
  std::string line = {'S', type};
  AppendHex(line, count);
  std::uint8_t checksum = count;
  for (int k = address_bytes - 1; k >= 0; --k) {
    const auto byte = static_cast<std::uint8_t>(address >> (8 * k));
    AppendHex(line, byte);
    checksum = static_cast<std::uint8_t>(checksum + byte);
  }
  for (std::uint8_t byte : data) {
    AppendHex(line, byte);
    checksum = static_cast<std::uint8_t>(checksum + byte);
  }
  // Ones' complement of the summed low byte: an S9 at address 0 sums to 03, giving S9030000FC.
  AppendHex(line, static_cast<std::uint8_t>(~checksum));
  return line;
}

FlashFile& FlashFile::Header(std::string_view name) {
  const std::vector<std::uint8_t> data(name.begin(), name.end());
  return Line(SRecord('0', 0, data));
}

FlashFile& FlashFile::Record(char type, std::uint32_t address, std::span<const std::uint8_t> data) {
  Line(SRecord(type, address, data));
  if (Summed(type)) {
    for (std::uint8_t byte : data) sum_ += byte;
    data_bytes_ += static_cast<std::uint32_t>(data.size());
    next_address_ = address + static_cast<std::uint32_t>(data.size());
  }
  return *this;
}

FlashFile& FlashFile::Image(std::size_t bytes, char type, std::size_t per_record,
                            std::uint32_t address, std::uint32_t seed) {
  std::vector<std::uint8_t> data;
  std::uint32_t state = seed;
  while (bytes > 0) {
    // The last record takes the rest: 70 bytes at 32 each make 32, 32 and 6. per_record must be
    // above 0, or the loop would not end.
    data.resize(std::min(bytes, per_record));
    for (std::uint8_t& byte : data) byte = NextByte(state);
    Record(type, address, data);
    address += static_cast<std::uint32_t>(data.size());
    bytes -= data.size();
  }
  return *this;
}

FlashFile& FlashFile::ImageOfSize(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> data(32);
  std::uint32_t state = seed;
  while (text_.size() < size) {
    for (std::uint8_t& byte : data) byte = NextByte(state);
    // Continues where the last summed record ended, so it can follow Image without overlapping it.
    Record('3', next_address_, data);
  }
  return *this;
}

FlashFile& FlashFile::End(char data_type) {
  const char type = data_type == '1' ? '9' : data_type == '2' ? '8' : '7';
  return Line(SRecord(type, 0, {}));
}

FlashFile& FlashFile::Line(std::string_view text) {
  text_ += text;
  text_ += line_end_;
  return *this;
}

FlashFile& FlashFile::Raw(std::string_view text) {
  text_ += text;
  return *this;
}

std::string FlashFile::ChecksumText() const {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(sum_ & 0xFFFF));
  return text;
}

}  // namespace test_support
