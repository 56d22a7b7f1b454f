#include "screens/flash_monitor_screen.h"

#include <string>

#include "platform/clock.h"
#include "screens/run_screen.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/look.h"
#include "ui/palette.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"

namespace screens {

namespace {

constexpr int kFadeInStepMs = 10;
constexpr int kFailedBeepGapMs = 100;
// A box waiting for its key blocks this long at most between looks; box
// data and keys end the wait early.
constexpr int kMessageWaitMs = 1000;

constexpr int kMessageLeft = 8, kMessageTop = 4, kMessageRight = 72, kMessageBottom = 13;

using namespace ui::colours;

// A message must not appear on a screen the saver has faded out.
void FadeInIfDark() {
  if (ui::SaverActive()) ui::FadeIn(kFadeInStepMs);
}

// Only the notices read the port meanwhile, so a notice that comes while
// the box is up still counts.
void WatchUntilKeyOrNotice(boxlink::BoxSession& session) {
  flash::FlashNotices& notices = ProgramFlashNotices();
  while (!ui::KeyPressed() && !notices.Pending()) notices.WatchLine(session, kMessageWaitMs);
}

void DiscardKeys() {
  while (ui::KeyPressed()) ui::ReadKey();
}

// On a screen level the caller holds.
void OpenMessageBox(int frame_colour, int title_colour) {
  FadeInIfDark();
  ui::BeepError();
  ui::SetBackground(kWhite);
  const ui::BoxStyle style{frame_colour, title_colour, kWhite, ui::kDoubleFrame, ui::Shadow::kDrop};
  ui::DrawBox(kMessageLeft, kMessageTop, kMessageRight, kMessageBottom, style, "Message");
}

// The heading line in its own colours right across the box.
void WriteHeading(int foreground, int background, std::string_view heading) {
  ui::SetForeground(foreground);
  ui::SetBackground(background);
  ui::WriteLine();
  ui::Write(heading);
  ui::ClearToLineEnd();
}

// The box and its wait for the prompt; the key that ends it is left waiting.
void AttendFlashing(boxlink::BoxSession& session) {
  OpenMessageBox(kRed, kBlack);
  WriteHeading(kYellow, kRed, "                           ATTENTION !");
  ui::SetForeground(kBlack);
  ui::SetBackground(kWhite);
  ui::WriteLine();
  ui::WriteLine(" Radio is now beeing Flashed with new software from VEXO-Box !");
  ui::WriteLine(" Do not touch any keys or cables during this procedure, or the");
  ui::WriteLine(" radio's software may be corrupted.");

  // The box's progress is shown as it comes; its prompt ends the flashing.
  CursorReports echo;
  if (flash::AwaitFlashingEnd(session, echo)) {
    ui::Beep(ui::kSuccessBeepHz);
    ui::GotoXY(1, ui::CursorRow());
    ui::Write(" Done !");
  } else {
    ui::BeepRefused();
    ui::WriteLine();
    ui::Write(" Failed ! Radio didn't respond");
    platform::DelayMilliseconds(kFailedBeepGapMs);
    ui::BeepRefused();
  }
  ui::Write(std::string(" ") + std::string(ui::kPressAnyKey));

  ResetFlashMonitor();
  WatchUntilKeyOrNotice(session);
}

}  // namespace

flash::FlashNotices& ProgramFlashNotices() {
  static flash::FlashNotices notices;
  return notices;
}

void FlashRequestMonitor(boxlink::BoxSession& session) {
  // Everything already waiting up to the first complete notice: the key
  // wait blocks between its calls, so one character a call would trail
  // behind the box.
  flash::FlashNotices& notices = ProgramFlashNotices();
  notices.WatchWaiting(session);
  if (notices.FlashingStarted()) ShowFlashingAttention(session);
  // A request that ended the attention box is shown at once.
  if (notices.FlashRequested()) ShowFlashRequestInfo(session);
}

ui::IdleProcedure FlashMonitorIdle(boxlink::BoxSession& session) {
  return [&session] { FlashRequestMonitor(session); };
}

void ShowFlashingAttention(boxlink::BoxSession& session) {
  {
    const ui::ScreenLevel level;
    AttendFlashing(session);
  }
  // Keys pressed while the radio was flashed do nothing else.
  DiscardKeys();
}

void ShowFlashRequestInfo(boxlink::BoxSession& session) {
  const ui::ScreenLevel level;
  OpenMessageBox(kLightGrey, kDarkGrey);
  WriteHeading(kRed, kLightGrey, "                          INFORMATION:");
  ui::SetForeground(kDarkGrey);
  ui::SetBackground(kWhite);
  ui::WriteLine();
  ui::WriteLine(" Radio requests Flashing. To Flash the radio you must first");
  ui::WriteLine(" download a Flash-file (radio software) to the VEXO-Box.");
  ui::WriteLine();
  ui::SetForeground(kBlack);
  ui::Write(std::string(" ") + std::string(ui::kPressAnyKey));

  ResetFlashMonitor();
  WatchUntilKeyOrNotice(session);
  DiscardKeys();
}

bool FlashingStarted() { return ProgramFlashNotices().FlashingStarted(); }

bool FlashRequested() { return ProgramFlashNotices().FlashRequested(); }

void ResetFlashMonitor() { ProgramFlashNotices().Reset(); }

}  // namespace screens
