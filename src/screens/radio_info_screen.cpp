#include "screens/radio_info_screen.h"

#include <string>
#include <string_view>

#include "radio/radio_info.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/hex_text.h"

namespace screens {

namespace {

using namespace ui::colours;

// The text window inside the frame, with one more column of margin on the
// left; its width is the one the description is broken at.
constexpr int kBoxLeft = 14, kBoxTop = 5, kBoxRight = 66, kBoxBottom = 20;
constexpr int kTextLeft = 16, kTextTop = 6, kTextRight = 65, kTextBottom = 19;

// "Turning on the radio..." at the cursor; the window is cleared for the
// information once the radio is on.
class InfoReports : public radio::RadioInfoObserver {
 public:
  void Text(std::string_view text) override { ui::Write(text); }
  void RadioOn() override { ui::ClearScreen(); }
};

void WriteValue(std::string_view label, std::string_view value) {
  ui::SetForeground(kBlack);
  ui::Write(label);
  ui::SetForeground(kRed);
  ui::WriteLine(value);
}

// The empty line above a prompt of `prompt_rows` rows, unless the window has
// no row left for it: a two-line description with the SIM line would
// otherwise scroll the first line of the information out.
void EmptyLineIfRoom(int prompt_rows) {
  const ui::TextWindow window = ui::CurrentWindow();
  if (ui::CursorRow() + prompt_rows <= window.bottom - window.top + 1) ui::WriteLine();
}

// The prompt in the window's text colour, then one whole key.
ui::WholeKey PromptKey(std::string_view prompt) {
  ui::Write(prompt);
  return ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
}

// Clearing's outcome in the window it has to itself.
class ClearReports : public boxlink::RunObserver {
 public:
  void Outcome(bool succeeded, std::string_view text) override {
    if (succeeded) {
      ui::WriteLine("Fault code is cleared.");
    } else {
      ui::WriteLine("Sorry, can't clear the fault code, VEXO doesn't respond.");
      ui::WriteLine(text);
    }
  }
};

void ClearFault(boxlink::BoxSession& session) {
  ui::ClearScreen();
  ClearReports reports;
  radio::ClearFaultCode(session, reports);
  PromptKey(ui::kPressAnyKey);
}

void ShowFault(const radio::RadioVersion& version, const std::string& description) {
  if (description.empty()) {
    ui::WriteLine("No error information stored in Radio.");
    return;
  }
  ui::WriteLine("Radio has stored the following error information:");
  WriteValue("Fault code: ",
             util::HexByte(version.FaultCode) + "/" + util::HexByte(version.FaultSub));
  ui::SetForeground(kBlack);
  ui::WriteLine("Fault description: ");
  ui::SetForeground(kRed);
  const ui::TextWindow window = ui::CurrentWindow();
  ui::WriteLine(radio::BreakDescription(description,
                                        static_cast<std::size_t>(window.right - window.left) + 1));
}

// The information read, with its key waits and the offer to clear the fault.
void ShowRadioInfo(boxlink::BoxSession& session, const radio::RadioInformation& information) {
  const radio::RadioVersion& version = information.version;
  ui::WriteLine("Radio information:");
  WriteValue("Call Processor : ", version.CallProcessor);
  WriteValue("Modem DSP's    : ", version.ModemDsp);
  WriteValue("Speech Coder   : ", version.SpeechCoder);
  ui::SetForeground(kBlack);
  const std::string& description = information.fault_text;
  ShowFault(version, description);

  if (information.sim_locked) {
    const bool locked = *information.sim_locked;
    ui::SetForeground(locked ? kRed : kBlack);
    ui::WriteLine(locked ? "Radio is SIM-Locked." : "Radio is not SIM-Locked.");
  }
  ui::WriteLine();
  WriteValue("Connected to VEXO-Box ver. ", version.BoxVersion);
  EmptyLineIfRoom(description.empty() ? 1 : 2);
  ui::SetForeground(kBlack);

  if (description.empty()) {
    PromptKey(ui::kPressAnyKey);
    return;
  }
  ui::WriteLine("Press C to clear the fault code");
  const ui::WholeKey key = PromptKey("or any other key to continue...");
  if (key.character == 'C' || key.character == 'c') ClearFault(session);
}

}  // namespace

void RadioInfoWindow(boxlink::BoxSession& session) {
  const ui::ScreenLevel level;
  ui::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, ui::kWorkBox, "Radio information");
  ui::SetWindow(kTextLeft, kTextTop, kTextRight, kTextBottom);
  ui::SetForeground(ui::kWorkTextColour);
  InfoReports reports;
  radio::RadioInformation information;
  switch (radio::ReadRadioInformation(session, information, reports)) {
    case radio::InfoOutcome::kRadioNotOn:
      ui::WriteLine(session.error_text);
      ui::PressAnyKey(ui::StandardIdle);
      return;
    case radio::InfoOutcome::kNotRead:
      ui::SetForeground(kBlack);
      ui::WriteLine(session.error_text);
      ui::WriteLine();
      PromptKey(ui::kPressAnyKey);
      return;
    case radio::InfoOutcome::kRead:
      ui::SetForeground(kBlack);
      ShowRadioInfo(session, information);
      return;
  }
}

}  // namespace screens
