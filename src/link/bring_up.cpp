#include "link/bring_up.h"

#include <memory>

#include "link/box_responds.h"
#include "link/frame.h"
#include "link/line_speed.h"
#include "link/link_port.h"
#include "link/monitor.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/keys.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace boxlink {

namespace {

using namespace ui::colours;
constexpr int kAfterCommandMs = 100;
constexpr int kAfterWakeUpMs = 500;
constexpr std::uint16_t kPromptSeconds = 1;
using ui::keys::kEnter;

constexpr std::string_view kWakeMonitor = "FLASH\r\r\r";
constexpr std::string_view kMonitorTo9600 = "Baud 9600\r";
constexpr std::string_view kLeaveMonitor = "\r\r\rVEXO\r";

void ReportAndWaitForKey(const std::string& message) {
  ui::WriteLine(message);
  ui::Write(ui::kPressAnyKey);
  ui::ReadWholeKey();
  platform::WriteStandardOutput(message + "\n");
}

bool BoxHandlesFrames() { return EnterFlashMode(Echo::kOff) && BoxResponds(); }

// The prompt is looked for only when something came back at all, so that a
// silent line costs no prompt wait.
bool MonitorAnswers(platform::SerialPort& port) {
  return port.ByteReady() && WaitForText(&port, kMonitorPrompt, {}, kPromptSeconds, Echo::kOff);
}

void WakeMonitor(platform::SerialPort& port) {
  SendText(&port, kWakeMonitor, kMonitorPaceMs);
  platform::DelayMilliseconds(kAfterCommandMs);
}

// One attempt of the bring-up; true when the box answers frames at 9600.
bool Attempt(platform::SerialPort& port) {
  ui::ClearScreen();
  if (BoxHandlesFrames()) {
    port.FlushInput();
    return true;
  }
  ui::Write("Initializing VEXO...");
  port.FlushInput();
  WakeMonitor(port);
  if (!MonitorAnswers(port)) {
    SetLineBaud(&port, 19200);
    WakeMonitor(port);
    if (!MonitorAnswers(port)) {
      // The last speed there is: the monitor is told to come down whether
      // or not it showed its prompt.
      SetLineBaud(&port, 38400);
      WakeMonitor(port);
    }
    SendText(&port, kMonitorTo9600, kMonitorPaceMs);
    platform::DelayMilliseconds(kAfterCommandMs);
    port.FlushInput();
    SetLineBaud(&port, 9600);
  }
  SendText(&port, kLeaveMonitor, kMonitorPaceMs);
  platform::DelayMilliseconds(kAfterWakeUpMs);
  port.FlushInput();
  if (BoxHandlesFrames()) {
    ui::WriteLine("OK");
    port.FlushInput();
    return true;
  }
  return false;
}

}  // namespace

std::string ComPortName(std::uint8_t port_number, std::string_view device_path) {
  if (!device_path.empty()) return std::string(device_path);
  return "Com" + std::to_string(port_number);
}

std::string OpenFailureText(std::string_view port_name, std::uint16_t status,
                            std::string_view status_text) {
  std::string text =
      "Failed to open port " + std::string(port_name) + ". (" + std::string(status_text) + ")";
  if (status == platform::kSerialAccessDenied) {
    text += "\r\nSerial ports belong to the dialout group: sudo usermod -aG dialout $USER,"
            "\r\nthen log in again.";
  }
  return text;
}

bool OpenLinkPort(std::uint8_t port_number, std::string_view device_path, std::string& reason) {
  std::string device(device_path);
  if (device.empty()) {
    device = platform::ComPortDevice(port_number);
    if (device.empty()) {
      reason = "Wrong Comport specified. Use Com1-Com4.";
      return false;
    }
  }
  auto port = std::make_unique<platform::SerialPort>();
  platform::LineSettings line;
  line.baud = util::Settings().BaudRate;
  if (!port->Open(device, line) || LineError(port.get())) {
    reason =
        OpenFailureText(ComPortName(port_number, device_path), port->Status(), port->StatusText());
    return false;
  }
  port->SetFlowControl(platform::FlowControl::kBothDirections, platform::kFlowFullMark,
                       platform::kFlowResumeMark);
  port->SetDtr(platform::ModemLine::kOff);
  port->SetRts(platform::ModemLine::kOff);
  InstallLinkPort(std::move(port));
  ForgetLineHistory();
  return true;
}

bool OpenComPort(std::uint8_t port_number, std::string_view device_path) {
  std::string reason;
  if (OpenLinkPort(port_number, device_path, reason)) return true;
  ReportAndWaitForKey(reason);
  return false;
}

bool BringUpAttempt() {
  platform::SerialPort* port = LinkPort();
  return port != nullptr && Attempt(*port);
}

BringUp InitializeBox(std::string_view program_directory) {
  ui::PushScreen();
  ui::SetForeground(kWhite);
  ui::SetBackground(kBlack);
  util::RunSettings& settings = util::Settings();
  if (settings.DataDir.empty()) settings.DataDir = program_directory;
  if (!OpenComPort(settings.ComPort, settings.ComPortDevice)) return BringUp::kEnd;
  for (;;) {
    if (BringUpAttempt()) return BringUp::kBoxAnswers;
    ui::WriteLine("Failed !");
    ui::WriteLine("VEXO-box doesn't respond, check connections and/or restart VEXO-box.");
    ui::Write("Hit Enter to try again, B to bybass test or any other key to exit...");
    std::uint8_t key = ui::ReadWholeKey().character;
    if (key == kEnter) continue;
    if (key == 'B' || key == 'b') return BringUp::kBypassed;
    return BringUp::kEnd;
  }
}

}  // namespace boxlink
