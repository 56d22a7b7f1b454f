#include "flash/flash_monitor.h"

#include <string>

#include "link/link_port.h"
#include "link/monitor.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/serial.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/palette.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"

namespace flash {

namespace {

// The box prints its prompt when the radio is done; a flashing takes 43 s.
constexpr std::uint16_t kFlashingPromptSeconds = 60;
constexpr int kFadeInStepMs = 10;
constexpr int kFailedBeepGapMs = 100;
// A box waiting for its key blocks this long at most between looks; box
// data and keys end the wait early.
constexpr int kMessageWaitMs = 1000;

constexpr int kMessageLeft = 8, kMessageTop = 4, kMessageRight = 72, kMessageBottom = 13;

using namespace ui::colours;

struct MonitorState {
  NoticeMatcher flashing{kFlashingNotice};
  NoticeMatcher request{kFlashRequestNotice};
  bool flashing_started = false;
  bool flash_requested = false;
};

MonitorState& State() {
  static MonitorState state;
  return state;
}

bool NoticePending() { return State().flashing_started || State().flash_requested; }

// A message must not appear on a screen the saver has faded out.
void FadeInIfDark() {
  if (ui::SaverActive()) ui::FadeIn(kFadeInStepMs);
}

// Only WatchFlashMessages reads the port meanwhile, so a notice that comes
// while the box is up still counts.
void WatchUntilKeyOrNotice() {
  while (!ui::KeyPressed() && !NoticePending()) {
    platform::SerialPort* port = boxlink::LinkPort();
    if (port != nullptr && port->ByteReady()) {
      WatchFlashMessages();
    } else if (port != nullptr) {
      port->WaitInput(kMessageWaitMs);
    } else {
      platform::CurrentHost().Wait(kMessageWaitMs);
    }
  }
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

}  // namespace

bool NoticeMatcher::Offer(std::uint8_t character) {
  ++position_;
  if (static_cast<std::uint8_t>(text_[position_ - 1]) == character) {
    if (position_ < text_.size()) return false;
    position_ = 0;
    return true;
  }
  position_ = static_cast<std::uint8_t>(text_[0]) == character ? 1 : 0;
  return false;
}

void FlashRequestMonitor() {
  // Everything already waiting up to the first complete notice: the key
  // wait blocks between its calls, so one character a call would trail
  // behind the box.
  platform::SerialPort* port = boxlink::LinkPort();
  while (port != nullptr && !NoticePending() && port->ByteReady()) WatchFlashMessages();
  if (State().flashing_started) ShowFlashingAttention();
  // A request that ended the attention box is shown at once.
  if (State().flash_requested) ShowFlashRequestInfo();
}

void WatchFlashMessages() {
  platform::SerialPort* port = boxlink::LinkPort();
  if (port == nullptr || !port->ByteReady()) return;
  const std::uint8_t character = port->GetByte();
  MonitorState& state = State();
  if (state.flashing.Offer(character)) state.flashing_started = true;
  if (state.request.Offer(character)) state.flash_requested = true;
}

namespace {

// The box and its wait for the prompt; the key that ends it is left waiting.
void AttendFlashing() {
  OpenMessageBox(kRed, kBlack);
  WriteHeading(kYellow, kRed, "                           ATTENTION !");
  ui::SetForeground(kBlack);
  ui::SetBackground(kWhite);
  ui::WriteLine();
  ui::WriteLine(" Radio is now beeing Flashed with new software from VEXO-Box !");
  ui::WriteLine(" Do not touch any keys or cables during this procedure, or the");
  ui::WriteLine(" radio's software may be corrupted.");

  // The box's progress is shown as it comes; its prompt ends the flashing.
  if (boxlink::WaitForText(boxlink::LinkPort(), boxlink::kMonitorPrompt, {}, kFlashingPromptSeconds,
                           boxlink::Echo::kOn)) {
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
  WatchUntilKeyOrNotice();
}

}  // namespace

void ShowFlashingAttention() {
  {
    const ui::ScreenLevel level;
    AttendFlashing();
  }
  // Keys pressed while the radio was flashed do nothing else.
  DiscardKeys();
}

void ShowFlashRequestInfo() {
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
  WatchUntilKeyOrNotice();
  DiscardKeys();
}

bool FlashingStarted() { return State().flashing_started; }

bool FlashRequested() { return State().flash_requested; }

void ResetFlashMonitor() {
  MonitorState& state = State();
  state.flashing.Reset();
  state.request.Reset();
  state.flashing_started = false;
  state.flash_requested = false;
}

}  // namespace flash
