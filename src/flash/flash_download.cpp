#include "flash/flash_download.h"

#include <algorithm>
#include <array>
#include <string>

#include "flash/flash_monitor.h"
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
#include "ui/press_any_key.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace flash {

namespace {

using namespace ui::colours;
using boxlink::Echo;

constexpr int kMonitorPaceMs = 10;
constexpr int kSpeedSettleMs = 100;
constexpr int kQuietLineMs = 100;
constexpr int kBeforeStreamMs = 1000;
constexpr std::int32_t kBaseBaud = 9600;
constexpr std::uint16_t kRecordsSentSeconds = 10;
constexpr std::string_view kCodeInRam = "Downloaded Code in RAM:";
constexpr std::string_view kLoading = "Loading S Records";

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

void Send(std::string_view text) { boxlink::SendText(Port(), text, kMonitorPaceMs); }

bool WaitForPrompt(std::uint16_t seconds, Echo echo) {
  return boxlink::WaitForText(Port(), boxlink::kMonitorPrompt, {}, seconds, echo);
}

void FlushInput() {
  if (Port() != nullptr) Port()->FlushInput();
}

void PressAnyKey() { ui::PressAnyKey(FlashRequestMonitor); }

// An error block: the beep, then the lines in red after an empty one, then
// the key.
void ReportError(std::initializer_list<std::string_view> lines) {
  ui::BeepError();
  ui::SetForeground(kRed);
  ui::WriteLine();
  for (std::string_view line : lines) ui::WriteLine(line);
  PressAnyKey();
}

void OpenDownloadBox(std::string_view file_name) {
  Send("\r");
  FlushInput();
  ui::ShowKeyBar(ui::key_bars::Empty(), "");
  ui::SetBackground(kBlue);
  ui::SetWindow(1, 7, 80, 23);
  ui::ClearScreen();
  ui::DrawBox(2, 7, 79, 21, kYellow, kWhite, kLightGrey,
              "Downloading Flash-file : " + std::string(file_name), ui::kDoubleFrame,
              ui::Shadow::kDrop);
  ui::SetForeground(kBlack);
}

enum class Go : bool { kStop = false, kOn = true };

// Code the box holds already is overwritten only when the technician says so.
Go AskBeforeOverwriting() {
  Send("CS\r");
  if (!boxlink::WaitForText(Port(), kCodeInRam, boxlink::kMonitorPrompt, 1, Echo::kOff)) {
    return Go::kOn;
  }
  ui::WriteLine(kCodeInRam);
  if (!WaitForPrompt(4, Echo::kOn)) {
    ReportError({"Communication error, no response from VEXO-box."});
    return Go::kStop;
  }
  const bool overwrite = ui::AskQuestion(
      "There is allready code downloaded into VEXO's RAM.\r\nDo you want to overwrite this code ?",
      ui::DefaultAnswer::kYes, FlashRequestMonitor);
  return overwrite ? Go::kOn : Go::kStop;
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

void ReportStoppedLoad() {
  ui::ShowKeyBar(ui::key_bars::Empty(), "");
  ui::BeepError();
  ui::SetForeground(kRed);
  ui::Write("Downloading stoped ");
  const bool box_spoke = Port() != nullptr && Port()->ByteReady();
  ui::WriteLine(box_spoke ? "by VEXO !" : "!");
  ui::SetForeground(kBlack);
  WaitForPrompt(1, Echo::kOn);
  // The Esc that stopped the load, and whatever was typed during it, is
  // spent: the prompt waits for a new key.
  while (platform::KeyPressed()) platform::ReadKey();
  PressAnyKey();
  ShortCleanUp(1);
}

void CheckBoxChecksum(const std::string& checksum_text) {
  ui::ShowKeyBar(ui::key_bars::Empty(), "");
  ui::SetForeground(kRed);
  ui::WriteLine("File Downloaded, waiting for VEXO to respond...");
  ui::SetForeground(kBlack);
  if (boxlink::WaitForText(Port(), checksum_text, boxlink::kMonitorPrompt, 10, Echo::kOn)) {
    WaitForPrompt(3, Echo::kOn);
    ui::SetForeground(kRed);
    ui::BeepSuccess();
    ui::WriteLine(" - Done !");
    LongCleanUp();
    ShowFlashingInstructions();
    PressAnyKey();
    return;
  }
  ui::BeepError();
  ui::BeepError();
  ui::SetForeground(kRed);
  ui::WriteLine("File downloaded, but VEXO didn't respond with correct");
  ui::WriteLine("S Record Checksum. (Should be " + checksum_text + ".)");
  ui::SetForeground(kBlack);
  // The box must not keep an image whose checksum did not match.
  AwaitRecordsSent();
  Send("^FF\r");
  WaitForPrompt(4, Echo::kOn);
  LongCleanUp();
  PressAnyKey();
}

}  // namespace

std::int32_t DownloadMinutes(std::int64_t file_size, std::int32_t baud) {
  const std::int32_t bytes_per_minute = baud * 6;
  if (bytes_per_minute <= 0) return 1;
  return static_cast<std::int32_t>(static_cast<std::int32_t>(file_size) / bytes_per_minute) + 1;
}

void DownloadFlashFile(std::string_view file_name) {
  OpenDownloadBox(file_name);
  if (!boxlink::EnterFlashMode(Echo::kOn)) {
    ReportError({boxlink::ErrorText()});
    return;
  }
  if (AskBeforeOverwriting() == Go::kStop) return;

  Send("^FF\r");
  if (!WaitForPrompt(4, Echo::kOn)) {
    ReportError({"Can't clear Flash RAM in VEXO-box."});
    return;
  }

  const std::int32_t baud = RaiseLineSpeed();
  if (baud == 0) {
    ReportError({"Communication error, no response from VEXO-box.",
                 "Please try to reset the VEXO-Box and restart the program."});
    return;
  }

  Send("LS\r");
  if (!boxlink::WaitForText(Port(), kLoading, {}, 2, Echo::kOff)) {
    ReportError({"Can't download Flash-file to RAM in VEXO-box."});
    ShortCleanUp(2);
    return;
  }

  const std::string path = util::Settings().DataDir + std::string(file_name);
  ShowEstimate(path, baud);
  platform::DelayMilliseconds(kQuietLineMs);
  FlushInput();
  platform::DelayMilliseconds(kBeforeStreamMs);
  ui::ShowKeyBar(ui::key_bars::Stop(), "");

  std::string checksum_text;
  if (!TransferSRecords(path, checksum_text)) {
    ReportStoppedLoad();
    return;
  }
  CheckBoxChecksum(checksum_text);
}

}  // namespace flash
