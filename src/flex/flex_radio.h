#pragma once
// Flexing: every record of a Flex-file written into the radio's EEPROM, one
// element at a time, each verified by read-back. With make_undo the old
// contents of every element go to the undo file before the element is
// overwritten, so that flexing the undo file puts the radio back.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/box_session.h"
#include "link/run_observer.h"

namespace flex {

// The run's limits: it halts at the 6th format error or the 11th box error.
inline constexpr int kMaxFormatErrors = 5;
inline constexpr int kMaxBoxErrors = 10;

// The name of the undo file, in the current directory.
inline constexpr std::string_view kUndoFileName = "undo.flx";

// What became of one record of a run.
struct RecordOutcome {
  enum class Kind : std::uint8_t {
    kWritten,         // written and verified
    kFormatError,     // a bad record of the file (or too long to send): nothing sent
    kBoxError,        // the write failed: reason holds the session's error text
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

// How a run ended.
struct FlexReport {
  enum class Stage : std::uint8_t {
    kRadioNotOn,     // nothing read or written; reason holds the session's error text
    kFileNotOpened,  // reason holds the system's reason
    kFlexed,         // the counts tell the rest
  };
  Stage stage = Stage::kRadioNotOn;
  std::string reason;
  enum class Undo : std::uint8_t {
    kNotAsked,    // make_undo was off
    kMade,        // the undo file was created for this run
    kUndoFlexed,  // the Flex-file is an undo file: none is made of it, and the
                  // program's choice to make one is to be turned off
    kNotCreated,  // the undo file could not be created: nothing was written
  };
  Undo undo = Undo::kNotAsked;
  std::uint16_t format_errors = 0;
  std::uint16_t box_errors = 0;
  std::uint16_t written = 0;
  bool undo_failed = false;  // an undo record could not be kept
  bool undo_unread = false;  // old contents could not be read for the undo file
  bool stopped = false;      // stop_requested said so between two elements
  bool halted = false;       // a limit was passed, the undo file failed, or stopped

  // Anything that makes the run a failure once it got to the file.
  bool AnyError() const;
  // At least one record written, and no error of any kind.
  bool Succeeded() const;
};

struct FlexOptions {
  // Keep the old contents of every element in the undo file (Ctrl+Enter).
  bool make_undo = false;
  // Where the undo file goes; the guard against flexing the undo file into
  // itself compares with that file.
  std::string undo_path = std::string(kUndoFileName);
  // Asked after each element (written, failed or skipped) before the next
  // record is read; true ends the run there as a failure.
  std::function<bool()> stop_requested;
};

// What a run reports besides its report. Text is "Turning on the radio..."
// while the radio is switched on; Line and LineApart carry the undo file's
// notices, which every screen of a flexing shows where it stands.
class FlexObserver : public boxlink::RunObserver {
 public:
  // A line of its own: a line being written is ended first.
  virtual void LineApart(std::string_view text) { Line(text); }
  // The radio is on, the file open and the undo file ready: records follow.
  virtual void RecordsBegin() {}
  // Each record as it is done.
  virtual void Record(const RecordOutcome& /*outcome*/) {}
};

// Flexes the radio behind the session from the Flex-file at path. Each
// undo record is out of the program before its element is written, so a
// run that halts or is killed leaves the undo file holding the old contents
// of every element it changed. With make_undo no element is written without
// its undo record: an undo file that cannot be created halts the run before
// the first write; old contents that cannot be read (twice, alike) and an
// undo record that cannot be written (a full disk; the record is taken back
// whole) halt it before that element. A record too long for one write
// request (252 data bytes and more; 254 for element 12) is a format error,
// and nothing of it is sent. A radio that had to be switched on gets a
// second before the first write.
FlexReport FlexRadio(boxlink::BoxSession& session, std::string_view path,
                     const FlexOptions& options, FlexObserver& observer);

}  // namespace flex
