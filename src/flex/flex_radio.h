#pragma once
// Flexing: every record of a Flex-file written into the radio's EEPROM, one
// element at a time, each verified by read-back. With MakeUndo the old
// contents of every element go to undo.flx (current directory) before the
// element is overwritten, so that flexing undo.flx puts the radio back.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace flex {

// Program-wide: write the undo file while flexing. The file browser sets it before
// each run (Enter off, Ctrl+Enter on); FlexRadio turns it off when the file
// is itself an undo file, and it stays off until it is set again.
bool& MakeUndo();

// The run's limits: it halts at the 6th format error or the 11th box error.
inline constexpr int kMaxFormatErrors = 5;
inline constexpr int kMaxBoxErrors = 10;

// The name of the undo file, in the current directory.
inline constexpr std::string_view kUndoFileName = "undo.flx";

enum class Display : bool {
  kOff = false,  // work silently inside the caller's window (the lock)
  kOn = true,    // own box, messages, summary and F1 details
};

// Flexes the radio from the Flex-file at path. True when at least one record
// was written and there was no format error and no box error. Every way out
// pops the window it pushed. Each undo record is out of the program before
// its element is written, so a run that halts or is killed leaves undo.flx
// holding the old contents of every element it changed. With MakeUndo on no
// element is written without its undo record: an undo file that cannot be
// created halts the run before the first write; old contents that cannot be
// read (twice, alike) and an undo record that cannot be written (a full
// disk; the record is taken back whole) halt it before that element. A record too long for one
// write request (252 data bytes and more; 254 for element 12) is a format error, and nothing of it
// is sent.
bool FlexRadio(std::string_view path, Display display);

// What became of one record of a run, for a caller that reports the records
// its own way (the vexo command).
struct RecordOutcome {
  enum class Kind : std::uint8_t {
    kWritten,         // written and verified
    kFormatError,     // a bad record of the file (or too long to send): nothing sent
    kBoxError,        // the write failed: reason holds ErrorText
    kUndoUnread,      // its old contents could not be read: the run halts unwritten
    kUndoNotWritten,  // its undo record could not be kept: the run halts unwritten
  };
  Kind kind = Kind::kWritten;
  // The record's place in the file, from 1, bad records counted.
  int place = 0;
  // From its header (area code x 256 + element ID); 0 for a bad record.
  std::uint16_t address = 0;
  std::uint8_t record = 0;
  std::string reason;
};

// How a run ended, for the same caller.
struct FlexReport {
  enum class Stage : std::uint8_t {
    kRadioNotOn,     // nothing read or written; reason holds ErrorText
    kFileNotOpened,  // reason holds the system's reason
    kFlexed,         // the counts tell the rest
  };
  Stage stage = Stage::kRadioNotOn;
  std::string reason;
  enum class Undo : std::uint8_t {
    kNotAsked,    // MakeUndo was off
    kMade,        // the undo file was created for this run
    kUndoFlexed,  // the Flex-file is an undo file: none is made of it
    kNotCreated,  // the undo file could not be created
  };
  Undo undo = Undo::kNotAsked;
  std::uint16_t format_errors = 0;
  std::uint16_t box_errors = 0;
  std::uint16_t written = 0;
  bool undo_failed = false;  // an undo record could not be kept
  bool undo_unread = false;  // old contents could not be read for the undo file
  bool stopped = false;      // stop_requested said so between two elements
  bool halted = false;       // a limit was passed, the undo file failed, or stopped
};

struct FlexOptions {
  // Where the undo file goes while MakeUndo is on.
  std::string_view undo_path = kUndoFileName;
  // Told of every record as it is done.
  std::function<void(const RecordOutcome&)> on_record;
  // Filled at the end when given.
  FlexReport* report = nullptr;
  // Asked after each element (written, failed or skipped) before the next
  // record is read; true ends the run there as a failure.
  std::function<bool()> stop_requested;
};

// FlexRadio with the undo file at options.undo_path (the guard against
// flexing the undo file into itself compares with that file), telling the
// caller of every record and of the end.
bool FlexRadio(std::string_view path, Display display, const FlexOptions& options);

}  // namespace flex
