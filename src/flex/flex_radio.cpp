#include "flex/flex_radio.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "flex/flex_file.h"
#include "link/error_text.h"
#include "link/frame.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "radio/radio_access.h"
#include "radio/write_journal.h"
#include "ui/colours.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/upper_case.h"

namespace flex {

namespace {

using namespace ui::colours;

constexpr int kBoxLeft = 2, kBoxTop = 7, kBoxRight = 78, kBoxBottom = 21;
constexpr std::string_view kTitle = "Writing flex-file to EEPROM";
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

// Each bad record is one format error; each failed write one box error. An
// element is never written without its undo record once one was asked for:
// an undo record that cannot be written, old contents that cannot be read
// and an undo file that cannot be created all halt the run before the
// element is written.
struct RunCounts {
  std::uint16_t format_errors = 0;
  std::uint16_t box_errors = 0;
  std::uint16_t written = 0;
  bool undo_failed = false;
  bool undo_unread = false;
  bool undo_not_created = false;
  bool stopped = false;  // from outside, between two elements

  bool UndoHalted() const { return undo_failed || undo_unread || undo_not_created; }
  bool Halted() const {
    return format_errors > kMaxFormatErrors || box_errors > kMaxBoxErrors || UndoHalted() ||
           stopped;
  }
  bool AnyError() const { return format_errors + box_errors > 0 || UndoHalted() || stopped; }
};

constexpr std::string_view kNotWrittenWithoutUndo =
    "Not written without its undo record (Operation halted)";

// undo.flx, written through record by record: each record is out of the
// program (in the system's hands) before the element it keeps is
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

// Tells the caller of each record, counting the records' places.
struct Outcomes {
  const std::function<void(const RecordOutcome&)>& on_record;
  int place = 0;

  void Tell(RecordOutcome::Kind kind, const FlexRecord* record, std::string reason = {}) const {
    if (!on_record) return;
    RecordOutcome outcome;
    outcome.kind = kind;
    outcome.place = place;
    if (record != nullptr) {
      outcome.address = record->address;
      outcome.record = record->record;
    }
    outcome.reason = std::move(reason);
    on_record(outcome);
  }
};

void PressAnyKey() { ui::PressAnyKey(ui::StandardIdle); }

std::string RightAligned(unsigned value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// One record: its old contents into the undo file, then the write.
void FlexRecordIntoRadio(const FlexRecord& record, bool show, UndoFile& undo, RunCounts& counts,
                         const Outcomes& outcomes) {
  using Kind = RecordOutcome::Kind;
  // Nothing of a record that no request can carry goes to the box.
  if (!FitsOneWriteRequest(record)) {
    ++counts.format_errors;
    outcomes.Tell(Kind::kFormatError, &record, "too long for one write request");
    return;
  }
  const std::uint8_t id = record.ElementId();
  const radio::ElementArea area = record.Area();
  if (MakeUndo()) {
    radio::EepromElement old_contents;
    if (!radio::ReadElementConfirmed(id, area, record.record, old_contents)) {
      ui::WriteLine("Can't read undo element " + std::to_string(record.address) + " rec. " +
                    std::to_string(record.record));
      ui::WriteLine(kNotWrittenWithoutUndo);
      counts.undo_unread = true;
      outcomes.Tell(Kind::kUndoUnread, &record, boxlink::ErrorText());
      return;
    }
    if (const platform::FileStatus kept =
            undo.Append(FlexRecord::Of(id, area, record.record, old_contents));
        !kept.Ok()) {
      // The technician asked to be able to go back: the element is not
      // overwritten without its old contents on disk.
      if (ui::CursorColumn() > 1) ui::WriteLine();
      const std::string reason = std::strerror(kept.Error().error_number);
      ui::WriteLine("Can't write undo file: " + reason);
      counts.undo_failed = true;
      outcomes.Tell(Kind::kUndoNotWritten, &record, reason);
      return;
    }
  }

  radio::EepromElement element = record.element;
  if (radio::WriteElement(id, area, record.record, element)) {
    ++counts.written;
    outcomes.Tell(Kind::kWritten, &record);
    return;
  }
  ++counts.box_errors;
  outcomes.Tell(Kind::kBoxError, &record, boxlink::ErrorText());
  if (!show) return;
  // The first failure ends the "Flexing radio..." line.
  if (counts.box_errors == 1) ui::WriteLine();
  ui::WriteLine("Loc. " + RightAligned(record.address, 3) + " Failed: " + boxlink::ErrorText());
}

std::string CountLine(unsigned count, std::string_view one, std::string_view many, unsigned limit) {
  std::string line = std::to_string(count);
  line += count == 1 ? one : many;
  if (count > limit) line += " (Operation halted)";
  return line;
}

void ShowDetails(const RunCounts& counts) {
  ui::SetForeground(kBlack);
  ui::WriteLine();
  if (counts.format_errors > 0) {
    ui::WriteLine(CountLine(counts.format_errors, " error in flex-file", " errors in flex-file",
                            kMaxFormatErrors));
  }
  if (counts.box_errors > 0) {
    ui::WriteLine(CountLine(counts.box_errors, " error from VEXO-box", " errors from VEXO-box",
                            kMaxBoxErrors));
  }
  if (counts.undo_not_created) ui::WriteLine("Undo-file could not be created (Operation halted)");
  if (counts.undo_unread) ui::WriteLine("Undo element could not be read (Operation halted)");
  if (counts.undo_failed) ui::WriteLine("Undo-file could not be written (Operation halted)");
  ui::WriteLine(std::to_string(counts.written) + " Records written succesfully to radio");
  PressAnyKey();
}

void ShowSummary(const RunCounts& counts) {
  ui::SetForeground(kRed);
  if (!counts.AnyError() && counts.written > 0) {
    ui::WriteLine("Operation compleeted succesfully !");
    ui::SetForeground(kBlack);
    ui::WriteLine(" (" + std::to_string(counts.written) + " Records written to radio)");
    ui::SetForeground(kRed);
    ui::Write(ui::kPressAnyKey);
  } else if (!counts.AnyError()) {
    ui::WriteLine("No data in Flex-file !");
    ui::Write(ui::kPressAnyKey);
  } else {
    ui::WriteLine("Operation failed !");
    ui::Write("Press any key to continue, or F1 for more info...");
    ui::SetForeground(kBlack);
  }
  const ui::WholeKey key = ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
  if (key.extended && key.scan == platform::scan::kF1 && counts.AnyError()) ShowDetails(counts);
}

}  // namespace

bool& MakeUndo() {
  static bool make_undo = false;
  return make_undo;
}

bool FlexRadio(std::string_view path, Display display) { return FlexRadio(path, display, {}); }

bool FlexRadio(std::string_view path, Display display, const FlexOptions& options) {
  FlexReport unasked;
  FlexReport& report = options.report != nullptr ? *options.report : unasked;
  report = FlexReport{};
  const bool show = display == Display::kOn;
  // Without the display the caller's window is the run's: the undo notices
  // written into it stay there.
  std::optional<ui::ScreenLevel> level;
  if (show) level.emplace();
  std::optional<util::CursorScope> cursor;
  if (show) {
    ui::ShowKeyBar(ui::key_bars::Empty(), "");
    cursor.emplace(util::CursorUnderline);
    ui::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, ui::kWorkBox, kTitle);
    ui::SetForeground(ui::kWorkTextColour);
  }

  const bool radio_was_off = !radio::RadioIsOn();
  if (!radio::EnsureRadioOn(show ? radio::ShowProgress::kYes : radio::ShowProgress::kNo)) {
    report.reason = boxlink::ErrorText();
    if (show) {
      ui::WriteLine(boxlink::ErrorText());
      PressAnyKey();
    }
    return false;
  }
  if (radio_was_off) platform::DelayMilliseconds(kStartUpMs);

  platform::TextReader flex_file;
  if (const platform::FileStatus opened = flex_file.Open(path); !opened.Ok()) {
    report.stage = FlexReport::Stage::kFileNotOpened;
    report.reason = std::strerror(opened.Error().error_number);
    if (show) {
      ui::WriteLine("Cant open file " + std::string(path) + "!");
      PressAnyKey();
    }
    return false;
  }

  // An undo file is never flexed into a new one of itself, whatever name or
  // link leads to it.
  std::string upper_path(path);
  util::UpperCaseStr(upper_path);
  if (upper_path.find("UNDO.FLX") != std::string::npos ||
      platform::SameFile(path, options.undo_path)) {
    if (MakeUndo()) report.undo = FlexReport::Undo::kUndoFlexed;
    MakeUndo() = false;
  }
  UndoFile undo(options.undo_path);
  RunCounts counts;
  if (MakeUndo()) {
    ui::WriteLine("Undo-file will be created...");
    report.undo = FlexReport::Undo::kMade;
    if (!undo.Create(path)) {
      // The technician asked for a way back: nothing is written without it.
      ui::WriteLine("Can't create undo file");
      ui::WriteLine("Nothing is written without it (Operation halted)");
      report.undo = FlexReport::Undo::kNotCreated;
      counts.undo_not_created = true;
    }
  }
  if (show && !counts.undo_not_created) {
    ui::WriteLine();
    ui::Write("Flexing radio...");
  }

  report.stage = FlexReport::Stage::kFlexed;
  const radio::JournalFlexFile journalled(path);
  Outcomes outcomes{options.on_record};
  FlexPushback pushback;
  bool file_ended = false;
  while (!counts.Halted() && !file_ended) {
    FlexRecord record;
    const FlexResult result = ReadFlexRecord(flex_file, pushback, record);
    if (result != FlexResult::kEndOfFile) ++outcomes.place;
    switch (result) {
      case FlexResult::kEndOfFile: file_ended = true; break;
      case FlexResult::kFormatError:
        ++counts.format_errors;
        outcomes.Tell(RecordOutcome::Kind::kFormatError, nullptr, "format error");
        break;
      case FlexResult::kRecord: FlexRecordIntoRadio(record, show, undo, counts, outcomes); break;
    }
    // Between two elements: the one place where a run may be stopped from
    // outside, so that no element is left half written or without its
    // undo record.
    if (!file_ended && options.stop_requested && options.stop_requested()) counts.stopped = true;
  }
  // A file that could not be read to its end was not flexed completely:
  // the rest counts as one bad record rather than passing for success.
  if (file_ended && !flex_file.ReadStatus().Ok()) {
    ++counts.format_errors;
    ++outcomes.place;
    outcomes.Tell(RecordOutcome::Kind::kFormatError, nullptr,
                  std::strerror(flex_file.ReadStatus().Error().error_number));
  }
  static_cast<void>(flex_file.Close());
  report.format_errors = counts.format_errors;
  report.box_errors = counts.box_errors;
  report.written = counts.written;
  report.undo_failed = counts.undo_failed;
  report.undo_unread = counts.undo_unread;
  report.stopped = counts.stopped;
  report.halted = counts.Halted();

  if (show) ShowSummary(counts);
  return !counts.AnyError() && counts.written > 0;
}

}  // namespace flex
