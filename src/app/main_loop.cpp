/*
 * Gives the scan and the browser a screen level each per round, the scan's released before the
 * browser's is taken. QuitRequested is tested only between rounds.
 */
#include "app/main_loop.h"

#include "app/directory_scan.h"
#include "app/file_browser.h"
#include "app/main_loop_requests.h"
#include "platform/process.h"
#include "platform/video.h"
#include "ui/colours.h"
#include "ui/screen.h"

namespace app {

namespace {

using namespace ui::colours;
constexpr int kWorkAreaTop = 4;
constexpr int kWorkAreaBottom = 23;

}  // namespace

void MainLoop() {
  while (!QuitRequested()) {
    {
      const ui::ScreenLevel level;
      ui::SetBackground(kBlue);
      ui::SetForeground(kWhite);
      // Rows 4 to 23 leave the banner on rows 1 to 3 outside the window.
      ui::SetWindow(1, kWorkAreaTop, platform::kScreenColumns, kWorkAreaBottom);
      ui::ClearScreen();
      // The scan has put the base screen back and said why.
      if (ScanDirectory() == ScanResult::kEndProgram) platform::Halt(0);
    }
    const ui::ScreenLevel level;
    FileBrowser();
  }
}

}  // namespace app
