// The Flash-file's lines as the load takes them, against a model: the input
// cut into lines (CR, LF or CR LF; no blank lines; no last line without its
// end; the load stops at character 519), each line's check and data sum as
// the record's own count lays it out. Then records written from the input
// taken as binary (type, address, data, digits in either case, any line ends)
// come out of the splitter whole, are sent, and sum to their data bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flash/srecord.h"
#include "fuzz_input.h"

namespace {

using flash::RecordLineSplitter;

std::optional<unsigned> HexDigit(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<unsigned>(digit - '0');
  if (digit >= 'A' && digit <= 'F') return static_cast<unsigned>(digit - 'A' + 10);
  if (digit >= 'a' && digit <= 'f') return static_cast<unsigned>(digit - 'a' + 10);
  return std::nullopt;
}

std::optional<unsigned> HexByteAt(std::string_view line, std::size_t at) {
  if (at + 2 > line.size()) return std::nullopt;
  const auto high = HexDigit(line[at]);
  const auto low = HexDigit(line[at + 1]);
  if (!high || !low) return std::nullopt;
  return *high * 16 + *low;
}

// "S", a type, the count n, and then n bytes: the address, the data and the
// record's checksum.
bool ModelSendable(std::string_view line) {
  if (line.size() < 4 || line[0] != 'S') return false;
  const auto count = HexByteAt(line, 2);
  return count && line.size() == 4 + 2 * *count;
}

// For a sendable line: the data bytes between the address (2, 3 or 4 bytes
// for S1, S2, S3) and the checksum, summed up to the first pair that is not
// hexadecimal.
std::uint32_t ModelDataSum(std::string_view line) {
  unsigned address_bytes = 0;
  switch (line[1]) {
    case '1': address_bytes = 2; break;
    case '2': address_bytes = 3; break;
    case '3': address_bytes = 4; break;
    default: return 0;
  }
  const unsigned count = *HexByteAt(line, 2);
  if (count < address_bytes + 1) return 0;
  std::uint32_t sum = 0;
  for (unsigned i = 0; i < count - address_bytes - 1; ++i) {
    const auto byte = HexByteAt(line, 4 + 2 * (address_bytes + i));
    if (!byte) break;
    sum += *byte;
  }
  return sum;
}

struct Split {
  std::vector<std::string> lines;
  bool overlong = false;
};

Split ModelSplit(std::string_view bytes) {
  Split split;
  std::string line;
  for (const char byte : bytes) {
    if (byte == '\r' || byte == '\n') {
      if (!line.empty()) split.lines.push_back(line);
      line.clear();
    } else if (line.size() == flash::kMaxRecordLine) {
      split.overlong = true;
      return split;
    } else {
      line += byte;
    }
  }
  return split;
}

Split SplitterSplit(std::string_view bytes) {
  RecordLineSplitter splitter;
  Split split;
  for (const char byte : bytes) {
    const RecordLineSplitter::Step step = splitter.Feed(static_cast<std::uint8_t>(byte));
    if (step == RecordLineSplitter::Step::kLine) split.lines.emplace_back(splitter.Line());
    if (step == RecordLineSplitter::Step::kOverlong) {
      split.overlong = true;
      return split;
    }
  }
  return split;
}

void CheckLines(std::string_view bytes) {
  const Split model = ModelSplit(bytes);
  const Split split = SplitterSplit(bytes);
  fuzz::Check(split.overlong == model.overlong, "the load stops at character 519 and only there",
              [&] { return fuzz::Hex(bytes); });
  fuzz::Check(split.lines == model.lines, "the lines the model cuts",
              [&] { return fuzz::Hex(bytes); });
  for (const std::string& line : split.lines) {
    const bool sendable = flash::IsSendableRecord(line);
    fuzz::Check(sendable == ModelSendable(line), "a line is sent as its count says",
                [&] { return line; });
    // Every line is summed without harm; a line that is sent to its model.
    const std::uint32_t sum = flash::RecordDataSum(line);
    if (sendable) fuzz::Check(sum == ModelDataSum(line), "the data sum", [&] { return line; });
  }
}

std::string HexPair(unsigned byte, bool lower) {
  const char* digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  return {digits[(byte >> 4) & 0x0F], digits[byte & 0x0F]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckLines(std::string_view(reinterpret_cast<const char*>(data), size));

  // Records written from the input: a flags byte (type 1-3, digit case, line
  // end, a blank line after), the address bytes, a length and the data.
  fuzz::FuzzInput input(data, size);
  std::string file;
  std::vector<std::string> lines;
  std::vector<std::uint32_t> sums;
  while (!input.Empty() && lines.size() < 32) {
    const std::uint8_t flags = input.Byte();
    const unsigned type = 1 + flags % 3;
    const bool lower = (flags & 0x04) != 0;
    const unsigned address_bytes = type + 1;
    const auto address = input.Bytes(address_bytes);
    const auto bytes = input.Bytes(input.Byte() % (255 - address_bytes));
    const unsigned count = address_bytes + static_cast<unsigned>(bytes.size()) + 1;
    std::string line = "S" + std::to_string(type) + HexPair(count, lower);
    unsigned checksum = count;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < address_bytes; ++i) {
      const unsigned byte = i < address.size() ? address[i] : 0;
      line += HexPair(byte, lower);
      checksum += byte;
    }
    for (const std::uint8_t byte : bytes) {
      line += HexPair(byte, lower);
      checksum += byte;
      sum += byte;
    }
    line += HexPair(~checksum & 0xFF, lower);
    lines.push_back(line);
    sums.push_back(sum);
    static constexpr const char* kEnds[] = {"\r\n", "\n", "\r", "\n\r"};
    file += line + kEnds[(flags >> 3) % 4];
    if ((flags & 0x20) != 0) file += "\r\n";
  }
  const Split split = SplitterSplit(file);
  fuzz::Check(!split.overlong && split.lines == lines, "records written come out as lines whole",
              [&] { return file; });
  for (std::size_t i = 0; i < lines.size(); ++i) {
    fuzz::Check(flash::IsSendableRecord(lines[i]), "a record written is sent",
                [&] { return lines[i]; });
    fuzz::Check(flash::RecordDataSum(lines[i]) == sums[i], "a record sums to its data bytes",
                [&] { return lines[i]; });
  }
  return 0;
}
