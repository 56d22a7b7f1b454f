#pragma once
// Saving EEPROM contents into a Flex-file of the data directory, from the
// EEPROM editor: the one element it shows (as shown, changes not yet written
// included), or every record of a range of element IDs read from the radio.
// Both go through one dialog: the file name, replace or add to a file that
// exists, and the info line of a new file.

#include <cstdint>
#include <string>
#include <string_view>

#include "radio/eeprom_element.h"

namespace flex {

// The name typed last in either dialog (at most 8 characters, upper case),
// offered again by the next one; empty at program start.
std::string& LastFileName();

// A name that stays inside the data directory as a file of its own: no "/"
// or "\", and not "." or "..". Any other name is refused with the message of
// a file that cannot be created, and nothing is written.
bool SafeFileName(std::string_view name);

// Whether a save created or replaced a file (so that the browser is to scan
// the directory again), or only added to one or wrote nothing.
enum class SaveOutcome : bool { kNoNewFile = false, kNewFile = true };

// Each data byte XOR 0xFF in the file.
enum class Inverted : bool { kNo = false, kYes = true };

// The element in the single-element layout. An element of length 0 returns
// at once without a window.
SaveOutcome SaveElementToFile(const radio::EepromElement& element, radio::ElementArea area,
                              std::uint8_t id, std::uint8_t record, Inverted inverted);

// Records 1, 2, ... of each ID from start_id to end_id (none when start_id is
// greater), each ID up to its first record that cannot be read, in the
// range-save layout.
SaveOutcome SaveRangeToFile(std::uint8_t start_id, std::uint8_t end_id, radio::ElementArea area);

}  // namespace flex
