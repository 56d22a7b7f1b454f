#pragma once
// The Flex-file: a text file of EEPROM element records (.FLX, the undo file
// undo.flx and the lock file LOCKTK.FIX). The reader is tolerant: it looks
// only for record header lines "#ADDR[:REC]/LEN" (hexadecimal) and the data
// bytes that follow them, and passes over everything else. The writers always
// produce one fixed layout, every line ended with CR LF.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/dos_files.h"
#include "radio/eeprom_element.h"

namespace flex {

// One element record as held in a Flex-file.
struct FlexRecord {
  // The number of the header as read: bits 0-7 element ID, bits 8-11 area
  // code, bits 12-15 select nothing. The flexing messages show it as it is.
  std::uint16_t address = 0;
  std::uint8_t record = 1;
  // Length and data. The reader gives lengths 1 to 255; the writers take 0
  // to 255.
  radio::EepromElement element;

  std::uint8_t ElementId() const { return static_cast<std::uint8_t>(address & 0xFF); }
  // Bits 8-11 as they stand; codes above 2 go to the box unchanged.
  radio::ElementArea Area() const { return static_cast<radio::ElementArea>((address >> 8) & 0x0F); }

  // A record whose address is area code x 256 + element ID.
  static FlexRecord Of(std::uint8_t id, radio::ElementArea area, std::uint8_t record,
                       const radio::EepromElement& element);
  friend bool operator==(const FlexRecord&, const FlexRecord&) = default;
};

// The reader's pushback slot of one character: a "#" that cut a record's
// data short is kept here, so that the header line it begins is still found
// by the next call. Owned by the caller, one per open file, empty when the
// file is opened.
struct FlexPushback {
  std::optional<char> character;
};

enum class FlexResult {
  kRecord,       // `record` holds the next record
  kFormatError,  // one bad record, passed over; the next call goes on after it
  kEndOfFile,    // no record left (also after a read error); not an error
};

// Reads the next record of the file. Each bad record yields exactly one
// format error, whatever is wrong with it; a header whose length is above
// 255 is one of them, and its data are passed over unread. `record` is
// meaningful only with kRecord.
FlexResult ReadFlexRecord(platform::TextReader& file, FlexPushback& pushback, FlexRecord& record);

// The longest description of a new file (its info line, after the "$").
inline constexpr std::size_t kFlexInfoLineMax = 70;

// Lines 1 to 8 of a new file: the info line "$" + description (cut to 70
// characters), the notice, the format comments and the empty lines around
// them.
platform::FileStatus WriteFlexHeader(platform::TextWriter& file, std::string_view description);

// The first line of undo.flx, naming the Flex-file being flexed; the undo
// file has no notice and no format comments.
platform::FileStatus WriteUndoHeader(platform::TextWriter& file, std::string_view flexed_path);

// The three writers of records differ only in the address width and in what
// follows the last data byte.
enum class FlexLayout {
  // Four address digits; nothing after the last byte unless it ended a line
  // of 16, so the file may end without a line end.
  kSingleElement,
  // Four address digits; one CR LF after the data in every case, which
  // leaves an empty line after a length that is a multiple of 16.
  kRangeSave,
  // Two address digits in Map 1, else four; the data's last line ended once.
  kUndo,
};

// Writes one record: "#", the address (area code x 256 + element ID), ":",
// the record number, "/", the length, CR LF, then the data bytes, each as two
// upper-case hex digits and a space, with CR LF after every 16th byte.
platform::FileStatus WriteFlexRecord(platform::TextWriter& file, const FlexRecord& record,
                                     FlexLayout layout);

}  // namespace flex
