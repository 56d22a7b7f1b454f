#include "screens/radio_flash_screen.h"

#include <string>

#include "flash/radio_flash.h"
#include "screens/flash_monitor_screen.h"
#include "screens/run_screen.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/key_bar.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/cursor.h"

namespace screens {

namespace {

using flash::RadioFlashResult;
using namespace ui::colours;

void DrawRadioFlashingBox() {
  ui::DrawBox(14, 5, 66, 17, ui::kWorkBox, "Radio Flashing");
  ui::SetForeground(ui::kWorkTextColour);
}

// The cursor the box changed goes back on the way out.
void AcknowledgeAndEnd(boxlink::BoxSession& session) {
  ui::PressAnyKey(FlashMonitorIdle(session));
  util::CursorRestore();
}

class RadioFlashScreen final : public flash::RadioFlashObserver {
 public:
  void Text(std::string_view text) override { ui::Write(text); }
  void Line(std::string_view text) override { ui::WriteLine(text); }
  void RadioOff() override {
    util::CursorUnderline();
    DrawRadioFlashingBox();
  }
  void BoxReady() override { util::CursorRestore(); }
};

// The reason a flashing cannot start, for every state but ready and idle.
void ShowStateMessage(int state) {
  switch (state) {
    case flash::kFlashStateNoAnswer:
      ui::WriteLine("No response from the VEXO-Box. Please check the");
      ui::WriteLine("connections and try again.");
      break;
    case flash::kFlashStateNoCode:
      ui::WriteLine("There is no code downloaded into the VEXO-Box.");
      ui::WriteLine("Please download a Flash-file and try again.");
      break;
    default:
      ui::WriteLine("Unrecognized error, VEXO respons=" + std::to_string(state) + ".");
      break;
  }
}

void ShowRadioNotOn(boxlink::BoxSession& session) {
  ui::BeepRefused();
  ui::WriteLine(session.error_text);
  ui::WriteLine();
  ui::WriteLine("Please correct the problem and try again.");
  ui::WriteLine();
  AcknowledgeAndEnd(session);
}

void ShowNotStarted(boxlink::BoxSession& session) {
  util::CursorUnderline();
  DrawRadioFlashingBox();
  ui::BeepRefused();
  ui::WriteLine("Sorry, can't start the Flash procedure!");
  ui::WriteLine("Please restart the program and the VEXO-Box and try again.");
  ui::WriteLine();
  AcknowledgeAndEnd(session);
}

void ShowNotReady(boxlink::BoxSession& session, int state) {
  util::CursorUnderline();
  DrawRadioFlashingBox();
  ui::WriteLine();
  if (state == flash::kFlashStateIdle) {
    util::CursorRestore();
    return;
  }
  ShowStateMessage(state);
  ui::WriteLine();
  AcknowledgeAndEnd(session);
}

// The description's window starts two columns in from the frame.
void OpenFlashInfoBox() {
  ui::ShowKeyBar(ui::key_bars::Empty(), {});
  ui::DrawBox(5, 5, 75, 12, ui::kWorkBox, "Flash information");
  const ui::TextWindow inside = ui::CurrentWindow();
  ui::SetWindow(inside.left + 1, inside.top, inside.right, inside.bottom);
  ui::SetForeground(kBlack);
}

void ShowFlashInfoError(std::string_view line) {
  ui::BeepError();
  ui::SetForeground(kRed);
  ui::WriteLine();
  ui::WriteLine(line);
}

}  // namespace

void StartRadioFlash(boxlink::BoxSession& session) {
  const ui::ScreenLevel level;
  RadioFlashScreen screen;
  const flash::RadioFlashOutcome outcome = flash::StartRadioFlash(session, screen);
  switch (outcome.result) {
    case RadioFlashResult::kStarted: return;
    case RadioFlashResult::kRadioNotOn: ShowRadioNotOn(session); return;
    case RadioFlashResult::kNotStarted: ShowNotStarted(session); return;
    case RadioFlashResult::kNotReady: ShowNotReady(session, outcome.state); return;
  }
}

void ShowFlashInfo(boxlink::BoxSession& session) {
  const ui::ScreenLevel level;
  OpenFlashInfoBox();
  CursorReports echo;
  switch (flash::ReadFlashInfo(session, echo)) {
    case flash::FlashInfoResult::kNoMonitor: ShowFlashInfoError(session.error_text); break;
    case flash::FlashInfoResult::kNoAnswer:
      ShowFlashInfoError("Communication error, no response from VEXO-box.");
      break;
    case flash::FlashInfoResult::kShown:
      // The echoed prompt goes; the prompt to the technician takes its place.
      ui::SetForeground(kRed);
      ui::GotoXY(1, ui::CursorRow());
      ui::ClearToLineEnd();
      ui::WriteLine();
      break;
  }
  ui::PressAnyKey(FlashMonitorIdle(session));
}

}  // namespace screens
