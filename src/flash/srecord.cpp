#include "flash/srecord.h"

#include <optional>

namespace flash {

namespace {

std::optional<std::uint8_t> HexNibble(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<std::uint8_t>(digit - '0');
  if (digit >= 'A' && digit <= 'F') return static_cast<std::uint8_t>(digit - 'A' + 10);
  if (digit >= 'a' && digit <= 'f') return static_cast<std::uint8_t>(digit - 'a' + 10);
  return std::nullopt;
}

// The two characters at index (from 0) as one byte.
std::optional<std::uint8_t> HexPair(std::string_view line, std::size_t index) {
  if (index + 1 >= line.size()) return std::nullopt;
  const std::optional<std::uint8_t> high = HexNibble(line[index]);
  const std::optional<std::uint8_t> low = HexNibble(line[index + 1]);
  if (!high || !low) return std::nullopt;
  return static_cast<std::uint8_t>(*high << 4 | *low);
}

// Where the data begin (from 0), after "Stnn" and the address.
std::optional<std::size_t> DataStart(char type) {
  switch (type) {
    case '1': return 8;
    case '2': return 10;
    case '3': return 12;
    default: return std::nullopt;
  }
}

}  // namespace

bool IsSendableRecord(std::string_view line) {
  if (line.empty() || line[0] != 'S') return false;
  const std::optional<std::uint8_t> count = HexPair(line, 2);
  return count && line.size() == 2 * std::size_t{*count} + 4;
}

std::uint32_t RecordDataSum(std::string_view line) {
  if (line.size() < 2) return 0;
  const std::optional<std::size_t> start = DataStart(line[1]);
  if (!start) return 0;
  std::uint32_t sum = 0;
  // The last two characters are the record's own checksum: pairs start
  // before character L - 2 (counting from 1).
  for (std::size_t at = *start; at + 3 < line.size(); at += 2) {
    const std::optional<std::uint8_t> byte = HexPair(line, at);
    if (!byte) break;
    sum += *byte;
  }
  return sum;
}

RecordLineSplitter::Step RecordLineSplitter::Feed(std::uint8_t byte) {
  if (ended_) {
    line_.clear();
    ended_ = false;
  }
  if (byte == '\r' || byte == '\n') {
    if (line_.empty()) return Step::kMore;
    ended_ = true;
    return Step::kLine;
  }
  if (line_.size() == kMaxRecordLine) return Step::kOverlong;
  line_.push_back(static_cast<char>(byte));
  return Step::kMore;
}

}  // namespace flash
