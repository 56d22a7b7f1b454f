// The Flex-file reader against a model of its rules, and the three writers
// round-tripped. The input is the file: the reader gives exactly the records
// and format errors the model reads in it, and comes to its end. Those records,
// and the records the input spells when taken as binary, are then written in
// each layout (after a new file's header or an undo file's first line; one
// record a file for the single-element save): the file holds exactly the
// layout's text and reads back as the same records.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flex/flex_file.h"
#include "fuzz_input.h"
#include "platform/dos_files.h"

namespace {

using flex::FlexLayout;
using flex::FlexRecord;
using flex::FlexResult;

// One result of the reader: a record, or a format error (nullopt).
using Result = std::optional<FlexRecord>;

constexpr std::size_t kLineBuffer = 255;

bool IsHex(char character) {
  return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F') ||
         (character >= 'a' && character <= 'f');
}

int HexValue(char character) {
  if (character <= '9') return character - '0';
  return (character | 0x20) - 'a' + 10;
}

// The reader's rules on the file's bytes, written from the format's
// description rather than from the reader.
class ModelReader {
 public:
  explicit ModelReader(std::string_view file) : text_(file.substr(0, file.find('\x1A'))) {}

  // nullopt at the end of the file.
  std::optional<Result> Next() {
    std::string line;
    for (;;) {
      if (!ReadLine(line)) return std::nullopt;
      line.resize(std::min(line.size(), kLineBuffer));
      if (pushback_) {
        line.insert(line.begin(), '#');
        pushback_ = false;
        line.resize(std::min(line.size(), kLineBuffer));
      }
      if (line.size() >= 4 && line[0] == '#') break;
    }
    std::uint64_t address = 0, record = 1, length = 0;
    std::size_t at = 1;
    if (!Number(line, at, address) || at + 1 >= line.size()) return Result{};
    if (line[at] == ':') {
      ++at;
      if (!Number(line, at, record) || at + 1 >= line.size() || line[at] != '/') return Result{};
    } else if (line[at] != '/') {
      return Result{};
    }
    ++at;
    if (!Number(line, at, length)) return Result{};
    length &= 0xFFFF;
    if (length == 0 || length > 255 || AtEnd()) return Result{};

    FlexRecord read;
    read.address = static_cast<std::uint16_t>(address);
    read.record = static_cast<std::uint8_t>(record);
    read.element.bytes[0] = static_cast<std::uint8_t>(length);
    for (std::size_t count = 0; count < length; ++count) {
      if (AtEnd()) return Result{};
      char first = Take();
      while ((first == ' ' || first == '\r' || first == '\n') && !AtEnd()) first = Take();
      if (!IsHex(first)) return Offending(first);
      if (AtEnd()) return Result{};
      const char second = Take();
      if (!IsHex(second)) return Offending(second);
      read.element.bytes[count + 1] =
          static_cast<std::uint8_t>(HexValue(first) << 4 | HexValue(second));
    }
    return Result{read};
  }

 private:
  bool AtEnd() const { return at_ >= text_.size(); }
  char Take() { return text_[at_++]; }

  bool ReadLine(std::string& line) {
    line.clear();
    if (AtEnd()) return false;
    while (!AtEnd()) {
      const char character = Take();
      if (character == '\n') break;
      if (character == '\r') {
        if (!AtEnd() && text_[at_] == '\n') ++at_;
        break;
      }
      line += character;
    }
    return true;
  }

  // The first character whatever it is, then hex digits; the value must fit
  // in 32 bits (leading zeros do not count).
  static bool Number(std::string_view line, std::size_t& at, std::uint64_t& value) {
    const std::size_t start = at++;
    while (at < line.size() && IsHex(line[at])) ++at;
    value = 0;
    for (std::size_t i = start; i < at; ++i) {
      if (!IsHex(line[i])) return false;
      value = value << 4 | static_cast<std::uint64_t>(HexValue(line[i]));
      if (value > 0xFFFFFFFFu) return false;
    }
    return true;
  }

  Result Offending(char character) {
    if (character == '#') pushback_ = true;
    return Result{};
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool pushback_ = false;
};

std::string Describe(const Result& result) {
  if (!result) return "format error";
  std::string text = "#" + std::to_string(result->address) + ":" + std::to_string(result->record) +
                     "/" + std::to_string(result->element.Length()) + " ";
  return text + fuzz::Hex(result->element.Data());
}

std::vector<Result> ReadAll(const std::string& path, std::size_t bound) {
  platform::TextReader file;
  fuzz::Check(file.Open(path).Ok(), "the file opens", [&] { return path; });
  flex::FlexPushback pushback;
  std::vector<Result> results;
  for (;;) {
    FlexRecord record;
    const FlexResult result = flex::ReadFlexRecord(file, pushback, record);
    if (result == FlexResult::kEndOfFile) break;
    results.push_back(result == FlexResult::kRecord ? Result{record} : Result{});
    fuzz::Check(results.size() <= bound, "the reader comes to the end of the file");
  }
  FlexRecord record;
  fuzz::Check(flex::ReadFlexRecord(file, pushback, record) == FlexResult::kEndOfFile,
              "the end stays the end");
  return results;
}

std::string HexDigits(unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    text += kDigits[(value >> shift) & 0x0F];
  return text;
}

// The text a writer gives for the record, from the layouts' table.
std::string LayoutText(const FlexRecord& record, FlexLayout layout) {
  const unsigned address = record.address & 0x0FFF;
  const bool short_address = layout == FlexLayout::kUndo && address < 0x100;
  std::string text = "#" + HexDigits(address, short_address ? 2 : 4) + ":" +
                     HexDigits(record.record, 2) + "/" + HexDigits(record.element.Length(), 2) +
                     "\r\n";
  const auto data = record.element.Data();
  for (std::size_t i = 0; i < data.size(); ++i) {
    text += HexDigits(data[i], 2) + " ";
    if (i % 16 == 15) text += "\r\n";
  }
  if (layout == FlexLayout::kRangeSave || (layout == FlexLayout::kUndo && data.size() % 16 != 0))
    text += "\r\n";
  return text;
}

// Text the technician could have typed: no control characters.
std::string Typed(std::string text) {
  std::erase_if(text, [](char character) { return static_cast<unsigned char>(character) < 0x20; });
  return text;
}

void RoundTrip(const std::vector<FlexRecord>& records, FlexLayout layout,
               const std::string& heading) {
  const std::string path = fuzz::ScratchPath("written.flx");
  std::string expected;
  {
    platform::TextWriter file;
    fuzz::Check(file.Create(path).Ok(), "the file is created", [&] { return path; });
    if (layout == FlexLayout::kUndo) {
      fuzz::Check(flex::WriteUndoHeader(file, heading).Ok(), "the undo header is written");
      expected = "$ Undo file for " + heading + "...\r\n";
    } else {
      fuzz::Check(flex::WriteFlexHeader(file, heading).Ok(), "the header is written");
    }
    for (const FlexRecord& record : records) {
      fuzz::Check(flex::WriteFlexRecord(file, record, layout).Ok(), "the record is written");
    }
    fuzz::Check(file.Close().Ok(), "the file is closed");
  }
  const std::string written = fuzz::ReadWholeFile(path);
  if (layout != FlexLayout::kUndo) {
    // Lines 1 to 8: the info line, the notice, the format comments.
    const std::string info = "$" + heading.substr(0, flex::kFlexInfoLineMax) + "\r\n";
    fuzz::Check(written.starts_with(info), "the info line comes first",
                [&] { return fuzz::Hex(written.substr(0, 80)); });
    std::size_t lines = 0, at = 0;
    for (; lines < 8 && at < written.size(); ++lines) at = written.find("\r\n", at) + 2;
    expected = written.substr(0, at);
    fuzz::Check(lines == 8, "the header has eight lines");
  }
  for (const FlexRecord& record : records) expected += LayoutText(record, layout);
  fuzz::Check(written == expected, "the writer gives the layout's text",
              [&] { return fuzz::Hex(written) + "\n" + fuzz::Hex(expected); });

  const std::vector<Result> back = ReadAll(path, records.size() + 1);
  fuzz::Check(back.size() == records.size(), "every record written reads back");
  for (std::size_t i = 0; i < records.size(); ++i) {
    FlexRecord want = records[i];
    want.address &= 0x0FFF;  // bits 12-15 select nothing and are not written
    fuzz::Check(back[i] && *back[i] == want, "a record reads back as written",
                [&] { return Describe(back[i]) + " / " + Describe(want); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::ScratchPath("input.flx");
  fuzz::WriteWholeFile(path, input);

  ModelReader model(input);
  std::vector<Result> expected;
  while (std::optional<Result> next = model.Next()) expected.push_back(*next);
  const std::vector<Result> read = ReadAll(path, expected.size() + 1);
  fuzz::Check(read.size() == expected.size(), "as many results as the model reads", [&] {
    return std::to_string(read.size()) + " / " + std::to_string(expected.size());
  });
  for (std::size_t i = 0; i < read.size(); ++i) {
    fuzz::Check(read[i] == expected[i], "the result the model reads",
                [&] { return Describe(read[i]) + " / " + Describe(expected[i]); });
  }

  // The records read, then those the input spells as binary: address word,
  // record number, length (1 to 255) and the data.
  std::vector<FlexRecord> records;
  for (const Result& result : read) {
    if (result) records.push_back(*result);
  }
  fuzz::FuzzInput binary(data, size);
  const std::string heading = Typed(binary.Text(100));
  while (!binary.Empty() && records.size() < 64) {
    FlexRecord record;
    record.address = binary.Word();
    record.record = binary.Byte();
    const auto bytes = binary.Bytes(1 + binary.Byte() % 255);
    if (bytes.empty()) break;
    record.element.SetData(bytes);
    records.push_back(record);
  }
  RoundTrip(records, FlexLayout::kRangeSave, heading);
  RoundTrip(records, FlexLayout::kUndo, heading);
  // The single-element save writes one record to a file: after an open data
  // line a second header would not begin its line.
  for (std::size_t i = 0; i < records.size() && i < 8; ++i) {
    RoundTrip({records[i]}, FlexLayout::kSingleElement, heading);
  }
  return 0;
}
