#include "screens/flex_screen.h"

#include <string>

#include "platform/keyboard.h"
#include "ui/colours.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/cursor.h"

namespace screens {

namespace {

using namespace ui::colours;
using Kind = flex::RecordOutcome::Kind;

constexpr int kBoxLeft = 2, kBoxTop = 7, kBoxRight = 78, kBoxBottom = 21;
constexpr std::string_view kTitle = "Writing flex-file to EEPROM";

void PressAnyKey() { ui::PressAnyKey(ui::StandardIdle); }

std::string RightAligned(unsigned value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// The box's own lines besides the notices: the run's start and each
// refused write.
class FlexBoxReports : public FlexCursorReports {
 public:
  void RecordsBegin() override {
    ui::WriteLine();
    ui::Write("Flexing radio...");
  }
  void Record(const flex::RecordOutcome& outcome) override {
    if (outcome.kind != Kind::kBoxError) return;
    // The first failure ends the "Flexing radio..." line.
    if (++box_errors_ == 1) ui::WriteLine();
    ui::WriteLine("Loc. " + RightAligned(outcome.address, 3) + " Failed: " + outcome.reason);
  }

 private:
  int box_errors_ = 0;
};

std::string CountLine(unsigned count, std::string_view one, std::string_view many, unsigned limit) {
  std::string line = std::to_string(count);
  line += count == 1 ? one : many;
  if (count > limit) line += " (Operation halted)";
  return line;
}

void ShowDetails(const flex::FlexReport& report) {
  ui::SetForeground(kBlack);
  ui::WriteLine();
  if (report.format_errors > 0) {
    ui::WriteLine(CountLine(report.format_errors, " error in flex-file", " errors in flex-file",
                            flex::kMaxFormatErrors));
  }
  if (report.box_errors > 0) {
    ui::WriteLine(CountLine(report.box_errors, " error from VEXO-box", " errors from VEXO-box",
                            flex::kMaxBoxErrors));
  }
  if (report.undo == flex::FlexReport::Undo::kNotCreated) {
    ui::WriteLine("Undo-file could not be created (Operation halted)");
  }
  if (report.undo_unread) ui::WriteLine("Undo element could not be read (Operation halted)");
  if (report.undo_failed) ui::WriteLine("Undo-file could not be written (Operation halted)");
  ui::WriteLine(std::to_string(report.written) + " Records written succesfully to radio");
  PressAnyKey();
}

void ShowSummary(const flex::FlexReport& report) {
  ui::SetForeground(kRed);
  if (report.Succeeded()) {
    ui::WriteLine("Operation compleeted succesfully !");
    ui::SetForeground(kBlack);
    ui::WriteLine(" (" + std::to_string(report.written) + " Records written to radio)");
    ui::SetForeground(kRed);
    ui::Write(ui::kPressAnyKey);
  } else if (!report.AnyError()) {
    ui::WriteLine("No data in Flex-file !");
    ui::Write(ui::kPressAnyKey);
  } else {
    ui::WriteLine("Operation failed !");
    ui::Write("Press any key to continue, or F1 for more info...");
    ui::SetForeground(kBlack);
  }
  const ui::WholeKey key = ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
  if (key.extended && key.scan == platform::scan::kF1 && report.AnyError()) ShowDetails(report);
}

void ShowEnd(std::string_view path, const flex::FlexReport& report) {
  switch (report.stage) {
    case flex::FlexReport::Stage::kRadioNotOn:
      ui::WriteLine(report.reason);
      PressAnyKey();
      break;
    case flex::FlexReport::Stage::kFileNotOpened:
      ui::WriteLine("Cant open file " + std::string(path) + "!");
      PressAnyKey();
      break;
    case flex::FlexReport::Stage::kFlexed: ShowSummary(report); break;
  }
}

}  // namespace

void FlexCursorReports::Text(std::string_view text) { ui::Write(text); }

void FlexCursorReports::Line(std::string_view text) { ui::WriteLine(text); }

void FlexCursorReports::LineApart(std::string_view text) {
  if (ui::CursorColumn() > 1) ui::WriteLine();
  ui::WriteLine(text);
}

flex::FlexReport FlexRadioScreen(boxlink::BoxSession& session, std::string_view path,
                                 const flex::FlexOptions& options) {
  const ui::ScreenLevel level;
  ui::ShowKeyBar(ui::key_bars::Empty(), "");
  const util::CursorScope cursor(util::CursorUnderline);
  ui::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, ui::kWorkBox, kTitle);
  ui::SetForeground(ui::kWorkTextColour);
  FlexBoxReports reports;
  flex::FlexReport report = flex::FlexRadio(session, path, options, reports);
  ShowEnd(path, report);
  return report;
}

}  // namespace screens
