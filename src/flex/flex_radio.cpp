#include "flex/flex_radio.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "flex/flex_file.h"
#include "link/frame.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "radio/radio_access.h"
#include "radio/write_journal.h"
#include "util/upper_case.h"

namespace flex {

namespace {

using Kind = RecordOutcome::Kind;

// A radio that had to be switched on needs this long before it takes writes.
constexpr int kStartUpMs = 1000;

// A write request carries the element's address before its data (the
// short form of element 12 only its ID), and a frame holds 255 content
// bytes: longer data cannot be written in one request.
constexpr std::size_t kWriteRequestHeader = 4;
constexpr std::size_t kShortFormHeader = 2;
constexpr std::uint8_t kShortFormElement = 12;

bool FitsOneWriteRequest(const FlexRecord& record) {
  const std::size_t header =
      record.ElementId() == kShortFormElement ? kShortFormHeader : kWriteRequestHeader;
  return header + record.element.Length() <= boxlink::kMaxContent;
}

constexpr std::string_view kNotWrittenWithoutUndo =
    "Not written without its undo record (Operation halted)";

// The undo file, written through record by record: each record is out of
// the program (in the system's hands) before the element it keeps is
// overwritten, so that a run that halts, crashes or is killed leaves an undo
// file holding every element it changed, and whole records only.
class UndoFile {
 public:
  explicit UndoFile(std::string_view path) : path_(path) {}
  bool Create(std::string_view flexed_path) {
    platform::TextWriter file;
    if (!file.Create(path_, platform::FileKind::kOwn).Ok()) return false;
    const bool written = WriteUndoHeader(file, flexed_path).Ok();
    return file.Close().Ok() && written;
  }
  // A record that cannot all go out (a full disk) is taken back whole.
  platform::FileStatus Append(const FlexRecord& record) {
    platform::TextWriter file;
    if (auto opened = file.Append(path_, platform::FileKind::kOwn); !opened.Ok()) return opened;
    static_cast<void>(WriteFlexRecord(file, record, FlexLayout::kUndo));
    platform::FileStatus written = file.Commit();
    const platform::FileStatus closed = file.Close();
    return written.Ok() ? closed : written;
  }

 private:
  std::string_view path_;
};

// An undo file is never flexed into a new one of itself, whatever name or
// link leads to it.
bool IsUndoFile(std::string_view path, std::string_view undo_path) {
  std::string upper_path(path);
  util::UpperCaseStr(upper_path);
  return upper_path.find("UNDO.FLX") != std::string::npos || platform::SameFile(path, undo_path);
}

// One run: the records of the open file into the radio, counted in the
// report. Each bad record is one format error; each failed write one box
// error.
class Run {
 public:
  Run(boxlink::BoxSession& session, const FlexOptions& options, FlexObserver& observer,
      FlexReport& report)
      : session_(session),
        options_(options),
        observer_(observer),
        report_(report),
        undo_(options.undo_path) {}

  // The undo file, as the technician asked and the file allows.
  void PrepareUndo(std::string_view path) {
    make_undo_ = options_.make_undo && !IsUndoFile(path, options_.undo_path);
    if (options_.make_undo && !make_undo_) report_.undo = FlexReport::Undo::kUndoFlexed;
    if (!make_undo_) return;
    observer_.Line("Undo-file will be created...");
    report_.undo = FlexReport::Undo::kMade;
    if (undo_.Create(path)) return;
    // The technician asked for a way back: nothing is written without it.
    observer_.Line("Can't create undo file");
    observer_.Line("Nothing is written without it (Operation halted)");
    report_.undo = FlexReport::Undo::kNotCreated;
  }

  void FlexRecords(platform::TextReader& flex_file) {
    if (!Halted()) observer_.RecordsBegin();
    FlexPushback pushback;
    bool file_ended = false;
    while (!Halted() && !file_ended) {
      FlexRecord record;
      const FlexResult result = ReadFlexRecord(flex_file, pushback, record);
      file_ended = result == FlexResult::kEndOfFile;
      if (result == FlexResult::kFormatError) FormatError(nullptr, "format error");
      if (result == FlexResult::kRecord) FlexRecordIntoRadio(record);
      // Between two elements: the one place where a run may be stopped from
      // outside, so that no element is left half written or without its
      // undo record.
      if (!file_ended && options_.stop_requested && options_.stop_requested()) {
        report_.stopped = true;
      }
    }
    // A file that could not be read to its end was not flexed completely:
    // the rest counts as one bad record rather than passing for success.
    if (file_ended && !flex_file.ReadStatus().Ok()) {
      FormatError(nullptr, std::strerror(flex_file.ReadStatus().Error().error_number));
    }
    report_.halted = Halted();
  }

 private:
  bool Halted() const {
    return report_.format_errors > kMaxFormatErrors || report_.box_errors > kMaxBoxErrors ||
           report_.undo_failed || report_.undo_unread ||
           report_.undo == FlexReport::Undo::kNotCreated || report_.stopped;
  }

  void Tell(Kind kind, const FlexRecord* record, std::string reason = {}) {
    RecordOutcome outcome;
    outcome.kind = kind;
    outcome.place = place_;
    if (record != nullptr) {
      outcome.address = record->address;
      outcome.record = record->record;
    }
    outcome.reason = std::move(reason);
    observer_.Record(outcome);
  }

  void FormatError(const FlexRecord* record, std::string reason) {
    ++place_;
    ++report_.format_errors;
    Tell(Kind::kFormatError, record, std::move(reason));
  }

  // One record: its old contents into the undo file, then the write.
  void FlexRecordIntoRadio(const FlexRecord& record) {
    // Nothing of a record that no request can carry goes to the box.
    if (!FitsOneWriteRequest(record)) {
      FormatError(&record, "too long for one write request");
      return;
    }
    ++place_;
    if (make_undo_ && !KeepOldContents(record)) return;
    radio::EepromElement element = record.element;
    if (radio::WriteElement(session_, record.ElementId(), record.Area(), record.record, element)) {
      ++report_.written;
      Tell(Kind::kWritten, &record);
      return;
    }
    ++report_.box_errors;
    Tell(Kind::kBoxError, &record, session_.error_text);
  }

  // False, with the run halted, when the element is not to be written.
  bool KeepOldContents(const FlexRecord& record) {
    const std::uint8_t id = record.ElementId();
    const radio::ElementArea area = record.Area();
    radio::EepromElement old_contents;
    if (!radio::ReadElementConfirmed(session_, id, area, record.record, old_contents)) {
      observer_.Line("Can't read undo element " + std::to_string(record.address) + " rec. " +
                     std::to_string(record.record));
      observer_.Line(kNotWrittenWithoutUndo);
      report_.undo_unread = true;
      Tell(Kind::kUndoUnread, &record, session_.error_text);
      return false;
    }
    const platform::FileStatus kept =
        undo_.Append(FlexRecord::Of(id, area, record.record, old_contents));
    if (kept.Ok()) return true;
    // The technician asked to be able to go back: the element is not
    // overwritten without its old contents on disk.
    const std::string reason = std::strerror(kept.Error().error_number);
    observer_.LineApart("Can't write undo file: " + reason);
    report_.undo_failed = true;
    Tell(Kind::kUndoNotWritten, &record, reason);
    return false;
  }

  boxlink::BoxSession& session_;
  const FlexOptions& options_;
  FlexObserver& observer_;
  FlexReport& report_;
  UndoFile undo_;
  bool make_undo_ = false;
  int place_ = 0;
};

}  // namespace

bool FlexReport::AnyError() const {
  return format_errors + box_errors > 0 || undo_failed || undo_unread ||
         undo == Undo::kNotCreated || stopped;
}

bool FlexReport::Succeeded() const { return stage == Stage::kFlexed && !AnyError() && written > 0; }

FlexReport FlexRadio(boxlink::BoxSession& session, std::string_view path,
                     const FlexOptions& options, FlexObserver& observer) {
  FlexReport report;
  const bool radio_was_off = !radio::RadioIsOn(session);
  if (!radio::EnsureRadioOn(session, &observer)) {
    report.reason = session.error_text;
    return report;
  }
  if (radio_was_off) platform::DelayMilliseconds(kStartUpMs);

  platform::TextReader flex_file;
  if (const platform::FileStatus opened = flex_file.Open(path); !opened.Ok()) {
    report.stage = FlexReport::Stage::kFileNotOpened;
    report.reason = std::strerror(opened.Error().error_number);
    return report;
  }
  report.stage = FlexReport::Stage::kFlexed;
  Run run(session, options, observer, report);
  run.PrepareUndo(path);
  {
    const radio::JournalFlexFile journalled(session, path);
    run.FlexRecords(flex_file);
  }
  static_cast<void>(flex_file.Close());
  return report;
}

}  // namespace flex
