#include "link/bring_up.h"

#include "link/box_responds.h"
#include "link/frame.h"
#include "link/line_speed.h"
#include "link/monitor.h"
#include "platform/clock.h"

namespace boxlink {

namespace {

constexpr int kAfterCommandMs = 100;
constexpr int kAfterWakeUpMs = 500;
constexpr std::uint16_t kPromptSeconds = 1;

constexpr std::string_view kWakeMonitor = "FLASH\r\r\r";
constexpr std::string_view kMonitorTo9600 = "Baud 9600\r";
constexpr std::string_view kLeaveMonitor = "\r\r\rVEXO\r";
constexpr std::string_view kWhatNext =
    "Hit Enter to try again, B to bybass test or any other key to exit...";

bool BoxHandlesFrames(BoxSession& session) {
  return EnterFlashMode(session, nullptr) && BoxResponds(session);
}

// The prompt is looked for only when something came back at all, so that a
// silent line costs no prompt wait.
bool MonitorAnswers(BoxSession& session) {
  return session.port->ByteReady() &&
         WaitForText(session, kMonitorPrompt, {}, kPromptSeconds, nullptr);
}

void WakeMonitor(BoxSession& session) {
  SendText(session, kWakeMonitor, kMonitorPaceMs);
  platform::DelayMilliseconds(kAfterCommandMs);
}

// The monitor, at whichever of the three speeds it answers, told to come
// down to 9600, and the PC side with it.
void MonitorTo9600(BoxSession& session) {
  WakeMonitor(session);
  if (MonitorAnswers(session)) return;
  SetLineBaud(session, 19200);
  WakeMonitor(session);
  if (!MonitorAnswers(session)) {
    // The last speed there is: the monitor is told to come down whether
    // or not it showed its prompt.
    SetLineBaud(session, 38400);
    WakeMonitor(session);
  }
  SendText(session, kMonitorTo9600, kMonitorPaceMs);
  platform::DelayMilliseconds(kAfterCommandMs);
  session.port->FlushInput();
  SetLineBaud(session, 9600);
}

// One attempt; true when the box answers frames at 9600.
bool Attempt(BoxSession& session, BringUpObserver& observer) {
  observer.AttemptBegins();
  platform::SerialPort& port = *session.port;
  if (BoxHandlesFrames(session)) {
    port.FlushInput();
    return true;
  }
  observer.Text("Initializing VEXO...");
  port.FlushInput();
  MonitorTo9600(session);
  SendText(session, kLeaveMonitor, kMonitorPaceMs);
  platform::DelayMilliseconds(kAfterWakeUpMs);
  port.FlushInput();
  if (BoxHandlesFrames(session)) {
    observer.Line("OK");
    port.FlushInput();
    return true;
  }
  return false;
}

}  // namespace

std::string ComPortName(std::uint8_t port_number, std::string_view device_path) {
  if (!device_path.empty()) return std::string(device_path);
  // std::to_string takes the number as an integer, so 2 gives "Com2"; appending the std::uint8_t
  // itself would add the character with code 2.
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

std::unique_ptr<platform::SerialPort> OpenBoxPort(std::uint8_t port_number,
                                                  std::string_view device_path, std::int32_t baud,
                                                  std::string& reason) {
  std::string device(device_path);
  if (device.empty()) {
    device = platform::ComPortDevice(port_number);
    if (device.empty()) {
      reason = "Wrong Comport specified. Use Com1-Com4.";
      return nullptr;
    }
  }
  auto port = std::make_unique<platform::SerialPort>();
  platform::LineSettings line;
  line.baud = baud;
  if (!port->Open(device, line) || LineError(port.get())) {
    reason =
        OpenFailureText(ComPortName(port_number, device_path), port->Status(), port->StatusText());
    return nullptr;
  }
  port->SetFlowControl(platform::FlowControl::kBothDirections, platform::kFlowFullMark,
                       platform::kFlowResumeMark);
  port->SetDtr(platform::ModemLine::kOff);
  port->SetRts(platform::ModemLine::kOff);
  return port;
}

BringUp BringUpBox(BoxSession& session, const BringUpOptions& options, BringUpObserver& observer) {
  if (session.port == nullptr) return BringUp::kEnd;
  session.line_speed = session.port->Baud();
  for (;;) {
    if (Attempt(session, observer)) return BringUp::kBoxAnswers;
    observer.Line("Failed !");
    observer.Line(kBoxSilent);
    if (options.retry == BringUpOptions::Retry::kOnce) return BringUp::kEnd;
    switch (observer.AskAfterFailure(kWhatNext)) {
      case AfterFailure::kTryAgain: continue;
      case AfterFailure::kBypass: return BringUp::kBypassed;
      case AfterFailure::kEnd: return BringUp::kEnd;
    }
  }
}

}  // namespace boxlink
