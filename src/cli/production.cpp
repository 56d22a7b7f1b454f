/*
 * Takes radio after radio through one cycle: reserve an undo file, read the radio's identity,
 * flex, read back, switch off, then log and say the result. OpenProductionLine must succeed first,
 * since ProduceRadios takes the log, the station and the run's stamp from the ProductionLine it
 * fills. ProduceRadios keeps the loop and the counts, and asks its next_radio callback before each
 * radio, so the same loop serves one box with a plain prompt or several boxes in threads. Those
 * threads share the ProductionLine, whose log is written under its mutex.
 */
#include "cli/production.h"

#include <cerrno>

#include "cli/flex_command.h"
#include "cli/output.h"
#include "cli/port_box.h"
#include "platform/append_file.h"
#include "platform/command_host.h"
#include "platform/dos_files.h"
#include "platform/run_identity.h"
#include "radio/radio_access.h"
#include "radio/radio_info.h"
#include "radio/write_journal.h"

namespace cli {

namespace {

constexpr std::string_view kLogName = "production.jsonl";
constexpr std::string_view kNextRadio = "Connect the next radio and press Enter (q ends)\n";
// Names taken by other runs of the same station and second, before a free one.
constexpr int kMaxUndoNameAttempts = 1000;

// What became of one radio.
struct RadioResult {
  int number = 0;
  radio::RadioVersion version;
  flex::FlexReport report;
  Verification verification;
  bool ok = false;
  // Empty for a radio that is ok, otherwise the first cause found.
  std::string reason;
  // Holds the last name tried when no undo file could be created, and goes into the log line in
  // that case too.
  std::string undo_path;
};

// "20250131T123456Z" of "2025-01-31T12:34:56.789Z": a name part that sorts
// by time.
std::string RunStamp() {
  std::string stamp;
  for (char character : radio::JournalTime()) {
    if (character == '.') break;
    if (character != '-' && character != ':') stamp += character;
  }
  return stamp + "Z";
}

// Checks run in the order the work is done, because a later value says little once an earlier step
// failed: a file that was not flexed has nothing verified, and its own reason is the useful one.
// Empty when no check applies.
std::string FirstFailure(const RadioResult& result, const std::string& failed_record) {
  using Undo = flex::FlexReport::Undo;
  const flex::FlexReport& report = result.report;
  if (report.stage != flex::FlexReport::Stage::kFlexed) return report.reason;
  if (report.undo != Undo::kMade) return "no undo file: " + result.undo_path;
  if (!failed_record.empty()) return failed_record;
  if (report.written == 0) return "No data in Flex-file !";
  if (!result.verification.failures.empty()) return result.verification.failures.front();
  return {};
}

// Where the line's undo files go and what names them.
struct UndoPlace {
  std::string_view log_path;
  std::string_view station;
  std::string_view run_stamp;
};

RadioResult ProduceRadio(boxlink::BoxSession& session, int number, std::string_view path,
                         const UndoPlace& place) {
  RadioResult result;
  result.number = number;
  // A name of its own, taken before anything is written: a radio never
  // shares its undo file with another station's or run's.
  if (const platform::FileStatus created = CreateRadioUndoFile(
          place.log_path, place.station, place.run_stamp, number, result.undo_path);
      !created.Ok()) {
    result.reason =
        "no undo file: " + created.Error().Text() + "; nothing is written into the radio";
    Complain(result.reason);
    return result;
  }
  std::string failed_record;
  // Before the writes, so that the journal's lines name the radio.
  if (ReadRadioIdentity(session, result.version)) {
    result.report = FlexFile(session, path, result.undo_path, &failed_record);
  } else {
    // The read error goes into the flex report because FirstFailure takes its reason from there
    // when the stage is not kFlexed.
    result.report.reason = session.error_text;
  }
  // An interruption replaces a record failure noted during the flex, so FirstFailure gives the
  // interruption as the cause of a flexed but stopped file.
  if (result.report.stopped) failed_record = "interrupted after the element being written";
  if (result.report.stage == flex::FlexReport::Stage::kFlexed && !result.report.stopped) {
    // Reached only after a flex that was not stopped; a stopped one has no complete set of records
    // to compare.
    result.verification = VerifyRadio(session, path);
    for (const std::string& failure : result.verification.failures) Complain(failure);
  }
  // Records must be above 0, or a file with nothing to compare would pass as 0 of 0. With 12
  // records, 12 verified passes and 11 fails.
  result.ok = result.report.Succeeded() && result.report.undo == flex::FlexReport::Undo::kMade &&
              result.verification.records > 0 &&
              result.verification.verified == result.verification.records;
  if (!result.ok) result.reason = FirstFailure(result, failed_record);
  // Off before it is disconnected, as vexoctrl leaves a radio at its end.
  if (radio::RadioIsOn(session)) radio::TapPowerKey(session);
  return result;
}

// Builds the object by hand in a fixed key order. Free text goes through JsonString, which
// supplies the quotes, while the counts are appended bare and the result is one of two literals.
std::string LogLine(const RadioResult& result, std::string_view path,
                    const boxlink::BoxSession& session) {
  using radio::JsonString;
  const radio::RadioVersion& version = result.version;
  std::string line = "{\"time\":" + JsonString(radio::JournalTime());
  line += ",\"radio\":" + std::to_string(result.number);
  line += ",\"call_processor\":" + JsonString(version.CallProcessor);
  line += ",\"modem_dsp\":" + JsonString(version.ModemDsp);
  line += ",\"speech_coder\":" + JsonString(version.SpeechCoder);
  line += ",\"box_version\":" + JsonString(version.BoxVersion);
  line += ",\"file\":" + JsonString(platform::AbsolutePath(path));
  line += ",\"records\":" + std::to_string(result.verification.records);
  line += ",\"written\":" + std::to_string(result.report.written);
  line += ",\"verified\":" + std::to_string(result.verification.verified);
  line += std::string(",\"result\":") + (result.ok ? "\"ok\"" : "\"failed\"");
  line += ",\"reason\":" + JsonString(result.reason);
  line += ",\"undo\":" + JsonString(result.undo_path);
  line += ",\"run\":" + JsonString(radio::JournalRunId());
  line += ",\"station\":" + JsonString(platform::StationName());
  line += ",\"user\":" + JsonString(platform::UserName());
  line +=
      ",\"port\":" + JsonString(session.port != nullptr ? session.port->Device() : PortDevice());
  return line + "}";
}

// One line at a time, whichever port's thread it comes from.
bool AppendToLog(ProductionLine& line, const std::string& text) {
  const std::lock_guard lock(line.log_mutex);
  // The line end goes out in the same Append as the text, so a log line is handed over whole.
  if (const platform::FileStatus appended = line.log.Append(text + "\n"); !appended.Ok()) {
    Complain("the log cannot be written: " + appended.Error().Text());
    return false;
  }
  return true;
}

// A failed radio reads "radio 3: FAILED, 12 records written, 11 of 12 verified", then the call
// processor if it was read, then the reason. The counts stay in the line on failure, so the
// operator sees how far the radio got.
std::string OutputLine(const RadioResult& result) {
  std::string line = "radio " + std::to_string(result.number) + ": ";
  line += result.ok ? "ok" : "FAILED";
  line += ", " + std::to_string(result.report.written) + " records written, " +
          std::to_string(result.verification.verified) + " of " +
          std::to_string(result.verification.records) + " verified";
  if (!result.version.CallProcessor.empty())
    line += ", call processor " + result.version.CallProcessor;
  if (!result.ok) line += ": " + result.reason;
  return line;
}

}  // namespace

std::string DefaultProductionLog() {
  const std::string directory = radio::StateDirectory();
  // The name is joined without a separator, so this relies on StateDirectory ending in a slash.
  return directory.empty() ? std::string() : directory + std::string(kLogName);
}

namespace {

// Replacing the slash keeps a station name from pointing into another directory. The hyphen is
// replaced too, which leaves "-" to separate the parts of the undo name: "bench4-ttyUSB0" becomes
// "bench4_ttyUSB0". An empty name becomes "station".
std::string StationPart(std::string_view station) {
  std::string part;
  for (char character : station) {
    const bool plain =
        (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
        (character >= '0' && character <= '9') || character == '.' || character == '_';
    part += plain ? character : '_';
  }
  return part.empty() ? std::string("station") : part;
}

}  // namespace

std::string RadioUndoPath(std::string_view log_path, std::string_view station,
                          std::string_view run_stamp, int radio, int attempt) {
  const std::size_t slash = log_path.rfind('/');
  // The slash stays with the directory; a log path without one gives an empty directory, hence a
  // name relative to the working directory.
  const std::string directory(slash == std::string_view::npos ? std::string_view()
                                                              : log_path.substr(0, slash + 1));
  std::string name =
      "undo-" + StationPart(station) + "-" + std::string(run_stamp) + "-" + std::to_string(radio);
  // The first attempt has no counter, so a name ending in "-2-3" is radio 2 at its third attempt.
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return directory + name + ".flx";
}

platform::FileStatus CreateRadioUndoFile(std::string_view log_path, std::string_view station,
                                         std::string_view run_stamp, int radio, std::string& path) {
  platform::FileStatus created;
  for (int attempt = 1; attempt <= kMaxUndoNameAttempts; ++attempt) {
    path = RadioUndoPath(log_path, station, run_stamp, radio, attempt);
    created = platform::CreateNewOwnFile(path);
    // Only a name already taken leads to another attempt. Another error, such as a directory that
    // cannot be written, would meet the next name as well and is returned at once. After the last
    // attempt the caller gets that EEXIST status.
    if (created.Ok() || created.Error().error_number != EEXIST) return created;
  }
  return created;
}

bool OpenProductionLine(std::string_view path, std::string log_path, ProductionLine& line) {
  if (log_path.empty()) log_path = DefaultProductionLog();
  line.log_path = platform::AbsolutePath(log_path);
  if (line.log_path.empty()) {
    Complain("no place for the log (no HOME): give one with --log");
    return false;
  }
  if (const platform::FileStatus opened = line.log.Open(line.log_path); !opened.Ok()) {
    Complain("the log cannot be written: " + opened.Error().Text());
    return false;
  }
  line.path = std::string(path);
  // Taken once for the whole run; the radio's number tells the undo files within it apart.
  line.run_stamp = RunStamp();
  line.station = platform::StationName();
  return true;
}

ExitStatus ProductionCount::Status() const {
  // A radio that went well but could not be logged still makes the run fail, since its record is
  // lost.
  return failed > 0 || log_failed ? ExitStatus::kFailed : ExitStatus::kOk;
}

ProductionCount ProduceRadios(boxlink::BoxSession& session, ProductionLine& line,
                              std::uint16_t count, std::string_view port_part,
                              const std::function<bool()>& next_radio) {
  // The port's part keeps the undo files of two boxes of one station apart.
  const std::string undo_station =
      port_part.empty() ? line.station : line.station + "-" + std::string(port_part);
  ProductionCount produced;
  // Interrupts are looked at between radios here, so one in progress gets its result logged and
  // said. A count of 3 ends the loop after the third radio, failed ones included.
  while ((count == 0 || produced.radios < count) && !platform::InterruptRequested()) {
    // Asked before the number goes up, so an ended line does not count a radio that never came.
    if (!next_radio()) break;
    ++produced.radios;
    const RadioResult result = ProduceRadio(session, produced.radios, line.path,
                                            {line.log_path, undo_station, line.run_stamp});
    if (!result.ok) ++produced.failed;
    // A log failure is remembered but does not stop the line; the result is still said on standard
    // output.
    if (!AppendToLog(line, LogLine(result, line.path, session))) produced.log_failed = true;
    Say(OutputLine(result));
  }
  if (platform::InterruptRequested()) {
    Complain(produced.radios == 0
                 ? std::string("interrupted: the line ends before its first radio")
                 : "interrupted: the line ends after radio " + std::to_string(produced.radios));
  }
  return produced;
}

ExitStatus RunProduction(boxlink::BoxSession& session, std::string_view path, std::string log_path,
                         std::uint16_t count) {
  ProductionLine line;
  if (!OpenProductionLine(path, std::move(log_path), line)) return ExitStatus::kFailed;
  const auto next_radio = [] {
    Prompt(kNextRadio);
    std::string answer;
    // The end of input ends the line like q does. Other text, not just an empty line, starts the
    // next radio, and the match is exact: "q" with a space after it does not end the line.
    return platform::ReadStandardInputLine(answer) == platform::InputLine::kLine && answer != "q" &&
           answer != "Q";
  };
  return ProduceRadios(session, line, count, {}, next_radio).Status();
}

}  // namespace cli
