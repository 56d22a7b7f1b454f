#include "flash/srecord.h"

#include <array>
#include <optional>

namespace flash {

namespace {

constexpr std::int8_t kNotHex = -1;

// Every character's value as a hexadecimal digit (either case), or kNotHex:
// the sum looks at every data character of a Flash-file.
constexpr std::array<std::int8_t, 256> HexValues() {
  std::array<std::int8_t, 256> values{};
  values.fill(kNotHex);
  for (int digit = 0; digit < 10; ++digit) values['0' + digit] = static_cast<std::int8_t>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    values['A' + digit] = static_cast<std::int8_t>(10 + digit);
    values['a' + digit] = static_cast<std::int8_t>(10 + digit);
  }
  return values;
}
constexpr std::array<std::int8_t, 256> kHexValues = HexValues();

// The two characters at index (from 0) as one byte.
std::optional<std::uint8_t> HexPair(std::string_view line, std::size_t index) {
  if (index + 1 >= line.size()) return std::nullopt;
  const std::int8_t high = kHexValues[static_cast<std::uint8_t>(line[index])];
  const std::int8_t low = kHexValues[static_cast<std::uint8_t>(line[index + 1])];
  if (high == kNotHex || low == kNotHex) return std::nullopt;
  return static_cast<std::uint8_t>(high << 4 | low);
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

void FlashFileChecker::Feed(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty() && fault_.kind == FlashFileFault::Kind::kNone) {
    RecordLineSplitter::Step step = RecordLineSplitter::Step::kMore;
    const std::size_t taken = splitter_.Feed(bytes, step);
    // Only the last byte of a run can end a line.
    const std::uint8_t last = bytes[taken - 1];
    bytes = bytes.subspan(taken);
    switch (step) {
      case RecordLineSplitter::Step::kOverlong:
        fault_ = {FlashFileFault::Kind::kOverlong, line_ends_ + 1};
        return;
      case RecordLineSplitter::Step::kLine: CheckLine(); break;
      case RecordLineSplitter::Step::kMore: break;
    }
    if (last != '\r' && last != '\n') {
      after_cr_ = false;
      continue;
    }
    // A CR LF pair ends one line.
    if (last == '\n' && !after_cr_) ++line_ends_;
    if (last == '\r') ++line_ends_;
    after_cr_ = last == '\r';
  }
}

FlashFileFault FlashFileChecker::Finish() {
  if (fault_.kind == FlashFileFault::Kind::kNone &&
      splitter_.End() == RecordLineSplitter::Step::kLine) {
    CheckLine();
  }
  if (fault_.kind == FlashFileFault::Kind::kNone && !end_record_) {
    fault_ = {FlashFileFault::Kind::kNoEndRecord, 0};
  }
  return fault_;
}

void FlashFileChecker::CheckLine() {
  const std::string_view line = splitter_.Line();
  if (!IsSendableRecord(line)) return;
  // Count, address, data and the checksum byte: all of them add up to FFh.
  unsigned sum = 0;
  std::uint8_t last = 0;
  for (std::size_t at = 2; at < line.size(); at += 2) {
    const std::optional<std::uint8_t> byte = HexPair(line, at);
    if (!byte) {
      fault_ = {FlashFileFault::Kind::kNotHex, line_ends_ + 1};
      return;
    }
    sum += *byte;
    last = *byte;
  }
  if ((sum & 0xFF) != 0xFF) {
    const auto expected = static_cast<std::uint8_t>(~(sum - last) & 0xFF);
    fault_ = {FlashFileFault::Kind::kRecordChecksum, line_ends_ + 1, last, expected};
    return;
  }
  if (line[1] == '7' || line[1] == '8' || line[1] == '9') end_record_ = true;
}

}  // namespace flash
