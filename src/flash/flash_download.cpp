#include "flash/flash_download.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "flash/flash_monitor.h"
#include "flash/srecord.h"
#include "flash/srecord_transfer.h"
#include "link/error_text.h"
#include "link/line_speed.h"
#include "link/link_port.h"
#include "link/monitor.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/keyboard.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace flash {

namespace {

using namespace ui::colours;
using boxlink::Echo;

constexpr int kSpeedSettleMs = 100;
constexpr int kQuietLineMs = 100;
constexpr int kBeforeStreamMs = 1000;
constexpr std::int32_t kBaseBaud = 9600;
constexpr std::uint16_t kRecordsSentSeconds = 10;
constexpr std::string_view kCodeInRam = "Downloaded Code in RAM:";
constexpr std::string_view kLoading = "Loading S Records";
constexpr std::string_view kNothingSent = "Nothing was sent: the VEXO-box's RAM is as it was.";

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

platform::SerialPort* Port() { return boxlink::LinkPort(); }

void Send(std::string_view text) { boxlink::SendText(Port(), text, boxlink::kMonitorPaceMs); }

bool WaitForPrompt(std::uint16_t seconds, Echo echo) {
  return boxlink::WaitForText(Port(), boxlink::kMonitorPrompt, {}, seconds, echo);
}

void FlushInput() {
  if (Port() != nullptr) Port()->FlushInput();
}

// The technician at the screen.
class ScreenDialogue final : public DownloadDialogue {
 public:
  bool OverwriteCode() override {
    return ui::AskQuestion(
        "There is allready code downloaded into VEXO's RAM.\r\nDo you want to overwrite this code ?",
        ui::DefaultAnswer::kYes, FlashRequestMonitor);
  }
  void Acknowledge() override { ui::PressAnyKey(FlashRequestMonitor); }
  // The bar on row 25 is the transfer's own.
  void Progress(std::int64_t, std::int64_t) override {}
};

// One run of the dialogue: whom it asks, and what it comes to.
struct Run {
  DownloadDialogue& dialogue;
  DownloadOutcome& outcome;

  // An error block: the beep, then the lines in red after an empty one,
  // then the key.
  void ReportError(DownloadResult result, std::initializer_list<std::string_view> lines) {
    outcome.result = result;
    ui::BeepError();
    ui::SetForeground(kRed);
    ui::WriteLine();
    for (std::string_view line : lines) {
      ui::WriteLine(line);
      outcome.message.emplace_back(line);
    }
    dialogue.Acknowledge();
  }
};

void OpenDownloadBox(std::string_view file_name) {
  ui::ShowKeyBar(ui::key_bars::Empty(), "");
  ui::SetBackground(kBlue);
  ui::SetWindow(1, 7, 80, ui::kKeyBarRow - 1);
  ui::ClearScreen();
  ui::DrawBox(2, 7, 79, 21, ui::kWorkBox, "Downloading Flash-file : " + std::string(file_name));
  ui::SetForeground(ui::kWorkTextColour);
}

enum class Go : bool { kStop = false, kOn = true };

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

// Code the box holds already is overwritten only when the technician says so.
Go AskBeforeOverwriting(Run& run) {
  Send("CS\r");
  if (!boxlink::WaitForText(Port(), kCodeInRam, boxlink::kMonitorPrompt, 1, Echo::kOff)) {
    return Go::kOn;
  }
  ui::WriteLine(kCodeInRam);
  if (!WaitForPrompt(4, Echo::kOn)) {
    run.ReportError(DownloadResult::kNoAnswer, {"Communication error, no response from VEXO-box."});
    return Go::kStop;
  }
  if (run.dialogue.OverwriteCode()) return Go::kOn;
  run.outcome.result = DownloadResult::kDeclined;
  return Go::kStop;
}

// The speed the box confirmed with its prompt, or 0 (the PC is then at 9600).
std::int32_t RaiseLineSpeed() {
  for (const SpeedStep& step : kSpeedSteps) {
    Send(step.command);
    boxlink::SetLineBaud(Port(), step.baud);
    platform::DelayMilliseconds(kSpeedSettleMs);
    FlushInput();
    Send("\r");
    if (WaitForPrompt(1, Echo::kOff)) return step.baud;
  }
  return 0;
}

// What the port still holds of the records goes out at the speed it was
// sent at, and text sent after it must find room behind it: the clean-up
// begins once the line has carried it (or a box that holds the line with
// XOFF has been waited for long enough).
void AwaitRecordsSent() {
  platform::SerialPort* port = Port();
  if (port == nullptr) return;
  const platform::TickTimer timer = platform::TickTimer::Seconds(kRecordsSentSeconds);
  while (!port->TransmitterEmpty() && !timer.Expired()) {
    port->WaitOutput(std::max(1, timer.MillisecondsLeft()));
  }
}

void BackTo9600(std::string_view commands) {
  Send(commands);
  boxlink::SetLineBaud(Port(), kBaseBaud);
  platform::DelayMilliseconds(kSpeedSettleMs);
  FlushInput();
}

// After a load that stopped or never began.
void ShortCleanUp(std::uint16_t prompt_seconds) {
  AwaitRecordsSent();
  Send("\r\r");
  WaitForPrompt(prompt_seconds, Echo::kOff);
  BackTo9600("\rBaud 9600\r");
}

// After a complete load: the box is told twice.
void LongCleanUp() {
  AwaitRecordsSent();
  Send("\r\r");
  WaitForPrompt(2, Echo::kOff);
  BackTo9600("\rBaud 9600\rBaud 9600\r");
}

void ShowEstimate(std::string_view path, std::int32_t baud) {
  std::int64_t size = 0;
  platform::ByteReader file;
  if (file.Open(path).Ok()) {
    if (!file.Size(size).Ok()) size = 0;
    static_cast<void>(file.Close());
  }
  ui::SetForeground(kBlack);
  ui::WriteLine("Loading S Records at " + std::to_string(baud) + " Baud");
  ui::SetForeground(kRed);
  ui::WriteLine("Please Wait, this may take up to " + std::to_string(DownloadMinutes(size, baud)) +
                " minutes...");
}

void ShowFlashingInstructions() {
  ui::SetForeground(kBlack);
  ui::WriteLine("To Flash the radio, simply put the radio in Test-Mode and enter:");
  ui::SetForeground(kRed);
  ui::Write("4190352#");
  ui::SetForeground(kBlack);
  ui::WriteLine(" on the radio. The flashing will take 43 seconds,");
  ui::WriteLine("and you must NOT interrupt the flashing procedure in any way");
  ui::WriteLine("or the radio will not startup afterwards.");
  ui::WriteLine("Flashing a radio can be done anytime according to the above procedure");
  ui::WriteLine("as long as there is a valid software in VEXO's RAM.");
}

void ReportStoppedLoad(Run& run) {
  ui::ShowKeyBar(ui::key_bars::Empty(), "");
  ui::BeepError();
  ui::SetForeground(kRed);
  ui::Write("Downloading stoped ");
  const bool box_spoke = Port() != nullptr && Port()->ByteReady();
  ui::WriteLine(box_spoke ? "by VEXO !" : "!");
  run.outcome.result = DownloadResult::kStopped;
  run.outcome.message.emplace_back(box_spoke ? "Downloading stoped by VEXO !"
                                             : "Downloading stoped !");
  ui::SetForeground(kBlack);
  WaitForPrompt(1, Echo::kOn);
  // The Esc that stopped the load, and whatever was typed during it, is
  // spent: the prompt waits for a new key.
  while (platform::KeyPressed()) platform::ReadKey();
  run.dialogue.Acknowledge();
  ShortCleanUp(1);
}

void CheckBoxChecksum(Run& run, const std::string& checksum_text) {
  ui::ShowKeyBar(ui::key_bars::Empty(), "");
  ui::SetForeground(kRed);
  ui::WriteLine("File Downloaded, waiting for VEXO to respond...");
  ui::SetForeground(kBlack);
  // The box sums what it has received: its ten seconds begin once the last
  // record has left the line.
  AwaitRecordsSent();
  if (boxlink::WaitForText(Port(), checksum_text, boxlink::kMonitorPrompt, 10, Echo::kOn)) {
    WaitForPrompt(3, Echo::kOn);
    ui::SetForeground(kRed);
    ui::BeepSuccess();
    ui::WriteLine(" - Done !");
    LongCleanUp();
    ShowFlashingInstructions();
    run.outcome.result = DownloadResult::kLoaded;
    // Keys typed while the load ran would dismiss the instructions unread.
    while (platform::KeyPressed()) platform::ReadKey();
    run.dialogue.Acknowledge();
    return;
  }
  ui::BeepError();
  ui::BeepError();
  ui::SetForeground(kRed);
  const std::string lines[] = {"File downloaded, but VEXO didn't respond with correct",
                               "S Record Checksum. (Should be " + checksum_text + ".)"};
  for (const std::string& line : lines) ui::WriteLine(line);
  run.outcome.result = DownloadResult::kChecksumMismatch;
  run.outcome.message.assign(std::begin(lines), std::end(lines));
  ui::SetForeground(kBlack);
  // The box must not keep an image whose checksum did not match.
  AwaitRecordsSent();
  Send("^FF\r");
  WaitForPrompt(4, Echo::kOn);
  LongCleanUp();
  run.dialogue.Acknowledge();
}

}  // namespace

std::int64_t DownloadMinutes(std::int64_t file_size, std::int32_t baud) {
  // In 64 bits: a file of more than 2 GiB would give a negative estimate.
  const std::int64_t bytes_per_minute = std::int64_t{baud} * 6;
  if (bytes_per_minute <= 0) return 1;
  return std::max<std::int64_t>(file_size, 0) / bytes_per_minute + 1;
}

void DownloadFlashFile(std::string_view file_name) {
  ScreenDialogue dialogue;
  DownloadFlashFile(util::Settings().DataDir + std::string(file_name), file_name, dialogue);
}

DownloadOutcome DownloadFlashFile(std::string_view path, std::string_view title,
                                  DownloadDialogue& dialogue) {
  DownloadOutcome outcome;
  Run run{dialogue, outcome};
  OpenDownloadBox(title);
  if (const std::vector<std::string> faults = FaultsOfFile(path); !faults.empty()) {
    outcome.result = DownloadResult::kBadFile;
    ui::BeepError();
    ui::SetForeground(kRed);
    ui::WriteLine();
    for (const std::string& line : faults) ui::WriteLine(line);
    ui::WriteLine(kNothingSent);
    outcome.message = faults;
    outcome.message.emplace_back(kNothingSent);
    dialogue.Acknowledge();
    return outcome;
  }
  Send("\r");
  FlushInput();
  if (!boxlink::EnterFlashMode(Echo::kOn)) {
    run.ReportError(DownloadResult::kNoMonitor, {boxlink::ErrorText()});
    return outcome;
  }
  if (AskBeforeOverwriting(run) == Go::kStop) return outcome;

  Send("^FF\r");
  if (!WaitForPrompt(4, Echo::kOn)) {
    run.ReportError(DownloadResult::kNotCleared, {"Can't clear Flash RAM in VEXO-box."});
    return outcome;
  }

  const std::int32_t baud = RaiseLineSpeed();
  if (baud == 0) {
    run.ReportError(DownloadResult::kNoLineSpeed,
                    {"Communication error, no response from VEXO-box.",
                     "Please try to reset the VEXO-Box and restart the program."});
    return outcome;
  }
  outcome.baud = baud;

  Send("LS\r");
  if (!boxlink::WaitForText(Port(), kLoading, {}, 2, Echo::kOff)) {
    run.ReportError(DownloadResult::kNotLoading, {"Can't download Flash-file to RAM in VEXO-box."});
    ShortCleanUp(2);
    return outcome;
  }

  ShowEstimate(path, baud);
  platform::DelayMilliseconds(kQuietLineMs);
  FlushInput();
  platform::DelayMilliseconds(kBeforeStreamMs);
  ui::ShowKeyBar(ui::key_bars::Stop(), "");

  const bool sent = TransferSRecords(path, outcome.checksum_text,
                                     [&dialogue](std::int64_t bytes_read, std::int64_t size) {
                                       dialogue.Progress(bytes_read, size);
                                     });
  if (!sent) {
    ReportStoppedLoad(run);
    return outcome;
  }
  CheckBoxChecksum(run, outcome.checksum_text);
  return outcome;
}

}  // namespace flash
