#include "app/program_end.h"

#include "app/program_box.h"
#include "platform/host.h"
#include "platform/process.h"
#include "radio/radio_access.h"
#include "ui/palette.h"
#include "ui/screen.h"
#include "util/cursor.h"

namespace app {

void ExitHandler() {
  ui::RestoreBaseScreen();
  ui::LoadStandardPalette();
  util::CursorUnderline();
  ui::EnableBlink();
  CloseProgramPort();
}

void InstallExitHandler() { platform::AddExitProcedure(ExitHandler); }

void InstallFatalEnd() {
  platform::SetFatalEnd([] { platform::Halt(0); });
}

void SwitchRadioOff() {
  boxlink::BoxSession& session = ProgramSession();
  if (radio::RadioIsOn(session)) radio::TapPowerKey(session);
}

int EndProgram() {
  platform::RunExitProcedures();
  // Cleared last, because the exit procedures still draw on the screen.
  platform::SetHost(nullptr);
  return 0;
}

}  // namespace app
