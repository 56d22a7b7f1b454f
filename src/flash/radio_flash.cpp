#include "flash/radio_flash.h"

#include <string>

#include "flash/flash_monitor.h"
#include "link/error_text.h"
#include "link/frame.h"
#include "link/link_port.h"
#include "link/monitor.h"
#include "platform/clock.h"
#include "radio/radio_access.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/cursor.h"

namespace flash {

namespace {

using boxlink::LinkFrame;
using boxlink::LinkStatus;

namespace request = boxlink::request;
constexpr std::uint16_t kFlashStateSeconds = 3;

// The box takes the command that starts the flashing only this slowly.
constexpr int kFlashCommandPaceMs = 100;
constexpr std::uint16_t kDescriptionSeconds = 4;
constexpr int kRadioSettleMs = 1000;
constexpr int kFlashStartSettleMs = 100;

using namespace ui::colours;

void DrawRadioFlashingBox() {
  ui::DrawBox(14, 5, 66, 17, ui::kWorkBox, "Radio Flashing");
  ui::SetForeground(ui::kWorkTextColour);
}

void PressAnyKey() { ui::PressAnyKey(FlashRequestMonitor); }

// On the way out of a flashing that did not start: the cursor the box
// changed goes back.
void EndRadioFlash() { util::CursorRestore(); }

// The reason a flashing cannot start, for every state but ready and idle.
void ShowStateMessage(int state) {
  switch (state) {
    case kFlashStateNoAnswer:
      ui::WriteLine("No response from the VEXO-Box. Please check the");
      ui::WriteLine("connections and try again.");
      break;
    case kFlashStateNoCode:
      ui::WriteLine("There is no code downloaded into the VEXO-Box.");
      ui::WriteLine("Please download a Flash-file and try again.");
      break;
    default:
      ui::WriteLine("Unrecognized error, VEXO respons=" + std::to_string(state) + ".");
      break;
  }
}

bool SendBoxFlashRequest(std::uint8_t flash_request) {
  boxlink::SendFrame(boxlink::LinkPort(),
                     boxlink::MakeFrame({request::kBox, request::kBoxFlash, flash_request}));
  return LinkStatus() == boxlink::kLinkOk;
}

}  // namespace

bool SendFlashStart() { return SendBoxFlashRequest(request::kFlashStart); }

int QueryFlashState() {
  LinkFrame frame = boxlink::MakeFrame({request::kBox, request::kBoxFlash, request::kFlashState});
  boxlink::SendFrame(boxlink::LinkPort(), frame);
  if (LinkStatus() != boxlink::kLinkOk) return kFlashStateNoAnswer;
  boxlink::GetFrame(boxlink::LinkPort(), frame, kFlashStateSeconds);
  if (LinkStatus() != boxlink::kLinkOk || frame.Len() != 3 || frame.Content(0) != request::kBox ||
      frame.Content(1) != request::kFlashStateAnswer) {
    return kFlashStateNoAnswer;
  }
  return frame.Content(2);
}

bool SendMonitorOn() { return SendBoxFlashRequest(request::kMonitorOn); }

void StartRadioFlash() {
  const ui::ScreenLevel level;
  if (!radio::RadioIsOn()) {
    util::CursorUnderline();
    DrawRadioFlashingBox();
    if (!radio::EnsureRadioOn(radio::ShowProgress::kYes)) {
      ui::BeepRefused();
      ui::WriteLine(boxlink::ErrorText());
      ui::WriteLine();
      ui::WriteLine("Please correct the problem and try again.");
      ui::WriteLine();
      PressAnyKey();
      EndRadioFlash();
      return;
    }
    platform::DelayMilliseconds(kRadioSettleMs);
    ui::WriteLine("OK");
  }

  SendFlashStart();  // the box's answer tells nothing the state query does not
  platform::DelayMilliseconds(kFlashStartSettleMs);
  const int state = QueryFlashState();

  if (state == kFlashStateReady) {
    util::CursorRestore();
    if (SendMonitorOn()) {
      // The rest is the box's: FlashRequestMonitor reports the flashing.
      boxlink::SendText(boxlink::LinkPort(), "P\r", kFlashCommandPaceMs);
      return;
    }
    util::CursorUnderline();
    DrawRadioFlashingBox();
    ui::BeepRefused();
    ui::WriteLine("Sorry, can't start the Flash procedure!");
    ui::WriteLine("Please restart the program and the VEXO-Box and try again.");
    ui::WriteLine();
    PressAnyKey();
    EndRadioFlash();
    return;
  }

  radio::RadioIsOn();  // one more exchange; its answer is not needed
  util::CursorUnderline();
  DrawRadioFlashingBox();
  ui::WriteLine();
  if (state == kFlashStateIdle) {
    EndRadioFlash();
    return;
  }
  ShowStateMessage(state);
  ui::WriteLine();
  PressAnyKey();
  EndRadioFlash();
}

void ShowFlashInfo() {
  const ui::ScreenLevel level;
  platform::SerialPort* port = boxlink::LinkPort();
  boxlink::SendText(port, "\r", boxlink::kMonitorPaceMs);
  if (port != nullptr) port->FlushInput();
  ui::ShowKeyBar(ui::key_bars::Empty(), {});

  ui::DrawBox(5, 5, 75, 12, ui::kWorkBox, "Flash information");
  // The box's description starts two columns in from the frame.
  const ui::TextWindow inside = ui::CurrentWindow();
  ui::SetWindow(inside.left + 1, inside.top, inside.right, inside.bottom);
  ui::SetForeground(kBlack);

  if (!boxlink::EnterFlashMode(boxlink::Echo::kOff)) {
    ui::BeepError();
    ui::SetForeground(kRed);
    ui::WriteLine();
    ui::WriteLine(boxlink::ErrorText());
    PressAnyKey();
    return;
  }

  boxlink::SendText(port, "CS\r", boxlink::kMonitorPaceMs);
  if (!boxlink::WaitForText(port, boxlink::kMonitorPrompt, {}, kDescriptionSeconds,
                            boxlink::Echo::kOn)) {
    ui::BeepError();
    ui::SetForeground(kRed);
    ui::WriteLine();
    ui::WriteLine("Communication error, no response from VEXO-box.");
    PressAnyKey();
    return;
  }
  // The echoed prompt goes; the prompt to the technician takes its place.
  ui::SetForeground(kRed);
  ui::GotoXY(1, ui::CursorRow());
  ui::ClearToLineEnd();
  ui::WriteLine();
  PressAnyKey();
}

}  // namespace flash
