#include "screens/remote_control_screen.h"

#include <optional>
#include <string>
#include <string_view>

#include "radio/remote_control.h"
#include "screens/radio_info_screen.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/keys.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/upper_case.h"

namespace screens {

namespace {

using namespace ui::colours;
using namespace ui::keys;

constexpr int kBoxLeft = 18, kBoxTop = 5, kBoxRight = 58, kBoxBottom = 14;
constexpr std::string_view kBoxTitle = "Remote Radio Control";
constexpr int kDisplayBoxLeft = 30, kDisplayBoxTop = 6, kDisplayBoxRight = 45,
              kDisplayBoxBottom = 9;
constexpr int kDisplayLeft = 32, kDisplayTop = 7, kDisplayRight = 43, kDisplayBottom = 8;

// The status values, written straight into video memory.
constexpr int kFlipColumn = 33, kFlipRow = 12;
constexpr int kSimColumn = 33, kSimRow = 13;
constexpr int kKeyColumn = 54, kKeyRow = 12;
constexpr int kRingerColumn = 54, kRingerRow = 13;

void DrawRemoteBox() {
  ui::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, ui::kRemoteControlBox, kBoxTitle);
}

enum class Active : bool { kNo = false, kYes = true };

void ShowStatus(int column, int row, std::string_view value, Active active) {
  ui::WriteAtAbs(column, row, kBlack, active == Active::kYes ? kYellow : kBlue, value);
}

void ShowYesNo(int column, int row, bool yes) {
  ShowStatus(column, row, yes ? "Yes" : "No ", yes ? Active::kYes : Active::kNo);
}

// What the exchanges find, where the screen shows it.
class RemoteReports : public radio::RemoteControlObserver {
 public:
  void Text(std::string_view text) override { ui::Write(text); }
  void DisplayChar(int column, int line, std::uint8_t screen_char) override {
    ui::WriteAt(column, line, kBlue, kLightGrey, std::string(1, static_cast<char>(screen_char)));
  }
  void Ringer(bool active) override { ShowYesNo(kRingerColumn, kRingerRow, active); }
  void Flip(bool closed) override {
    ShowStatus(kFlipColumn, kFlipRow, closed ? "Closed" : "Open  ", Active::kYes);
  }
  void KeyPressed(bool pressed) override { ShowYesNo(kKeyColumn, kKeyRow, pressed); }
  void SimCard(bool inserted) override { ShowYesNo(kSimColumn, kSimRow, inserted); }
  void TestModeFlagLeft() override { ui::BeepRefused(); }
};

// The failure screen; the box's remote mode is ended only when a display
// query started it polling.
void RemoteLinkLost(radio::RemoteControl& remote) {
  DrawRemoteBox();
  ui::SetForeground(kRed);
  ui::WriteLine("VEXO doesn't respond, check connections and try again.");
  ui::WriteLine();
  ui::SetForeground(kBlack);
  ui::WriteLine("Press any key to continue");
  remote.EndAfterFailure();
  ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
}

// False when the radio could not be switched on; the reason has been shown.
bool RadioSwitchedOn(const boxlink::BoxSession& session, radio::RemoteControl& remote) {
  if (remote.RadioOn()) return true;
  util::CursorUnderline();
  ui::SetForeground(kBlack);
  if (remote.SwitchRadioOn()) {
    ui::WriteLine("OK");
    return true;
  }
  ui::BeepRefused();
  ui::WriteLine(session.error_text);
  ui::WriteLine();
  ui::WriteLine("Please correct the problem and try again.");
  ui::WriteLine();
  ui::PressAnyKey(ui::StandardIdle);
  return false;
}

void DrawRunningScreen() {
  ui::ClearScreen();
  ui::SetForeground(kBlack);
  ui::GotoXY(2, 7);
  ui::Write("Flip status :       Key pressed  :");
  ui::GotoXY(1, 8);
  ui::Write(" SIM inserted:       Ringer active:");
  ShowStatus(kSimColumn, kSimRow, "No ", Active::kNo);
  ShowStatus(kFlipColumn, kFlipRow, "      ", Active::kNo);
  ShowStatus(kKeyColumn, kKeyRow, "No ", Active::kNo);
  ShowStatus(kRingerColumn, kRingerRow, "No ", Active::kNo);

  ui::DrawBox(kDisplayBoxLeft, kDisplayBoxTop, kDisplayBoxRight, kDisplayBoxBottom,
              ui::kRadioDisplayBox, "Display");
  ui::SetWindow(kDisplayLeft, kDisplayTop, kDisplayRight, kDisplayBottom);
  ui::SetBackground(kLightGrey);
  ui::ClearScreen();
  util::CursorOff();
}

// One key waiting, taken whole: an extended key is none of this screen's
// keys, and its scan code is never read as a character (PgUp's 49h is I,
// Shift+F1's 54h is T, Alt+B's 30h is the digit 0).
void ActOnKey(boxlink::BoxSession& session, radio::RemoteControl& remote,
              const ui::WholeKey& whole) {
  if (whole.extended) {
    ui::BeepRefused();
    return;
  }
  const std::uint8_t character = whole.character;
  if (const std::optional<std::uint8_t> key = radio::RadioKeyFor(character)) {
    if (!remote.PressKey(*key)) ui::BeepRefused();
  } else if (character == 'T') {
    remote.EnterTestMode();
  } else if (character == 'I') {
    RadioInfoWindow(session);
  } else if (character != kEsc) {
    ui::BeepRefused();
  }
}

}  // namespace

void RemoteRadioControl(boxlink::BoxSession& session) {
  const ui::ScreenLevel level;
  DrawRemoteBox();
  RemoteReports reports;
  radio::RemoteControl remote(session, reports);
  if (!RadioSwitchedOn(session, remote)) {
    util::CursorRestore();
    return;
  }
  if (!remote.Start()) {
    RemoteLinkLost(remote);
    return;
  }
  DrawRunningScreen();

  for (;;) {
    ui::WholeKey key;
    const bool key_read = ui::KeyPressed();
    if (key_read) {
      key = ui::ReadWholeKey();
      key.character = util::UpCaseChar(key.character);
      ActOnKey(session, remote, key);
    }
    if (key_read && !key.extended && key.character == kEsc) return;
    if (!remote.Poll()) {
      RemoteLinkLost(remote);
      return;
    }
  }
}

bool EnterTestMode(boxlink::BoxSession& session) {
  RemoteReports reports;
  return radio::EnterTestMode(session, reports);
}

}  // namespace screens
