#include "flex/lock_radio.h"

#include <algorithm>
#include <string>

#include "flex/flex_radio.h"
#include "link/error_text.h"
#include "platform/clock.h"
#include "radio/eeprom_element.h"
#include "radio/radio_access.h"
#include "ui/colours.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/settings.h"

namespace flex {

namespace {

using namespace ui::colours;

constexpr int kBoxLeft = 5, kBoxTop = 5, kBoxRight = 75, kBoxBottom = 12;
// One column of margin inside the frame.
constexpr int kTextLeft = 7, kTextTop = 6, kTextRight = 74, kTextBottom = 11;
// A radio that had to be switched on needs this long before it is read.
constexpr int kStartUpMs = 700;

// The identification test and the flexing, reported in the window.
void LockIfSarvelRadio() {
  const int start_up_ms = radio::RadioIsOn() ? 0 : kStartUpMs;
  if (!radio::EnsureRadioOn(radio::ShowProgress::kYes)) {
    ui::WriteLine(boxlink::ErrorText());
    return;
  }
  platform::DelayMilliseconds(start_up_ms);
  ui::WriteLine();

  radio::EepromElement identification;
  if (!radio::ReadMap1Element(kIdentificationElement, 1, identification)) {
    ui::WriteLine("No response from VEXO, check connections.");
    return;
  }
  if (!IsOperatorIdentification(identification.Data())) {
    ui::WriteLine("This radio can't be locked, it's not a Sarvel radio.");
    return;
  }
  ui::Write("Flexing Lock-data to radio...");
  const bool flexed =
      FlexRadio(util::Settings().DataDir + std::string(kLockFileName), Display::kOff);
  ui::WriteLine(flexed ? "Done!" : "Failed!, Try again");
  ui::WriteLine();
}

}  // namespace

bool IsOperatorIdentification(std::span<const std::uint8_t> element_data) {
  return std::equal(element_data.begin(), element_data.end(), kOperatorIdentification.begin(),
                    kOperatorIdentification.end());
}

void LockRadio() {
  {
    const ui::ScreenLevel level;
    ui::ShowKeyBar(ui::key_bars::Empty(), "");
    ui::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, ui::kWorkBox, "Lock Sarvel Radio");
    ui::SetWindow(kTextLeft, kTextTop, kTextRight, kTextBottom);
    ui::SetForeground(kRed);
    ui::WriteLine();
    LockIfSarvelRadio();
    ui::SetForeground(kBlack);
    ui::Write("Press any key to continue...");
    ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
  }
  util::CursorRestore();
}

}  // namespace flex
