#include "screens/save_screen.h"

#include <functional>
#include <string_view>

#include "flex/flex_file.h"
#include "ui/colours.h"
#include "ui/help_viewer.h"
#include "ui/input_line.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/keys.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/settings.h"

namespace screens {

namespace {

using namespace ui::colours;
using namespace ui::keys;

constexpr int kFileNameLength = 8;
constexpr std::string_view kExtension = ".FLX";
// The name field is one column wider than the name, for the cursor.
constexpr int kExtensionOffset = kFileNameLength + 1;
constexpr int kInfoLineColumn = 2;

// An input field in white on dark grey at the cursor; F1 shows its help and
// the input starts again. False for Esc.
bool InputField(int length, std::string& text, ui::UpperCase upper_case,
                ui::CommaToPoint comma_to_point, std::string_view help_topic) {
  for (;;) {
    ui::SetForeground(kWhite);
    const int code = ui::InputLine(length, kDarkGrey, text, ui::Interactive::kYes, upper_case,
                                   comma_to_point, ui::StandardIdle);
    if (code == ui::kInputHelp) {
      ui::ShowHelp(help_topic);
      continue;
    }
    return code != ui::kInputCancelled;
  }
}

bool AskFileName() {
  ui::ShowKeyBar(ui::key_bars::HelpAndExit(), "Enter the name of the new Flex-file.");
  ui::SetForeground(kBlack);
  ui::Write(" File name : ");
  ui::WriteAt(ui::CursorColumn() + kExtensionOffset, ui::CursorRow(), kBlack, kLightGrey,
              kExtension);
  return InputField(kFileNameLength, LastFileName(), ui::UpperCase::kYes, ui::CommaToPoint::kYes,
                    ui::kHelpEnterFileName);
}

void WriteChoice(std::string_view number, std::string_view text) {
  ui::SetForeground(kRed);
  ui::Write(number);
  ui::SetForeground(kBlack);
  ui::WriteLine(text);
}

// The dialog's questions and what the save says, in the dialog's box.
class SaveDialog : public flex::SaveObserver {
 public:
  void Line(std::string_view text) override { ui::WriteLine(text); }

  // Replace the file (1) or add to its end (2, the default).
  flex::SaveMode AskReplaceOrAdd(std::string_view file_name) override {
    ui::ShowKeyBar(ui::key_bars::Exit(), "Please answer the question.");
    ui::SetForeground(kBlack);
    ui::WriteLine(" The file " + std::string(file_name) + " exist, do you want to:");
    WriteChoice(" 1)", " Replace the file with new data");
    WriteChoice(" 2)", " Add new data to the end of file");
    ui::Write(" Choose 1 or 2 : ");
    ui::SetForeground(kRed);
    ui::Write("2");
    ui::GotoXY(ui::CursorColumn() - 1, ui::CursorRow());
    const std::uint8_t key = ChoiceKey();
    if (key == kEsc) return flex::SaveMode::kCancelled;
    const bool replace = key == '1';
    ui::WriteLine(replace ? "1" : "2");
    return replace ? flex::SaveMode::kNewFile : flex::SaveMode::kAppend;
  }

  void Writing() override {
    ui::ShowKeyBar(ui::key_bars::Empty(), {});
    ui::SetForeground(kBlack);
  }

  std::string AskInfoLine() override {
    ui::WriteLine(" Enter description for the new file (Info-line):");
    ui::GotoXY(kInfoLineColumn, ui::CursorRow());
    ui::ShowKeyBar(ui::key_bars::HelpAndExit(), "Enter text or press Esc for blank line.");
    std::string text;
    if (!InputField(static_cast<int>(flex::kFlexInfoLineMax), text, ui::UpperCase::kNo,
                    ui::CommaToPoint::kNo, ui::kHelpEnterInfoLine)) {
      text.clear();
    }
    ui::ShowKeyBar(ui::key_bars::Empty(), {});
    ui::WriteLine();
    ui::SetForeground(kBlack);
    return text;
  }

  void Outcome(bool /*succeeded*/, std::string_view text) override {
    ui::SetForeground(kBlack);
    ui::Write(text);
  }

 private:
  static std::uint8_t ChoiceKey() {
    const util::CursorScope underline(util::CursorUnderline);
    std::uint8_t key = 0;
    do {
      const ui::WholeKey whole = ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
      key = whole.extended ? 0 : whole.character;
    } while (key != kEnter && key != kEsc && key != '1' && key != '2');
    return key;
  }
};

using SaveRun = std::function<flex::SaveResult(const flex::SaveOptions&, flex::SaveObserver&)>;

// The dialog both saves share, from the box to the key prompt.
flex::SaveOutcome SaveWithDialog(const SaveRun& save) {
  const ui::ScreenLevel level;
  ui::DrawBox(3, 5, 78, 15, ui::kWorkBox, "Write to file");
  ui::WriteLine();
  if (!AskFileName()) return flex::SaveOutcome::kNoNewFile;
  ui::WriteLine();
  SaveDialog dialog;
  const flex::SaveResult result = save({util::Settings().DataDir, LastFileName()}, dialog);
  if (result == flex::SaveResult::kCancelled) return flex::SaveOutcome::kNoNewFile;
  ui::WriteLine();
  ui::SetForeground(kRed);
  ui::Write(" ");
  ui::PressAnyKey(ui::StandardIdle);
  return result == flex::SaveResult::kNewFile ? flex::SaveOutcome::kNewFile
                                              : flex::SaveOutcome::kNoNewFile;
}

}  // namespace

std::string& LastFileName() {
  static std::string name;
  return name;
}

flex::SaveOutcome SaveElementScreen(const flex::ElementToSave& saved) {
  if (saved.element.Length() == 0) return flex::SaveOutcome::kNoNewFile;
  return SaveWithDialog([&saved](const flex::SaveOptions& options, flex::SaveObserver& observer) {
    return flex::SaveElementToFile(saved, options, observer);
  });
}

flex::SaveOutcome SaveRangeScreen(boxlink::BoxSession& session, const flex::RangeToSave& range) {
  return SaveWithDialog(
      [&session, &range](const flex::SaveOptions& options, flex::SaveObserver& observer) {
        return flex::SaveRangeToFile(session, range, options, observer);
      });
}

}  // namespace screens
