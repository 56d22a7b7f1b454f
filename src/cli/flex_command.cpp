#include "cli/flex_command.h"

#include <algorithm>

#include "cli/output.h"
#include "flex/flex_file.h"
#include "platform/clock.h"
#include "platform/command_host.h"
#include "platform/dos_files.h"
#include "platform/host.h"
#include "radio/radio_access.h"
#include "radio/write_journal.h"

namespace cli {

namespace {

using Kind = flex::RecordOutcome::Kind;

// A radio that had to be switched on needs this long before it takes writes.
constexpr int kStartUpMs = 1000;

std::string Place(const flex::RecordOutcome& outcome) {
  return "record " + std::to_string(outcome.place) + " of the file";
}

std::string Location(std::uint16_t address, std::uint8_t record) {
  return "Loc. " + std::to_string(address) + " rec. " + std::to_string(record);
}

// The records of the Flex-file, bad ones counted, as the run counts places.
int CountRecords(std::string_view path) {
  platform::TextReader file;
  if (!file.Open(path).Ok()) return 0;
  flex::FlexPushback pushback;
  flex::FlexRecord record;
  int count = 0;
  while (flex::ReadFlexRecord(file, pushback, record) != flex::FlexResult::kEndOfFile) ++count;
  return count;
}

// Only a count of 1 goes without the s: 0 errors, 1 error, 2 errors.
std::string Counted(unsigned count, std::string_view what) {
  return std::to_string(count) + " " + std::string(what) + (count == 1 ? "" : "s");
}

// Each failed record on standard error; off a terminal, progress lines too,
// so that a run of hours is never silent for minutes.
class RecordLines : public flex::FlexObserver {
 public:
  RecordLines(std::string_view path, std::string* first_failure)
      : first_failure_(first_failure),
        lines_wanted_(!platform::StandardErrorIsTerminal()),
        records_(lines_wanted_ ? CountRecords(path) : 0),
        progress_("flex", "records", platform::CurrentHost().MonotonicMicros()) {}

  void Record(const flex::RecordOutcome& outcome) override {
    if (lines_wanted_) {
      const std::string step =
          progress_.Next(outcome.place, records_, platform::CurrentHost().MonotonicMicros());
      if (!step.empty()) Prompt(step + "\n");
    }
    const std::string line = RecordLine(outcome);
    if (line.empty()) return;
    Complain(line);
    if (first_failure_ != nullptr && first_failure_->empty()) *first_failure_ = line;
  }

 private:
  std::string* first_failure_;
  bool lines_wanted_;
  int records_;
  ProgressLines progress_;
};

}  // namespace

std::string RecordLine(const flex::RecordOutcome& outcome) {
  switch (outcome.kind) {
    case Kind::kWritten: return {};
    case Kind::kFormatError:
      if (outcome.address == 0 && outcome.record == 0)
        return Place(outcome) + ": " + outcome.reason;
      return Place(outcome) + " (" + Location(outcome.address, outcome.record) +
             "): " + outcome.reason;
    case Kind::kBoxError:
      return Place(outcome) + ": " + Location(outcome.address, outcome.record) +
             " Failed: " + outcome.reason;
    case Kind::kUndoUnread:
      return Place(outcome) + ": Can't read undo element " + std::to_string(outcome.address) +
             " rec. " + std::to_string(outcome.record) + " (" + outcome.reason +
             "); not written without its undo record (Operation halted)";
    case Kind::kUndoNotWritten:
      return Place(outcome) + " (" + Location(outcome.address, outcome.record) +
             "): Can't write undo file: " + outcome.reason + " (Operation halted)";
  }
  return {};
}

bool ReadRadioIdentity(boxlink::BoxSession& session, radio::RadioVersion& version) {
  const bool was_off = !radio::RadioIsOn(session);
  if (!radio::EnsureRadioOn(session)) return false;
  // As flexing waits for a radio it had to switch on.
  if (was_off) platform::DelayMilliseconds(kStartUpMs);
  radio::GetVersionInfo(session, version);
  radio::EepromElement identification;
  static_cast<void>(
      radio::ReadMap1Element(session, radio::kIdentificationElement, 1, identification));
  session.SetErrorText({});
  return true;
}

flex::FlexReport FlexFile(boxlink::BoxSession& session, std::string_view path,
                          std::string_view undo_path, std::string* first_failure) {
  flex::FlexOptions options;
  options.make_undo = !undo_path.empty();
  if (!undo_path.empty()) options.undo_path = undo_path;
  // Ctrl+C or SIGTERM: the element being written is finished, no other begun.
  options.stop_requested = [] { return platform::InterruptRequested(); };
  RecordLines lines(path, first_failure);
  return flex::FlexRadio(session, path, options, lines);
}

std::string FlexSummary(std::string_view path, const flex::FlexReport& report,
                        std::string_view undo_path) {
  std::string line = std::string(path) + ": ";
  if (report.written == 0 && report.format_errors + report.box_errors == 0 && !report.halted) {
    line += "No data in Flex-file !";
  } else {
    line += Counted(report.written, "record") + " written, " +
            Counted(report.format_errors, "error") + " in flex-file, " +
            Counted(report.box_errors, "error") + " from VEXO-box";
    if (report.stopped) {
      line += " (interrupted)";
    } else if (report.halted) {
      line += " (Operation halted)";
    }
  }
  if (report.undo == flex::FlexReport::Undo::kMade) line += "; undo file " + std::string(undo_path);
  return line;
}

Verification VerifyRadio(boxlink::BoxSession& session, std::string_view path) {
  Verification verification;
  platform::TextReader file;
  if (!file.Open(path).Ok()) return verification;
  flex::FlexPushback pushback;
  flex::FlexRecord record;
  for (flex::FlexResult result;
       (result = flex::ReadFlexRecord(file, pushback, record)) != flex::FlexResult::kEndOfFile;) {
    if (result != flex::FlexResult::kRecord) continue;
    ++verification.records;
    // Reads only, but an interrupt is not kept waiting for all of them.
    if (platform::InterruptRequested()) {
      verification.failures.push_back(Location(record.address, record.record) +
                                      " not verified: interrupted");
      continue;
    }
    radio::EepromElement held;
    const std::string location = Location(record.address, record.record);
    if (!radio::ReadElement(session, record.ElementId(), record.Area(), record.record, held)) {
      verification.failures.push_back(location + " not verified: " + session.error_text);
    } else if (held.Length() != record.element.Length() ||
               !std::equal(held.Data().begin(), held.Data().end(), record.element.Data().begin())) {
      verification.failures.push_back(location + " not verified: the radio holds other data");
    } else {
      ++verification.verified;
    }
  }
  return verification;
}

ExitStatus RunFlex(boxlink::BoxSession& session, std::string_view path,
                   std::string_view undo_path) {
  radio::RadioVersion version;
  // A radio that does not come on is said once, not tried for again.
  if (!ReadRadioIdentity(session, version)) {
    Complain(session.error_text);
    return ExitStatus::kFailed;
  }
  const flex::FlexReport report = FlexFile(session, path, undo_path);
  switch (report.stage) {
    case flex::FlexReport::Stage::kRadioNotOn: Complain(report.reason); return ExitStatus::kFailed;
    case flex::FlexReport::Stage::kFileNotOpened:
      Complain("Cant open file " + std::string(path) + "! (" + report.reason + ")");
      return ExitStatus::kFailed;
    case flex::FlexReport::Stage::kFlexed: break;
  }
  using Undo = flex::FlexReport::Undo;
  if (report.undo == Undo::kUndoFlexed) {
    Complain("no undo file: " + std::string(path) + " is an undo file itself");
  } else if (report.undo == Undo::kNotCreated) {
    Complain("Can't create undo file " + std::string(undo_path));
  }
  Say(FlexSummary(path, report, undo_path));
  return report.Succeeded() ? ExitStatus::kOk : ExitStatus::kFailed;
}

}  // namespace cli
