#include "screens/baud_rate_screen.h"

#include <string>
#include <string_view>

#include "link/line_speed.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace screens {

namespace {

using namespace ui::colours;

constexpr int kLeft = 10, kTop = 5, kRight = 70, kBottom = 15;
// Just after "New Baud: ".
constexpr int kRateColumn = 11;
using namespace ui::keys;
constexpr std::uint8_t kSpace = 0x20;

void ShowRate() {
  ui::GotoXY(kRateColumn, ui::CursorRow());
  // Four blanks wipe what a longer rate left.
  ui::Write(std::to_string(util::Settings().BaudRate) + "    ");
}

// Space, Enter and Esc act; an extended key is read whole and dropped.
std::uint8_t SelectionKey() {
  std::uint8_t key = 0;
  do {
    key = ui::WaitKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
    if (key == 0) {
      ui::ReadKey();
    } else if (key == kSpace) {
      util::Settings().BaudRate = NextBaudRate(util::Settings().BaudRate);
    }
    ShowRate();
  } while (key != kEnter && key != kEsc);
  return key;
}

class SwitchScreen : public boxlink::LineSpeedObserver {
 public:
  // The status below the rate, the reason over the key help, all of its line.
  void Refused(boxlink::LinkOutcome outcome, std::string_view reason) override {
    ui::BeepRefused();
    ui::WriteLine("Error: " + std::to_string(boxlink::OutcomeNumber(outcome)));
    ui::Write(reason);
    ui::ClearToLineEnd();
    ui::WriteLine();
    ui::WriteLine("Press any key to continue");
    ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
  }
};

}  // namespace

std::int32_t NextBaudRate(std::int32_t baud) {
  switch (baud) {
    case 9600: return 19200;
    case 19200: return 38400;
    case 38400: return 9600;
    default: return baud;
  }
}

void SelectBaudRate(boxlink::BoxSession& session) {
  std::int32_t& baud = util::Settings().BaudRate;
  const std::int32_t saved = baud;
  const ui::ScreenLevel level;
  ui::SetForeground(kLightGrey);
  ui::SetBackground(kBlack);
  ui::SetWindow(kLeft, kTop, kRight, kBottom);
  ui::ClearScreen();
  ui::WriteLine("Current Baud: " + std::to_string(baud));
  ui::WriteLine("New Baud: " + std::to_string(baud));
  ui::Write("(Enter to select, Spacebar toggles. Press Esc to exit)");
  ui::GotoXY(kRateColumn, 2);

  if (SelectionKey() == kEsc) {
    baud = saved;
    return;
  }
  SwitchScreen screen;
  boxlink::SwitchLineSpeed(session, baud, screen);
}

}  // namespace screens
