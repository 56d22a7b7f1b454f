// The radio's EEPROM as a Flex-file: a small reader that takes what a radio
// image needs, and a writer in the system's own layout.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sim/box_sim.h"

namespace sim {
namespace {

// The DOS end-of-text mark; the reader drops it and whatever comes after it.
constexpr char kCtrlZ = 0x1A;

// Gives -1 for a character that is no hex digit, so callers test for a value of 0 or more before
// they compute with it.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A run of hex digits from position; false when there is none.
bool TakeHex(const std::string& line, std::size_t& position, std::uint32_t& value) {
  const std::size_t first = position;
  value = 0;
  // Eight digits fill 32 bits, so the value can't overflow. A ninth digit is left at position for
  // the caller to deal with.
  while (position < line.size() && HexValue(line[position]) >= 0 && position - first < 8) {
    value = value * 16 + static_cast<std::uint32_t>(HexValue(line[position]));
    ++position;
  }
  return position > first;
}

struct Header {
  ElementAddress address;
  std::uint32_t length = 0;
};

// "#ADDR[:REC]/LEN", anything after LEN ignored.
std::optional<Header> ParseHeader(const std::string& line) {
  // The shortest header, "#0/0", has four characters.
  if (line.size() < 4 || line[0] != '#') return std::nullopt;
  std::size_t position = 1;
  std::uint32_t address = 0;
  // Stays 1 when the header has no ":REC" part.
  std::uint32_t record = 1;
  Header header;
  if (!TakeHex(line, position, address)) return std::nullopt;
  if (position < line.size() && line[position] == ':') {
    ++position;
    if (!TakeHex(line, position, record)) return std::nullopt;
  }
  if (position >= line.size() || line[position] != '/') return std::nullopt;
  ++position;
  if (!TakeHex(line, position, header.length)) return std::nullopt;
  // The low byte is the ID and the four bits above it are the area: 0x0205 gives area 2, ID 0x05.
  const std::uint32_t area = (address >> 8) & 0x0F;
  // These limits come before the casts below: past them a record number would lose bits and an
  // area would name no known value.
  if (area > 2 || header.length > 255 || record > 255) return std::nullopt;
  header.address = {static_cast<std::uint8_t>(address & 0xFF), static_cast<Area>(area),
                    static_cast<std::uint8_t>(record)};
  return header;
}

// Callers that want no text pass null.
void SetError(std::string* error_text, std::string text) {
  if (error_text != nullptr) *error_text = std::move(text);
}

}  // namespace

// Gives nullopt only when the file can't be opened. A file without one complete record gives an
// empty list; duplicates stay, in file order.
std::optional<std::vector<EepromRecord>> ReadFlexImage(const std::string& path,
                                                       std::string* error_text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    SetError(error_text, "cannot open " + path);
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (const std::size_t end = text.find(kCtrlZ); end != std::string::npos) text.resize(end);

  std::vector<EepromRecord> records;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t line_end = text.find_first_of("\r\n", position);
    if (line_end == std::string::npos) line_end = text.size();
    const std::optional<Header> header = ParseHeader(text.substr(position, line_end - position));
    position = line_end;
    while (position < text.size() && (text[position] == '\r' || text[position] == '\n')) {
      ++position;
    }
    // Comment lines end up here, and so do the data lines of the record before, since they don't
    // start with '#'.
    if (!header) continue;

    // Data bytes: two hex digits each, spaces and line ends between them.
    EepromRecord record{header->address, {}};
    // A cursor of its own: position stays at the first data line, so a header that follows a
    // record cut short is still found.
    std::size_t data = position;
    while (record.data.size() < header->length && data < text.size()) {
      const char c = text[data];
      if (c == ' ' || c == '\r' || c == '\n') {
        ++data;
        continue;
      }
      // A lone digit or a foreign character, such as the '#' of the next header, ends the data
      // early.
      if (data + 1 >= text.size() || HexValue(c) < 0 || HexValue(text[data + 1]) < 0) break;
      record.data.push_back(static_cast<std::uint8_t>(HexValue(c) * 16 + HexValue(text[data + 1])));
      data += 2;
    }
    // A record with too few bytes is dropped without an error: "/04" followed by "01 02" holds two
    // of four. A length of 0 is complete at once and is kept with no data.
    if (record.data.size() == header->length) records.push_back(std::move(record));
  }
  return records;
}

bool WriteFlexImage(const std::string& path, const std::vector<EepromRecord>& records,
                    const std::string& description, std::string* error_text) {
  std::ostringstream out;
  out << '$' << description << "\r\n"
      << "$  EEPROM image of the simulated radio.\r\n"
      << "$  Written by vexobox-sim; every record holds one element record\r\n"
      << "$  as the radio held it when the image was saved.\r\n"
      << "\r\n"
      << "$  record format is: #<adr in hex>:<(optional)record number>/<length in hex>\r\n"
      << "$                    xx xx xx xx (data in hex)\r\n"
      << "\r\n";
  for (const EepromRecord& record : records) {
    char header[32];
    // Area 2, ID 5, record 1 with four bytes gives "#0205:01/04", which ParseHeader splits into
    // the same parts.
    std::snprintf(header, sizeof header, "#%04X:%02X/%02X\r\n",
                  static_cast<unsigned>(record.address.area) * 256u + record.address.id,
                  record.address.record, static_cast<unsigned>(record.data.size()));
    out << header;
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      // Two digits, the space and the closing zero fill the four characters exactly.
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02X ", record.data[i]);
      out << byte;
      // After exactly 16 bytes the line end below adds an empty line, which the reader skips.
      if (i % 16 == 15) out << "\r\n";
    }
    out << "\r\n";
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << out.str();
  // Closed before the test, because buffered text may fail only when it is flushed. A failed open
  // shows up here as well.
  file.close();
  if (!file) {
    SetError(error_text, "cannot write " + path);
    return false;
  }
  return true;
}

}  // namespace sim
