#pragma once
// Saving EEPROM contents into a Flex-file of the data directory, from the
// EEPROM editor: the one element it shows (as shown, changes not yet written
// included), or every record of a range of element IDs read from the radio.
// Both end the same way: a file that exists is replaced or added to as the
// observer answers, a new file gets the info line the observer gives, and
// the closing line says what went into the file.

#include <cstdint>
#include <string>
#include <string_view>

#include "link/box_session.h"
#include "link/run_observer.h"
#include "radio/eeprom_element.h"

namespace flex {

// A name that stays inside the data directory as a file of its own: no "/"
// or "\", and not "." or "..". Any other name is refused with the message of
// a file that cannot be created, and nothing is written.
bool SafeFileName(std::string_view name);

// Whether a save created or replaced a file (so that the browser is to scan
// the directory again), or only added to one or wrote nothing.
enum class SaveOutcome : bool { kNoNewFile = false, kNewFile = true };

// How the records go into the file.
enum class SaveMode : std::uint8_t { kNewFile, kAppend, kCancelled };

// What a save reports. Outcome's text is the closing line, or why the file
// could not be created or written (each begins with a blank); Line carries
// the range's "Loc.ID" lines, after an empty one.
class SaveObserver : public boxlink::RunObserver {
 public:
  // The file exists: replaced (kNewFile), added to (kAppend) or left alone
  // (kCancelled, and the save ends there without an outcome).
  virtual SaveMode AskReplaceOrAdd(std::string_view /*file_name*/) { return SaveMode::kCancelled; }
  // The file and the way it is written are settled: the records follow.
  virtual void Writing() {}
  // A new file was created: its info line.
  virtual std::string AskInfoLine() { return {}; }
};

struct SaveOptions {
  // The data directory, with its closing separator.
  std::string directory;
  // The file's name without ".FLX", as typed (upper case).
  std::string name;
};

enum class SaveResult : std::uint8_t {
  kCancelled,  // the technician left a file that exists alone
  kNoNewFile,  // added to a file, or nothing written (the outcome says why)
  kNewFile,    // a file created or replaced
};

// Each data byte XOR 0xFF in the file.
enum class Inverted : bool { kNo = false, kYes = true };

// The element in the single-element layout.
struct ElementToSave {
  radio::EepromElement element;
  radio::ElementArea area = radio::ElementArea::kRadioMap1;
  std::uint8_t id = 0;
  std::uint8_t record = 1;
  Inverted inverted = Inverted::kNo;
};
SaveResult SaveElementToFile(const ElementToSave& saved, const SaveOptions& options,
                             SaveObserver& observer);

// Records 1, 2, ... of each ID from start_id to end_id (none when start_id is
// greater), each ID up to its first record that cannot be read, in the
// range-save layout.
struct RangeToSave {
  std::uint8_t start_id = 0;
  std::uint8_t end_id = 0;
  radio::ElementArea area = radio::ElementArea::kRadioMap1;
};
SaveResult SaveRangeToFile(boxlink::BoxSession& session, const RangeToSave& range,
                           const SaveOptions& options, SaveObserver& observer);

}  // namespace flex
