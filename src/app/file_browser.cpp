#include "app/file_browser.h"

#include <algorithm>
#include <string_view>

#include "app/directory_scan.h"
#include "app/file_info.h"
#include "app/file_list.h"
#include "app/main_loop_requests.h"
#include "app/program_box.h"
#include "editor/eeprom_editor.h"
#include "link/box_responds.h"
#include "link/bring_up.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screens/baud_rate_screen.h"
#include "screens/download_screen.h"
#include "screens/flex_screen.h"
#include "screens/lock_screen.h"
#include "screens/radio_flash_screen.h"
#include "screens/radio_info_screen.h"
#include "screens/remote_control_screen.h"
#include "terminal/terminal.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/help_viewer.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/keys.h"
#include "ui/look.h"
#include "ui/palette.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/settings.h"
#include "util/upper_case.h"

namespace app {

namespace {

namespace scan = platform::scan;

using namespace ui::keys;

using namespace ui::colours;

// Each name takes 9 columns: 8 characters and a blank.
constexpr int kCellWidth = 9;
constexpr int kGridLeft = 4;
constexpr int kGridTop = 8;
constexpr int kSearchWidth = 20;
constexpr int kSearchTextColumn = 12;
constexpr std::string_view kSearchLabel = " Selected: ";

int Count() { return FileList().Count; }
bool HaveFiles() { return Count() > 0; }

int EntryColumn(int k) { return kGridLeft + kCellWidth * ((k - 1) / ListRows()); }
int EntryRow(int k) { return kGridTop + (k - 1) % ListRows(); }
int FileBoxRight() { return kCellWidth * ListCols() + 4; }
int FileBoxBottom() { return ListRows() + 8; }
int SearchLeft() { return kCellWidth * ListCols() / 2 - 6; }

void DrawName(int k, int background) {
  std::string cell = FileList().Entry(k).Name;
  cell.resize(kCellWidth, ' ');
  ui::WriteAtAbs(EntryColumn(k), EntryRow(k), kBlack, background, cell);
}

void Highlight(BrowserState& state) {
  DrawName(state.Sel, kWhite);
  state.Prev = state.Sel;
  const FileEntry& entry = FileList().Entry(state.Sel);
  ShowFileInfo(entry.Info, entry.Name, ui::Shadow::kNone);
}

ui::KeyBar MainBar() {
  return util::Settings().FlexMode ? ui::key_bars::FlexMain() : ui::key_bars::FlashMain();
}

std::string_view MainHint() {
  if (!HaveFiles()) return {};
  return util::Settings().FlexMode ? ui::kFlexMainHint : ui::kFlashMainHint;
}

// The key's first character, or 0 when Alt was let go without one.
std::uint8_t KeyWhileAltBar() {
  const ui::KeyBar alt_bar =
      HaveFiles() ? ui::key_bars::AltWithFiles() : ui::key_bars::AltNoFiles();
  return ui::AltBarWhileHeld(alt_bar, MainBar(), MainHint()) ? ui::ReadKey() : 0;
}

std::uint8_t NextKey() {
  std::uint8_t key = 0;
  do {
    key = ui::WaitKey(ui::ReturnOnShift::kYes, ui::StandardIdle);
    // A 0 with a scan code behind it is an extended key. A 0 for a held
    // modifier has none: a key that came after it is read afresh.
    if (key != 0 || ui::ScanCodePending()) break;
    if (ui::AltHeld()) {
      key = KeyWhileAltBar();
    } else {
      ui::PauseForHeldModifier();
    }
  } while (key == 0 && !ui::ScanCodePending());
  return key;
}

// A line that went away (a box switched off, an adapter pulled) is opened
// afresh before the next key's command, so that a box back behind the same
// name serves it without a restart (the lost port goes once the new one is
// open); while none is there, the command fails as on a silent line.
void ReopenLostLine() {
  const platform::SerialPort* port = ProgramPort();
  if (port == nullptr || !port->LineLost()) return;
  std::string reason;
  static_cast<void>(
      OpenProgramPort(util::Settings().ComPort, util::Settings().ComPortDevice, reason));
}

void SwitchMode(bool flex_mode) {
  if (util::Settings().FlexMode == flex_mode) return;
  util::Settings().FlexMode = flex_mode;
  RescanRequested() = true;
}

void FlexSelected(const FileEntry& entry) {
  flex::FlexOptions options;
  options.make_undo = MakeUndo();
  const flex::FlexReport report = screens::FlexRadioScreen(
      ProgramSession(), util::Settings().DataDir + entry.file_name, options);
  // An undo file flexed back leaves no choice of an undo file behind.
  if (report.undo == flex::FlexReport::Undo::kUndoFlexed) MakeUndo() = false;
}

void LockRadio() {
  flex::LockOptions options;
  options.lock_path = util::Settings().DataDir + std::string(flex::kLockFileName);
  options.flex.make_undo = MakeUndo();
  screens::LockRadioScreen(ProgramSession(), options);
}

void RunExtendedCommand(BrowserState& state, std::uint8_t scan_code) {
  switch (scan_code) {
    case scan::kF1: ui::ShowHelp(ui::kHelpShowFiles); break;
    case scan::kF2: screens::SelectBaudRate(ProgramSession()); break;
    case scan::kF3: terminal::RunTerminal(ProgramSession()); break;
    case scan::kF4:
      if (util::Settings().FlexMode &&
          editor::EditEeprom(ProgramSession()) == flex::SaveOutcome::kNewFile) {
        RescanRequested() = true;
      }
      break;
    case scan::kF5: screens::RadioInfoWindow(ProgramSession()); break;
    case scan::kF6: screens::ShowFlashInfo(ProgramSession()); break;
    case scan::kF8: SwitchMode(true); break;
    case scan::kF9: SwitchMode(false); break;
    case scan::kF10:
      if (!boxlink::BoxResponds(ProgramSession())) ui::BeepRefused();
      break;
    case scan::kAltF5: screens::StartRadioFlash(ProgramSession()); break;
    case scan::kAltF6: screens::EnterTestMode(ProgramSession()); break;
    case scan::kAltF7: screens::RemoteRadioControl(ProgramSession()); break;
    case scan::kAltF10: LockRadio(); break;
    case scan::kHome: state.Sel = 1; break;
    case scan::kEnd: state.Sel = Count(); break;
    case scan::kUp: --state.Sel; break;
    case scan::kDown: ++state.Sel; break;
    case scan::kLeft: state.Sel -= ListRows(); break;
    case scan::kRight: state.Sel += ListRows(); break;
    default: break;
  }
  if (!HaveFiles()) return;
  if (scan_code == scan::kAltF4) EditFileInfo(state.Sel);
  state.Sel = std::clamp(state.Sel, 1, Count());
  state.Search = FileList().Entry(state.Sel).Name;
  state.SearchFresh = true;
  UpdateSelectedLine(state, kRedrawSearch);
}

// The "~" of a short alias (CUSTOM~2) is typed too, or only the first of
// names that share their first six characters could be reached by typing.
bool TypeAheadKey(std::uint8_t key) {
  return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || (key >= '0' && key <= '9') ||
         key == '~' || key == kBackspace;
}

void RunOrdinaryKey(BrowserState& state, std::uint8_t key) {
  if (key == kEsc) QuitRequested() = true;
  if (!HaveFiles()) return;
  if (key == kEnter || key == kCtrlEnter) {
    state.Start = true;
    MakeUndo() = key == kCtrlEnter;
  } else if (TypeAheadKey(key)) {
    UpdateSelectedLine(state, key);
  }
}

void StartWithSelected(BrowserState& state) {
  const FileEntry& entry = FileList().Entry(state.Sel);
  state.Search = entry.Name;
  UpdateSelectedLine(state, kRedrawSearch);
  {
    const ui::ScreenLevel level;
    ui::DimArea(2, 7, FileBoxRight(), FileBoxBottom());
    if (util::Settings().FlexMode) {
      FlexSelected(entry);
    } else {
      screens::DownloadFlashFile(ProgramSession(), entry.file_name);
    }
  }
  ui::DisableBlink();
}

void DrawFiles(BrowserState& state) {
  const bool flex_mode = util::Settings().FlexMode;
  ui::DrawBox(2, 7, FileBoxRight(), FileBoxBottom(), ui::kWorkBox,
              flex_mode ? "Flex file" : "Flash file");
  ui::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  ui::SetForeground(ui::kWorkTextColour);
  for (int k = 1; k <= Count(); ++k) {
    ui::GotoXY(EntryColumn(k), EntryRow(k));
    ui::Write(FileList().Entry(k).Name);
  }
  state.Sel = 1;
  Highlight(state);
  state.SearchShown = false;
  state.SearchFresh = true;
  state.Search = FileList().Entry(1).Name;
  UpdateSelectedLine(state, kRedrawSearch);
  ui::ShowKeyBar(MainBar(), MainHint());
}

void DrawNoFiles() {
  ui::SetForeground(kWhite);
  ui::ShowKeyBar(MainBar(), MainHint());
  // The window is still the inside of the "Note!" box.
  ui::Write(util::Settings().FlexMode ? "There are no Flex-files in the directory."
                                      : "There are no Flash-files in the directory.");
}

}  // namespace

bool& MakeUndo() {
  static bool make_undo = false;
  return make_undo;
}

void FileBrowser() {
  BrowserState state;
  ui::DrawBox(4, 4, 76, 6, ui::kNoteBox, "Note!");
  if (HaveFiles()) {
    DrawFiles(state);
  } else {
    DrawNoFiles();
  }
  do {
    util::CursorOff();
    QuitRequested() = false;
    RescanRequested() = false;
    state.Start = false;

    const std::uint8_t key = NextKey();
    ReopenLostLine();
    const bool extended = key == 0 && ui::ScanCodePending();
    if (HaveFiles()) DrawName(state.Prev, kLightGrey);
    if (extended) {
      RunExtendedCommand(state, ui::ReadKey());
    } else {
      RunOrdinaryKey(state, key);
    }
    if (HaveFiles()) Highlight(state);
    if (state.Start && !QuitRequested()) StartWithSelected(state);
  } while (!QuitRequested() && !RescanRequested());
}

void UpdateSelectedLine(BrowserState& state, std::uint8_t key) {
  const ui::SavedTextState saved;
  const int left = SearchLeft();
  const int row = FileBoxBottom();
  ui::SetWindow(left, row, left + kSearchWidth - 1, row);
  ui::SetBackground(kLightBlue);
  ui::SetForeground(kLightGrey);
  if (!state.SearchShown) {
    ui::ClearScreen();
    ui::Write(kSearchLabel);
  }
  ui::SetForeground(kWhite);
  if (key == kBackspace) {
    if (!state.Search.empty()) state.Search.pop_back();
  } else if (key != kRedrawSearch) {
    const char typed = static_cast<char>(util::UpCaseChar(key));
    if (state.SearchFresh && state.Search == FileList().Entry(state.Sel).Name) {
      state.Search.assign(1, typed);
    } else {
      state.Search.push_back(typed);
    }
    state.SearchFresh = false;
  }

  int found = 0;
  if (!state.Search.empty()) {
    // Names on this file system may be in either case; they match as on DOS.
    std::string search = state.Search;
    util::UpperCaseStr(search);
    for (int k = 1; k <= Count() && found == 0; ++k) {
      std::string name = FileList().Entry(k).Name;
      util::UpperCaseStr(name);
      if (name.starts_with(search)) found = k;
    }
  }
  if (found > 0) {
    state.Sel = found;
  } else if (state.Search.size() > 1) {
    state.Search.pop_back();
    ui::BeepRefused();
  }
  ui::GotoXY(kSearchTextColumn, 1);
  ui::Write(state.Search);
  ui::ClearToLineEnd();
  state.SearchShown = true;
}

}  // namespace app
