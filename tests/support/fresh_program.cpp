/*
 * Puts state shared across the program's modules back to start values, so that one test case does
 * not see what another left. The port and session go first, then the host, then screen, keyboard,
 * settings and the remaining flags.
 */
#include "support/fresh_program.h"

#include <optional>

#include "app/file_browser.h"
#include "app/file_list.h"
#include "app/main_loop_requests.h"
#include "app/program_box.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "radio/write_journal.h"
#include "screens/flash_monitor_screen.h"
#include "screens/save_screen.h"
#include "terminal/terminal.h"
#include "ui/input_line.h"
#include "ui/palette.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/error_report.h"
#include "util/settings.h"

namespace test_support {

void ResetProgramState() {
  // Closed while the host that opened it is still installed.
  app::CloseProgramPort();
  app::ProgramSession() = app::NewProgramSession();
  // StartFresh() destroys any earlier host in host_.emplace() right after this function returns,
  // so the program must have let go of it by then.
  platform::SetHost(nullptr);
  platform::Video() = platform::VideoState{};
  ui::LoadStandardPalette();
  // Follows the new VideoState, so that the cursor remembered is the fresh screen's, not the last
  // case's.
  util::CursorRememberCurrent();
  platform::Keyboard().Clear();
  platform::Keyboard().SetShiftState(0);
  util::Settings() = util::RunSettings{};
  ui::ResetScreen();
  platform::SetLargestFreeBlockOverride(std::nullopt);
  util::SetErrorCode(0);
  util::SetErrorReportMode(util::ErrorReporting::kInteractive);
  ui::SetInsertMode(false);
  radio::ForgetElementRead();
  screens::ResetFlashMonitor();
  screens::LastFileName().clear();
  terminal::TerminalMacro().clear();
  app::FileList() = app::FileListing{};
  app::MakeUndo() = false;
  app::QuitRequested() = false;
  app::RescanRequested() = false;
}

}  // namespace test_support
