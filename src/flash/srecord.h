#pragma once
// The lines of a Flash-file as the box loads them: S-records ("S", a type
// digit, a byte count, an address, data bytes and the record's checksum, all
// hexadecimal text). Only what the load needs is looked at: whether a line is
// sent at all, and the data bytes it adds to the download's checksum. The
// address and the record's own checksum are never checked. Pure: no I/O.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace flash {

// The longest line the load takes; one more character stops it.
inline constexpr std::size_t kMaxRecordLine = 518;

// Sent to the box: a line that starts with "S" (upper case), whose characters
// 3 and 4 are a hexadecimal count n (either case), and that is 2n + 4
// characters long. Anything else is passed over without a word.
bool IsSendableRecord(std::string_view line);

// The data bytes of an S1, S2 or S3 record added up: from after the 2-, 3- or
// 4-byte address up to, not including, the record's own checksum byte. A
// pair that is not hexadecimal ends the line's sum; other types add nothing.
std::uint32_t RecordDataSum(std::string_view line);

// Cuts a Flash-file's bytes into lines, fed one byte at a time. CR or LF ends
// a line, so CR, LF and CR LF files give the same lines and blank lines give
// none; the end of the file ends a last line without a line end (End).
class RecordLineSplitter {
 public:
  enum class Step {
    kMore,      // the byte went into the line, or ended an empty one
    kLine,      // the byte ended the line in Line()
    kOverlong,  // the byte would be character 519: the load stops
  };
  // Inline: it sees every byte of a Flash-file.
  Step Feed(std::uint8_t byte) {
    if (ended_) {
      length_ = 0;
      ended_ = false;
    }
    if (byte == '\r' || byte == '\n') {
      if (length_ == 0) return Step::kMore;
      ended_ = true;
      return Step::kLine;
    }
    if (length_ == kMaxRecordLine) return Step::kOverlong;
    line_[length_++] = static_cast<char>(byte);
    return Step::kMore;
  }
  // The same for a run of bytes: takes them up to and including the first
  // that ends a line or would be character 519, and says what that one did
  // (kMore when the run ended first). How many it took.
  std::size_t Feed(std::span<const std::uint8_t> bytes, Step& step) {
    if (ended_) {
      length_ = 0;
      ended_ = false;
    }
    std::size_t text = 0;
    while (text < bytes.size() && bytes[text] != '\r' && bytes[text] != '\n') ++text;
    const std::size_t room = kMaxRecordLine - length_;
    if (text > room) {
      std::memcpy(line_.data() + length_, bytes.data(), room);
      length_ = kMaxRecordLine;
      step = Step::kOverlong;
      return room + 1;
    }
    std::memcpy(line_.data() + length_, bytes.data(), text);
    length_ += text;
    if (text == bytes.size() || length_ == 0) {
      step = Step::kMore;
      return std::min(text + 1, bytes.size());
    }
    ended_ = true;
    step = Step::kLine;
    return text + 1;
  }
  // At the end of the file: kLine when a last line had no line end.
  Step End() {
    if (ended_ || length_ == 0) return Step::kMore;
    ended_ = true;
    return Step::kLine;
  }
  // The line just ended; valid until the next Feed.
  std::string_view Line() const { return {line_.data(), length_}; }

 private:
  std::array<char, kMaxRecordLine> line_{};
  std::size_t length_ = 0;
  bool ended_ = false;  // line_ holds the line given last
};

// What keeps a file from loading into the box as meant, found before anything
// is sent. Lines that are no record are passed over as the load passes them.
struct FlashFileFault {
  enum class Kind : std::uint8_t {
    kNone,
    kOverlong,        // a line the load would stop at
    kNotHex,          // a record with a character that is no hexadecimal digit
    kRecordChecksum,  // a record whose own checksum byte does not match its bytes
    kNoEndRecord,     // no S7, S8 or S9 record
  };
  Kind kind = Kind::kNone;
  std::size_t line = 0;       // the file's line, from 1 (CR, LF or CR LF end one)
  std::uint8_t found = 0;     // kRecordChecksum: the record's checksum byte
  std::uint8_t expected = 0;  // and the one its count, address and data give
};

// Fed the file's bytes in order, in any chunking; keeps the first fault.
class FlashFileChecker {
 public:
  void Feed(std::span<const std::uint8_t> bytes);
  // After the last byte.
  FlashFileFault Finish();

 private:
  void CheckLine();
  RecordLineSplitter splitter_;
  FlashFileFault fault_;
  std::size_t line_ends_ = 0;
  bool after_cr_ = false;
  bool end_record_ = false;
};

}  // namespace flash
