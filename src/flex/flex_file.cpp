#include "flex/flex_file.h"

#include <string>

#include "util/hex_text.h"

namespace flex {

namespace {

// Lines are read into a buffer of this size; header fields lie within it.
constexpr std::size_t kLineBufferSize = 255;
// A header line is "#" and at least three more characters.
constexpr std::size_t kShortestHeader = 4;
constexpr std::size_t kMaxDataLength = 255;
constexpr int kBytesPerDataLine = 16;

constexpr std::string_view kLineEnd = "\r\n";

constexpr std::string_view kNotice[] = {
    "$  Copyright (c) Korvanta. All rights reserved.",
    "$  This file holds confidential EEPROM parameters; it may be used only",
    "$  with the VEXO-Box and must not be passed on to third parties.",
};
constexpr std::string_view kFormatComment[] = {
    "$  record format is: #<adr in hex>:<(optional)record number>/<length in hex>",
    "$                    xx xx xx xx (data in hex)",
};

bool IsHexDigit(std::uint8_t character) {
  return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F') ||
         (character >= 'a' && character <= 'f');
}

std::uint8_t HexValue(std::uint8_t digit) {
  if (digit <= '9') return static_cast<std::uint8_t>(digit - '0');
  return static_cast<std::uint8_t>((digit | 0x20) - 'a' + 10);
}

bool IsDataSeparator(std::uint8_t character) {
  return character == ' ' || character == '\r' || character == '\n';
}

// A header field: the character at `position`, whatever it is, then every
// hexadecimal digit after it. Valid only when all of them are digits and the
// value fits in 32 bits. `position` ends on the character after the field.
bool TakeNumber(std::string_view line, std::size_t& position, std::uint32_t& value) {
  const std::size_t start = position;
  ++position;
  while (position < line.size() && IsHexDigit(static_cast<std::uint8_t>(line[position]))) {
    ++position;
  }
  value = 0;
  for (std::size_t i = start; i < position; ++i) {
    const auto digit = static_cast<std::uint8_t>(line[i]);
    if (!IsHexDigit(digit) || value > 0x0FFFFFFFu) return false;
    value = value << 4 | HexValue(digit);
  }
  return true;
}

// A separator has to exist and may not be the line's last character, since a
// field follows it.
bool SeparatorAt(std::string_view line, std::size_t position) { return position + 1 < line.size(); }

struct Header {
  std::uint32_t address = 0;
  std::uint32_t record = 1;
  std::uint32_t length = 0;
};

bool ParseHeader(std::string_view line, Header& header) {
  std::size_t position = 1;
  if (!TakeNumber(line, position, header.address)) return false;
  if (!SeparatorAt(line, position)) return false;
  if (line[position] == ':') {
    ++position;
    if (!TakeNumber(line, position, header.record)) return false;
    if (!SeparatorAt(line, position) || line[position] != '/') return false;
  } else if (line[position] != '/') {
    return false;
  }
  ++position;
  return TakeNumber(line, position, header.length);
}

// The next header line, with a pushed-back "#" in front of the first line
// read; false at the end of the file.
bool NextHeaderLine(platform::TextReader& file, FlexPushback& pushback, std::string& line) {
  while (file.ReadLine(line)) {
    if (line.size() > kLineBufferSize) line.resize(kLineBufferSize);
    if (pushback.character) {
      line.insert(line.begin(), *pushback.character);
      pushback.character.reset();
      if (line.size() > kLineBufferSize) line.resize(kLineBufferSize);
    }
    if (line.size() >= kShortestHeader && line[0] == '#') return true;
  }
  return false;
}

// A digit of a data byte. `offender` keeps a character that is not one; at
// the end of the file there is none.
bool TakeDigit(bool got, std::uint8_t character, std::optional<std::uint8_t>& offender) {
  if (got && !IsHexDigit(character)) offender = character;
  return got && IsHexDigit(character);
}

// One data byte: two hex digits, after any spaces and line ends.
bool ReadDataByte(platform::TextReader& file, std::uint8_t& byte,
                  std::optional<std::uint8_t>& offender) {
  std::uint8_t character = 0;
  bool got = file.ReadChar(character);
  while (got && IsDataSeparator(character)) got = file.ReadChar(character);
  if (!TakeDigit(got, character, offender)) return false;
  const std::uint8_t high = HexValue(character);
  got = file.ReadChar(character);
  if (!TakeDigit(got, character, offender)) return false;
  byte = static_cast<std::uint8_t>(high << 4 | HexValue(character));
  return true;
}

platform::FileStatus WriteHeaderLine(platform::TextWriter& file, const FlexRecord& record,
                                     FlexLayout layout) {
  const auto area = static_cast<std::uint32_t>(record.Area());
  const std::uint32_t address = area * 256 + record.ElementId();
  std::string line = "#";
  line +=
      (layout == FlexLayout::kUndo && area == 0) ? util::HexByte(address) : util::HexWord(address);
  line += ':';
  line += util::HexByte(record.record);
  line += '/';
  line += util::HexByte(record.element.Length());
  return file.WriteLine(line);
}

}  // namespace

FlexRecord FlexRecord::Of(std::uint8_t id, radio::ElementArea area, std::uint8_t record,
                          const radio::EepromElement& element) {
  FlexRecord result;
  result.address = static_cast<std::uint16_t>((static_cast<unsigned>(area) & 0x0F) << 8 | id);
  result.record = record;
  result.element = element;
  return result;
}

FlexResult ReadFlexRecord(platform::TextReader& file, FlexPushback& pushback, FlexRecord& record) {
  std::string line;
  if (!NextHeaderLine(file, pushback, line)) return FlexResult::kEndOfFile;

  Header header;
  if (!ParseHeader(line, header)) return FlexResult::kFormatError;
  const auto length = static_cast<std::uint16_t>(header.length);
  // An element holds at most 255 bytes; a longer record is refused before any
  // of its data is read, and its data lines are passed over as other lines.
  if (length == 0 || length > kMaxDataLength || file.AtEnd()) return FlexResult::kFormatError;

  record.address = static_cast<std::uint16_t>(header.address);
  record.record = static_cast<std::uint8_t>(header.record);
  record.element.bytes[0] = static_cast<std::uint8_t>(length);
  std::optional<std::uint8_t> offender;
  for (std::size_t count = 0; count < length; ++count) {
    if (file.AtEnd() || !ReadDataByte(file, record.element.bytes[count + 1], offender)) {
      // The "#" of a header that follows a record with too few bytes.
      if (offender == '#') pushback.character = '#';
      return FlexResult::kFormatError;
    }
  }
  return FlexResult::kRecord;
}

platform::FileStatus WriteFlexHeader(platform::TextWriter& file, std::string_view description) {
  std::string info = "$";
  info += description.substr(0, kFlexInfoLineMax);
  (void)file.WriteLine(info);
  for (std::string_view notice : kNotice) (void)file.WriteLine(notice);
  (void)file.WriteLine("");
  for (std::string_view comment : kFormatComment) (void)file.WriteLine(comment);
  // The writer keeps its first error and gives it back with every later write.
  return file.WriteLine("");
}

platform::FileStatus WriteUndoHeader(platform::TextWriter& file, std::string_view flexed_path) {
  std::string line = "$ Undo file for ";
  line += flexed_path;
  line += "...";
  return file.WriteLine(line);
}

platform::FileStatus WriteFlexRecord(platform::TextWriter& file, const FlexRecord& record,
                                     FlexLayout layout) {
  (void)WriteHeaderLine(file, record, layout);
  const auto data = record.element.Data();
  std::string text;
  text.reserve(data.size() * 3 + data.size() / kBytesPerDataLine * 2 + 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    text += util::HexByte(data[i]);
    text += ' ';
    if ((i + 1) % kBytesPerDataLine == 0) text += kLineEnd;
  }
  const bool line_open = data.size() % kBytesPerDataLine != 0;
  if (layout == FlexLayout::kRangeSave || (layout == FlexLayout::kUndo && line_open)) {
    text += kLineEnd;
  }
  return file.Write(text);
}

}  // namespace flex
