#include "flash/flash_download.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "flash/srecord.h"
#include "link/frame.h"
#include "link/line_speed.h"
#include "link/monitor.h"
#include "platform/clock.h"
#include "platform/dos_files.h"

namespace flash {

namespace {

using boxlink::BoxSession;

constexpr int kSpeedSettleMs = 100;
constexpr int kQuietLineMs = 100;
constexpr int kBeforeStreamMs = 1000;
constexpr std::int32_t kBaseBaud = 9600;
constexpr std::uint16_t kRecordsSentSeconds = 10;
constexpr std::string_view kCodeInRam = "Downloaded Code in RAM:";
constexpr std::string_view kLoading = "Loading S Records";
constexpr std::string_view kNothingSent = "Nothing was sent: the VEXO-box's RAM is as it was.";
constexpr std::string_view kNoResponse = "Communication error, no response from VEXO-box.";

// Tried from the fastest down: each command is sent at the speed the PC is
// still at, then the PC follows.
struct SpeedStep {
  std::string_view command;
  std::int32_t baud;
};
constexpr std::array<SpeedStep, 3> kSpeedSteps = {{
    {"Baud 38400\r", 38400},
    {"\rBaud 19200\r", 19200},
    {"\rBaud 9600\r", 9600},
}};

enum class Go : bool { kStop = false, kOn = true };

// One run of the dialogue: its box, whom it tells, and what it comes to.
struct Run {
  BoxSession& session;
  DownloadObserver& observer;
  DownloadOutcome& outcome;

  void Send(std::string_view text) const {
    boxlink::SendText(session.port, text, boxlink::kMonitorPaceMs);
  }
  // The box's answer up to the prompt, told as it comes or not.
  bool WaitForPrompt(std::uint16_t seconds, boxlink::Echo echo) const {
    return WaitFor(boxlink::kMonitorPrompt, {}, seconds, echo);
  }
  bool WaitFor(std::string_view target, std::string_view abort, std::uint16_t seconds,
               boxlink::Echo echo) const {
    return boxlink::WaitForText(session, target, abort, seconds,
                                echo == boxlink::Echo::kOn ? &observer : nullptr);
  }
  void FlushInput() const {
    if (session.port != nullptr) session.port->FlushInput();
  }
  void SetBaud(std::int32_t baud) const { boxlink::SetLineBaud(session, baud); }

  // The error block, then the wait for it to be seen.
  void Fail(DownloadResult result, std::vector<std::string> lines) {
    outcome.result = result;
    outcome.message = std::move(lines);
    observer.Failed(outcome.message);
    observer.Acknowledge(TypedAhead::kKept);
  }
};

std::string HexText(std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

// Why the file at path cannot be loaded as meant, or nothing when it can:
// read whole before anything is sent, so that a file the box could not take
// leaves the box's RAM as it was.
std::vector<std::string> FaultsOfFile(std::string_view path) {
  platform::ByteReader file;
  if (platform::FileStatus opened = file.Open(path); !opened.Ok()) {
    return {"Can't read the Flash-file: " +
            std::string(std::strerror(opened.Error().error_number))};
  }
  FlashFileChecker checker;
  std::array<std::uint8_t, 64 * 1024> block{};
  for (;;) {
    std::size_t count = 0;
    if (platform::FileStatus read = file.Read(block, count); !read.Ok()) {
      static_cast<void>(file.Close());
      return {"Can't read the Flash-file: " +
              std::string(std::strerror(read.Error().error_number))};
    }
    checker.Feed(std::span<const std::uint8_t>(block.data(), count));
    if (count < block.size()) break;
  }
  static_cast<void>(file.Close());
  const FlashFileFault fault = checker.Finish();
  const std::string line = "Line " + std::to_string(fault.line) + " of the Flash-file ";
  switch (fault.kind) {
    case FlashFileFault::Kind::kNone: return {};
    case FlashFileFault::Kind::kOverlong:
      return {line + "is longer than " + std::to_string(kMaxRecordLine) + " characters."};
    case FlashFileFault::Kind::kNotHex: return {line + "holds a character that is no hex digit."};
    case FlashFileFault::Kind::kRecordChecksum:
      return {line + "has the record checksum " + HexText(fault.found) + ", its bytes give " +
              HexText(fault.expected) + "."};
    case FlashFileFault::Kind::kNoEndRecord:
      return {"The Flash-file has no end record (S7, S8 or S9)."};
  }
  return {};
}

// Code the box holds already is overwritten only when the observer says so.
Go AskBeforeOverwriting(Run& run) {
  run.Send("CS\r");
  if (!run.WaitFor(kCodeInRam, boxlink::kMonitorPrompt, 1, boxlink::Echo::kOff)) return Go::kOn;
  run.observer.Line(kCodeInRam);
  if (!run.WaitForPrompt(4, boxlink::Echo::kOn)) {
    run.Fail(DownloadResult::kNoAnswer, {std::string(kNoResponse)});
    return Go::kStop;
  }
  if (run.observer.Ask(kOverwriteQuestion)) return Go::kOn;
  run.outcome.result = DownloadResult::kDeclined;
  return Go::kStop;
}

// The speed the box confirmed with its prompt, or 0 (the PC is then at 9600).
std::int32_t RaiseLineSpeed(const Run& run) {
  for (const SpeedStep& step : kSpeedSteps) {
    run.Send(step.command);
    run.SetBaud(step.baud);
    platform::DelayMilliseconds(kSpeedSettleMs);
    run.FlushInput();
    run.Send("\r");
    if (run.WaitForPrompt(1, boxlink::Echo::kOff)) return step.baud;
  }
  return 0;
}

// What the port still holds of the records goes out at the speed it was
// sent at, and text sent after it must find room behind it: the clean-up
// begins once the line has carried it (or a box that holds the line with
// XOFF has been waited for long enough).
void AwaitRecordsSent(const Run& run) {
  platform::SerialPort* port = run.session.port;
  if (port == nullptr) return;
  const platform::TickTimer timer = platform::TickTimer::Seconds(kRecordsSentSeconds);
  while (!port->TransmitterEmpty() && !timer.Expired()) {
    port->WaitOutput(std::max(1, timer.MillisecondsLeft()));
  }
}

void BackTo9600(const Run& run, std::string_view commands) {
  run.Send(commands);
  run.SetBaud(kBaseBaud);
  platform::DelayMilliseconds(kSpeedSettleMs);
  run.FlushInput();
}

// After a load that stopped or never began.
void ShortCleanUp(const Run& run, std::uint16_t prompt_seconds) {
  AwaitRecordsSent(run);
  run.Send("\r\r");
  run.WaitForPrompt(prompt_seconds, boxlink::Echo::kOff);
  BackTo9600(run, "\rBaud 9600\r");
}

// After a complete load: the box is told twice.
void LongCleanUp(const Run& run) {
  AwaitRecordsSent(run);
  run.Send("\r\r");
  run.WaitForPrompt(2, boxlink::Echo::kOff);
  BackTo9600(run, "\rBaud 9600\rBaud 9600\r");
}

std::int64_t FileSize(std::string_view path) {
  std::int64_t size = 0;
  platform::ByteReader file;
  if (file.Open(path).Ok()) {
    if (!file.Size(size).Ok()) size = 0;
    static_cast<void>(file.Close());
  }
  return size;
}

void ReportStoppedLoad(Run& run) {
  const bool box_spoke = run.session.port != nullptr && run.session.port->ByteReady();
  run.outcome.result = DownloadResult::kStopped;
  run.outcome.message = {box_spoke ? "Downloading stoped by VEXO !" : "Downloading stoped !"};
  run.observer.Stopped(run.outcome.message.front());
  run.WaitForPrompt(1, boxlink::Echo::kOn);
  // The Esc that stopped the load, and whatever was typed during it, is
  // spent: the prompt waits for a new key.
  run.observer.Acknowledge(TypedAhead::kDropped);
  ShortCleanUp(run, 1);
}

void CheckBoxChecksum(Run& run) {
  const std::string& checksum_text = run.outcome.checksum_text;
  run.observer.AwaitingChecksum();
  // The box sums what it has received: its ten seconds begin once the last
  // record has left the line.
  AwaitRecordsSent(run);
  if (run.WaitFor(checksum_text, boxlink::kMonitorPrompt, 10, boxlink::Echo::kOn)) {
    run.WaitForPrompt(3, boxlink::Echo::kOn);
    run.observer.ChecksumConfirmed();
    LongCleanUp(run);
    run.outcome.result = DownloadResult::kLoaded;
    run.observer.ReadyToFlash();
    // Keys typed while the load ran would dismiss the instructions unread.
    run.observer.Acknowledge(TypedAhead::kDropped);
    return;
  }
  run.outcome.result = DownloadResult::kChecksumMismatch;
  run.outcome.message = {"File downloaded, but VEXO didn't respond with correct",
                         "S Record Checksum. (Should be " + checksum_text + ".)"};
  run.observer.ChecksumRefused(run.outcome.message);
  // The box must not keep an image whose checksum did not match.
  AwaitRecordsSent(run);
  run.Send("^FF\r");
  run.WaitForPrompt(4, boxlink::Echo::kOn);
  LongCleanUp(run);
  run.observer.Acknowledge(TypedAhead::kKept);
}

// Monitor, the code in the box, the cleared flash RAM and the raised speed:
// the box then loads records.
Go PrepareBox(Run& run) {
  run.Send("\r");
  run.FlushInput();
  if (!boxlink::EnterFlashMode(run.session, &run.observer)) {
    run.Fail(DownloadResult::kNoMonitor, {run.session.error_text});
    return Go::kStop;
  }
  if (AskBeforeOverwriting(run) == Go::kStop) return Go::kStop;

  run.Send("^FF\r");
  if (!run.WaitForPrompt(4, boxlink::Echo::kOn)) {
    run.Fail(DownloadResult::kNotCleared, {"Can't clear Flash RAM in VEXO-box."});
    return Go::kStop;
  }

  const std::int32_t baud = RaiseLineSpeed(run);
  if (baud == 0) {
    run.Fail(
        DownloadResult::kNoLineSpeed,
        {std::string(kNoResponse), "Please try to reset the VEXO-Box and restart the program."});
    return Go::kStop;
  }
  run.outcome.baud = baud;

  run.Send("LS\r");
  if (!run.WaitFor(kLoading, {}, 2, boxlink::Echo::kOff)) {
    run.Fail(DownloadResult::kNotLoading, {"Can't download Flash-file to RAM in VEXO-box."});
    ShortCleanUp(run, 2);
    return Go::kStop;
  }
  return Go::kOn;
}

}  // namespace

std::int64_t DownloadMinutes(std::int64_t file_size, std::int32_t baud) {
  // In 64 bits: a file of more than 2 GiB would give a negative estimate.
  const std::int64_t bytes_per_minute = std::int64_t{baud} * 6;
  if (bytes_per_minute <= 0) return 1;
  return std::max<std::int64_t>(file_size, 0) / bytes_per_minute + 1;
}

DownloadOutcome DownloadFlashFile(BoxSession& session, std::string_view path,
                                  const DownloadOptions& options, DownloadObserver& observer) {
  DownloadOutcome outcome;
  Run run{session, observer, outcome};
  if (std::vector<std::string> faults = FaultsOfFile(path); !faults.empty()) {
    faults.emplace_back(kNothingSent);
    run.Fail(DownloadResult::kBadFile, std::move(faults));
    return outcome;
  }
  if (PrepareBox(run) == Go::kStop) return outcome;

  observer.LoadBegins(outcome.baud, DownloadMinutes(FileSize(path), outcome.baud));
  platform::DelayMilliseconds(kQuietLineMs);
  run.FlushInput();
  platform::DelayMilliseconds(kBeforeStreamMs);

  TransferOutcome sent = TransferSRecords(session, path, options.transfer, observer);
  outcome.checksum_text = std::move(sent.checksum_text);
  if (!sent.complete) {
    ReportStoppedLoad(run);
    return outcome;
  }
  CheckBoxChecksum(run);
  return outcome;
}

}  // namespace flash
