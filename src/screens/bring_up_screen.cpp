#include "screens/bring_up_screen.h"

#include <string>

#include "platform/process.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/keys.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"

namespace screens {

namespace {

class BringUpScreen : public boxlink::BringUpObserver {
 public:
  void AttemptBegins() override { ui::ClearScreen(); }
  void Text(std::string_view text) override { ui::Write(text); }
  void Line(std::string_view text) override { ui::WriteLine(text); }
  boxlink::AfterFailure AskAfterFailure(std::string_view question) override {
    ui::Write(question);
    const std::uint8_t key = ui::ReadWholeKey().character;
    if (key == ui::keys::kEnter) return boxlink::AfterFailure::kTryAgain;
    if (key == 'B' || key == 'b') return boxlink::AfterFailure::kBypass;
    return boxlink::AfterFailure::kEnd;
  }
};

}  // namespace

void BeginStartPage() {
  ui::PushScreen();
  ui::SetForeground(ui::colours::kWhite);
  ui::SetBackground(ui::colours::kBlack);
}

void ShowOpenFailure(std::string_view reason) {
  ui::WriteLine(reason);
  ui::Write(ui::kPressAnyKey);
  ui::ReadWholeKey();
  platform::WriteStandardOutput(std::string(reason) + "\n");
}

boxlink::BringUp BringUpBox(boxlink::BoxSession& session) {
  BringUpScreen screen;
  return boxlink::BringUpBox(session, {}, screen);
}

}  // namespace screens
