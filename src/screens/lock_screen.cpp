#include "screens/lock_screen.h"

#include "screens/flex_screen.h"
#include "ui/colours.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/screen.h"
#include "util/cursor.h"

namespace screens {

namespace {

using namespace ui::colours;

constexpr int kBoxLeft = 5, kBoxTop = 5, kBoxRight = 75, kBoxBottom = 12;
// One column of margin inside the frame.
constexpr int kTextLeft = 7, kTextTop = 6, kTextRight = 74, kTextBottom = 11;

}  // namespace

flex::LockResult LockRadioScreen(boxlink::BoxSession& session, const flex::LockOptions& options) {
  flex::LockResult result = flex::LockResult::kFailed;
  {
    const ui::ScreenLevel level;
    ui::ShowKeyBar(ui::key_bars::Empty(), "");
    ui::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, ui::kWorkBox, "Lock Sarvel Radio");
    ui::SetWindow(kTextLeft, kTextTop, kTextRight, kTextBottom);
    ui::SetForeground(kRed);
    ui::WriteLine();
    FlexCursorReports reports;
    result = flex::LockRadio(session, options, reports);
    ui::SetForeground(kBlack);
    ui::Write("Press any key to continue...");
    ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
  }
  util::CursorRestore();
  return result;
}

}  // namespace screens
