#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/console.h"
#include "platform/console_keys.h"
#include "platform/console_parts.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/quiet_waits.h"
#include "platform/wake_windows.h"
#include "platform/wide_text_windows.h"

// The Windows console as the program's host: output through the console's
// virtual-terminal processing (the renderer's bytes, as a terminal takes
// them), input as key records with their key-down and key-up (so a held
// Alt, Ctrl or Shift is known in every console), the window's size from the
// console and its resize events, and Ctrl+Break, the console's close, a
// log-off and a crash giving the console back its modes and code pages.

namespace platform {

namespace {

// How long the control handler gives the program to end in order (its
// exit procedures close the port) before it gives the console back itself.
constexpr DWORD kOrderlyEndMs = 2000;

constexpr std::string_view kEnterScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";

std::int64_t NowMicros() { return SystemMonotonicMicros(); }

int MillisecondsUntilDeadline(std::int64_t deadline_micros) {
  if (deadline_micros < 0) return kWaitForever;
  return MillisecondsUntil(deadline_micros - NowMicros());
}

// What the control handler and the crash filter need: plain data, set once
// the console is taken over.
struct RestoreBlock {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  DWORD input_mode = 0;
  DWORD output_mode = 0;
  UINT input_code_page = 0;
  UINT output_code_page = 0;
  // The screen buffer the cells are drawn into, and the one it replaced.
  HANDLE cell_screen = INVALID_HANDLE_VALUE;
  HANDLE stop_event = nullptr;
  HANDLE ended_event = nullptr;
  std::atomic<bool> armed{false};
  std::atomic<int> termination{0};
};

RestoreBlock& Block() {
  static RestoreBlock block;
  return block;
}

void GiveConsoleBack() {
  RestoreBlock& block = Block();
  if (!block.armed.exchange(false)) return;
  if (block.cell_screen != INVALID_HANDLE_VALUE) {
    ::SetConsoleActiveScreenBuffer(block.output);
  } else {
    DWORD written = 0;
    ::WriteFile(block.output, kLeaveScreen.data(), static_cast<DWORD>(kLeaveScreen.size()),
                &written, nullptr);
  }
  ::SetConsoleMode(block.input, block.input_mode);
  ::SetConsoleMode(block.output, block.output_mode);
  ::SetConsoleCP(block.input_code_page);
  ::SetConsoleOutputCP(block.output_code_page);
}

BOOL WINAPI OnControl(DWORD event) {
  RestoreBlock& block = Block();
  if (!block.armed) return FALSE;
  // Ctrl+C is a key here (the input is not processed); only one made by
  // another program comes as an event, and ends the program as the rest do.
  const int first = block.termination.exchange(static_cast<int>(event) + 1);
  ::SetEvent(block.stop_event);
  if (first == 0 && ::WaitForSingleObject(block.ended_event, kOrderlyEndMs) == WAIT_OBJECT_0) {
    return TRUE;
  }
  GiveConsoleBack();
  ::ExitProcess(event == CTRL_C_EVENT ? 130 : 143);
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
  GiveConsoleBack();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

std::uint8_t DetectVideoMode() { return kVideoModeColour; }

// The Windows console shows 24-bit colour through its virtual-terminal
// processing; VEXO_COLOURS=16 asks for the sixteen.
ColourDepth DetectColourDepth() {
  const char* asked = std::getenv("VEXO_COLOURS");
  if (asked != nullptr && std::string_view(asked) == "16") return ColourDepth::kSixteen;
  return ColourDepth::kDirect;
}

// The console's output code page is set to UTF-8 while the program runs.
GlyphOutput DetectGlyphOutput() { return GlyphOutput{}; }

struct ConsoleHost::WindowsConsole {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  // Opened here (CONIN$, CONOUT$) with standard input or output redirected.
  bool owned = false;
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
  // A console without virtual-terminal processing (Windows before 10,
  // Wine's console in a terminal) is drawn cell by cell into a screen
  // buffer of its own, in the attributes' sixteen colours and the palette
  // set from the DAC through the console's own API.
  bool cells = false;
  HANDLE screen = INVALID_HANDLE_VALUE;
  std::array<CHAR_INFO, kScreenColumns * kScreenRows> shown{};
  bool shown_valid = false;
  std::array<COLORREF, 16> palette{};
  bool palette_valid = false;
  COORD cursor{-1, -1};
  CONSOLE_CURSOR_INFO cursor_info{0, FALSE};
  HANDLE Drawn() const { return cells ? screen : output; }

  void DrawCells(const VideoState& video);
  void ClearCells();
};

namespace {

// The console takes the cursor moves it is sent as virtual-terminal
// sequences: one written at the cursor lands it where it says. What an
// unprocessed one printed is blanked again.
bool ProcessesVirtualTerminal(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!::GetConsoleScreenBufferInfo(output, &before)) return false;
  constexpr std::string_view kProbe = "\x1b[2;3H";
  DWORD written = 0;
  ::WriteFile(output, kProbe.data(), static_cast<DWORD>(kProbe.size()), &written, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO after{};
  ::GetConsoleScreenBufferInfo(output, &after);
  const bool moved = after.dwCursorPosition.X == before.srWindow.Left + 2 &&
                     after.dwCursorPosition.Y == before.srWindow.Top + 1;
  if (!moved) {
    const DWORD printed = static_cast<DWORD>(
        (after.dwCursorPosition.Y - before.dwCursorPosition.Y) * before.dwSize.X +
        after.dwCursorPosition.X - before.dwCursorPosition.X);
    DWORD blanked = 0;
    ::FillConsoleOutputCharacterW(output, L' ', printed, before.dwCursorPosition, &blanked);
  }
  ::SetConsoleCursorPosition(output, before.dwCursorPosition);
  return moved;
}

// The attribute as the console's: the same bits, but for blink, which the
// console has not (its bit is the bright background when blink is off).
WORD CellAttribute(std::uint8_t attribute, bool blink) {
  return static_cast<WORD>(blink ? attribute & 0x7F : attribute);
}

COLORREF ColourOf(const DacEntry& entry) {
  const auto eight = [](std::uint8_t six) { return static_cast<BYTE>(six * 255 / 63); };
  return RGB(eight(entry.red), eight(entry.green), eight(entry.blue));
}

}  // namespace

void ConsoleHost::WindowsConsole::DrawCells(const VideoState& video) {
  for (int row = 0; row < kScreenRows; ++row) {
    bool changed = !shown_valid;
    for (int column = 0; column < kScreenColumns; ++column) {
      CHAR_INFO cell{};
      cell.Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(video.CharAt(column + 1, row + 1)));
      cell.Attributes = CellAttribute(video.AttrAt(column + 1, row + 1), video.blink);
      CHAR_INFO& old = shown[static_cast<std::size_t>(row * kScreenColumns + column)];
      if (old.Char.UnicodeChar != cell.Char.UnicodeChar || old.Attributes != cell.Attributes) {
        old = cell;
        changed = true;
      }
    }
    if (!changed) continue;
    SMALL_RECT area{0, static_cast<SHORT>(row), kScreenColumns - 1, static_cast<SHORT>(row)};
    ::WriteConsoleOutputW(screen, &shown[static_cast<std::size_t>(row * kScreenColumns)],
                          COORD{kScreenColumns, 1}, COORD{0, 0}, &area);
  }
  shown_valid = true;

  std::array<COLORREF, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = ColourOf(video.dac[video.attribute_to_dac[i] & 0x3F]);
  }
  if (!palette_valid || colours != palette) {
    CONSOLE_SCREEN_BUFFER_INFOEX info{};
    info.cbSize = sizeof info;
    if (::GetConsoleScreenBufferInfoEx(screen, &info)) {
      std::copy(colours.begin(), colours.end(), std::begin(info.ColorTable));
      // The call takes the window's size one too large back otherwise.
      ++info.srWindow.Right;
      ++info.srWindow.Bottom;
      ::SetConsoleScreenBufferInfoEx(screen, &info);
    }
    palette = colours;
    palette_valid = true;
  }

  const CONSOLE_CURSOR_INFO wanted{
      static_cast<DWORD>(
          std::clamp((video.cursor_end - (video.cursor_start & 0x1F) + 1) * 100 / 8, 1, 100)),
      video.CursorHidden() ? FALSE : TRUE};
  if (wanted.dwSize != cursor_info.dwSize || wanted.bVisible != cursor_info.bVisible) {
    ::SetConsoleCursorInfo(screen, &wanted);
    cursor_info = wanted;
  }
  const COORD at{static_cast<SHORT>(video.cursor_column), static_cast<SHORT>(video.cursor_row)};
  if (at.X != cursor.X || at.Y != cursor.Y) {
    ::SetConsoleCursorPosition(screen, at);
    cursor = at;
  }
}

void ConsoleHost::WindowsConsole::ClearCells() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(screen, &info)) return;
  const DWORD cells_in_buffer =
      static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  ::FillConsoleOutputCharacterW(screen, L' ', cells_in_buffer, COORD{0, 0}, &done);
  ::FillConsoleOutputAttribute(screen, 0, cells_in_buffer, COORD{0, 0}, &done);
  shown_valid = false;
  cursor = COORD{-1, -1};
}

ConsoleHost::ConsoleHost(int input_fd, int output_fd, ColourDepth depth)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      renderer_(depth, DetectGlyphOutput()),
      windows_(std::make_unique<WindowsConsole>()) {}

OpenedConsole ConsoleHost::OpenTerminal(int input_fd, int output_fd, ColourDepth depth) {
  return Open(input_fd, output_fd, depth);
}

bool ConsoleHost::Start(SystemError& error) {
  WindowsConsole& w = *windows_;
  DWORD mode = 0;
  w.input = ::GetStdHandle(STD_INPUT_HANDLE);
  w.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  // With either redirected, the console itself, as /dev/tty on POSIX.
  if (!::GetConsoleMode(w.input, &mode) || !::GetConsoleMode(w.output, &mode)) {
    w.input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    w.output =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    w.owned = true;
    if (w.input == INVALID_HANDLE_VALUE || w.output == INVALID_HANDLE_VALUE) {
      error = {"open", ENOTTY, "CONIN$"};
      return false;
    }
  }
  RestoreBlock& block = Block();
  if (block.armed) {
    error = {"console", EBUSY, {}};
    return false;
  }
  block.input = w.input;
  block.output = w.output;
  if (!::GetConsoleMode(w.input, &block.input_mode) ||
      !::GetConsoleMode(w.output, &block.output_mode)) {
    error = {"GetConsoleMode", ENOTTY, {}};
    return false;
  }
  block.input_code_page = ::GetConsoleCP();
  block.output_code_page = ::GetConsoleOutputCP();
  if (block.stop_event == nullptr) block.stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (block.ended_event == nullptr) {
    block.ended_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ::ResetEvent(block.stop_event);
  ::ResetEvent(block.ended_event);
  block.termination = 0;

  // Keys as records, with resize events; Ctrl+C a key, no line editing, no
  // echo, no selection with the mouse.
  const DWORD input_mode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  const DWORD output_mode =
      ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN;
  // From here every way out gives the console back.
  block.armed = true;
  const bool terminal_output =
      (::SetConsoleMode(w.output, output_mode) ||
       ::SetConsoleMode(w.output, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) &&
      ProcessesVirtualTerminal(w.output);
  block.cell_screen = INVALID_HANDLE_VALUE;
  if (!terminal_output) {
    ::SetConsoleMode(w.output, block.output_mode);
    w.screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (w.screen == INVALID_HANDLE_VALUE || !::SetConsoleActiveScreenBuffer(w.screen)) {
      if (w.screen != INVALID_HANDLE_VALUE) ::CloseHandle(w.screen);
      w.screen = INVALID_HANDLE_VALUE;
      GiveConsoleBack();
      error = {"CreateConsoleScreenBuffer", ENOTTY, {}};
      return false;
    }
    w.cells = true;
    block.cell_screen = w.screen;
  }
  if (!::SetConsoleMode(w.input, input_mode)) {
    GiveConsoleBack();
    error = {"SetConsoleMode", ENOTTY, {}};
    return false;
  }
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
  ::SetConsoleCtrlHandler(OnControl, TRUE);
  w.previous_filter = ::SetUnhandledExceptionFilter(OnCrash);

  open_ = true;
  kitty_keyboard_ = true;  // the console reports every key's press and release
  if (!w.cells) Send(std::string(kEnterScreen) + EraseToBlack(renderer_.depth()));
  exit_procedure_ = AddExitProcedure([this] { Close(); });
  SetStandardOutputDeferred(true);
  ReadSize();
  ShowAfterResize();
  return true;
}

ConsoleHost::~ConsoleHost() {
  Close();
  if (windows_->owned) {
    ::CloseHandle(windows_->input);
    ::CloseHandle(windows_->output);
  }
  if (&CurrentHost() == this) SetHost(nullptr);
}

void ConsoleHost::Close() {
  if (!open_) return;
  open_ = false;
  GiveConsoleBack();
  if (windows_->screen != INVALID_HANDLE_VALUE) {
    ::CloseHandle(windows_->screen);
    windows_->screen = INVALID_HANDLE_VALUE;
    Block().cell_screen = INVALID_HANDLE_VALUE;
  }
  ::SetUnhandledExceptionFilter(windows_->previous_filter);
  // A control handler waiting for the orderly end may let Windows go on.
  ::SetEvent(Block().ended_event);
  RemoveExitProcedure(exit_procedure_);
  SetStandardOutputDeferred(false);
}

void ConsoleHost::Send(std::string_view bytes) {
  while (!bytes.empty() && !terminal_gone_) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
    if (!::WriteFile(windows_->Drawn(), bytes.data(), size, &written, nullptr) || written == 0) {
      TerminalGone();
      return;
    }
    bytes_sent_ += written;
    bytes.remove_prefix(written);
  }
}

void ConsoleHost::ReadSize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(windows_->Drawn(), &info)) {
    columns_ = rows_ = 0;
    too_small_ = false;
    return;
  }
  columns_ = info.srWindow.Right - info.srWindow.Left + 1;
  rows_ = info.srWindow.Bottom - info.srWindow.Top + 1;
  too_small_ = columns_ > 0 && rows_ > 0 && (columns_ < kScreenColumns || rows_ < kScreenRows);
}

void ConsoleHost::ShowAfterResize() {
  renderer_.Invalidate();
  WindowsConsole& w = *windows_;
  if (w.cells) {
    w.ClearCells();
    if (too_small_) {
      const std::wstring message = WideText(TooSmallMessage(columns_, rows_));
      DWORD written = 0;
      ::WriteConsoleOutputCharacterW(w.screen, message.data(), static_cast<DWORD>(message.size()),
                                     COORD{0, 0}, &written);
      ::FillConsoleOutputAttribute(w.screen, 0x07, static_cast<DWORD>(message.size()), COORD{0, 0},
                                   &written);
    } else {
      Present();
    }
    return;
  }
  Send(ResizeBytes(renderer_, too_small_, columns_, rows_));
  if (!too_small_) Present();
}

void ConsoleHost::Present() {
  if (!open_ || terminal_gone_ || too_small_) return;
  last_present_micros_ = NowMicros();
  if (windows_->cells) {
    windows_->DrawCells(Video());
    return;
  }
  std::string out;
  renderer_.Render(Video(), out);
  Send(out);
}

// A termination asked for by the console, or a console gone, ends the
// program here in order.
void ConsoleHost::HandleSignals(SelfPipe) {
  if (halting_) return;
  if (terminal_gone_ || Block().termination != 0) {
    halting_ = true;
    FatalEnd();
  }
}

// The records there are, without waiting: keys into the decoder, resizes
// redrawn. True when any key record came.
bool ConsoleHost::ReadRecords() {
  events_.clear();
  bool any = false;
  bool resized = false;
  for (;;) {
    DWORD waiting = 0;
    if (!::GetNumberOfConsoleInputEvents(windows_->input, &waiting)) {
      TerminalGone();
      break;
    }
    if (waiting == 0) break;
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!::ReadConsoleInputW(windows_->input, records, 64, &count)) {
      TerminalGone();
      break;
    }
    for (DWORD i = 0; i < count; ++i) {
      const INPUT_RECORD& record = records[i];
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
        resized = true;
        continue;
      }
      if (record.EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      const std::string bytes = KittyBytesOfKeyRecord(ConsoleKeyRecord{
          key.bKeyDown != 0, key.wRepeatCount, key.wVirtualKeyCode, key.wVirtualScanCode,
          static_cast<char16_t>(key.uChar.UnicodeChar), key.dwControlKeyState});
      if (bytes.empty()) continue;
      decoder_.Feed(std::span<const std::uint8_t>(
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                    events_);
      any = true;
    }
  }
  // Every record is whole: nothing is left for a later one to finish.
  if (decoder_.Pending()) decoder_.Expire(events_);
  if (resized) {
    ReadSize();
    ShowAfterResize();
  }
  return any;
}

bool ConsoleHost::ServeTerminal() {
  if (!open_) return false;
  HandleSignals(SelfPipe::kEmpty);
  bool woke = false;
  if (!terminal_gone_ && ReadRecords()) woke = HandleEvents();
  HandleSignals(SelfPipe::kEmpty);
  return woke;
}

bool ConsoleHost::WaitOnce(int timeout_ms, Serve serve) {
  std::vector<HANDLE> events;
  if (open_) {
    events.push_back(Block().stop_event);
    if (!terminal_gone_) events.push_back(windows_->input);
  }
  const std::size_t console_events = events.size();
  std::vector<int> watched;
  if (serve == Serve::kTerminalAndWatches) {
    for (const Watch& watch : watches_) {
      if (watch.dead || events.size() == MAXIMUM_WAIT_OBJECTS) continue;
      events.push_back(DescriptorEvent(watch.fd));
      watched.push_back(watch.fd);
    }
  }
  const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  if (events.empty()) {
    ::Sleep(timeout == INFINITE ? 0 : timeout);
    return false;
  }
  const DWORD woke_by =
      ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, timeout);
  if (woke_by == WAIT_TIMEOUT) return false;
  if (woke_by == WAIT_FAILED) {
    for (Watch& watch : watches_) {
      if (::WaitForSingleObject(DescriptorEvent(watch.fd), 0) == WAIT_FAILED) watch.dead = true;
    }
    return false;
  }
  const bool terminal_woke = woke_by - WAIT_OBJECT_0 < console_events;
  bool woke = terminal_woke && ServeTerminal();
  for (int fd : watched) {
    if (::WaitForSingleObject(DescriptorEvent(fd), 0) != WAIT_OBJECT_0) continue;
    auto watch =
        std::find_if(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; });
    if (watch == watches_.end()) continue;  // an earlier drain unwatched it
    std::function<void()> drain = watch->drain;
    if (drain) drain();
    woke = true;
  }
  return woke;
}

void ConsoleHost::Wait(int timeout_ms) {
  Present();
  const std::int64_t deadline = timeout_ms < 0 ? -1 : NowMicros() + std::int64_t{timeout_ms} * 1000;
  for (;;) {
    if (ServeTerminal()) return;
    const int left = MillisecondsUntilDeadline(deadline);
    if (WaitOnce(left, Serve::kTerminalAndWatches)) return;
    if (left == 0) return;
  }
}

void ConsoleHost::Sleep(int milliseconds) {
  const std::int64_t deadline = NowMicros() + std::int64_t{std::max(milliseconds, 0)} * 1000;
  if (!open_) {
    SleepMilliseconds(std::max(milliseconds, 0));
    return;
  }
  Present();
  SleepServing(deadline);
}

bool ConsoleHost::ScreenOutputBehind() { return false; }

void ConsoleHost::SleepServing(std::int64_t deadline) {
  for (;;) {
    ServeTerminal();
    const int left = MillisecondsUntilDeadline(deadline);
    if (left == 0) return;
    WaitOnce(left, Serve::kTerminalOnly);
  }
}

std::string ConsoleHost::BellBytes(int, int) const { return "\a"; }

// The PC speaker's tone where Windows has one (Beep blocks for its length,
// so it sounds beside the program), and the bell in the console.
void ConsoleHost::Beep(int frequency_hz, int duration_ms) {
  if (open_) {
    if (frequency_hz >= 37 && frequency_hz <= 32767 && duration_ms > 0) {
      std::thread([frequency_hz, duration_ms] {
        ::Beep(static_cast<DWORD>(frequency_hz), static_cast<DWORD>(duration_ms));
      }).detach();
    } else {
      Send(BellBytes(frequency_hz, duration_ms));
    }
  }
  Sleep(duration_ms);
}

std::int64_t ConsoleHost::MonotonicMicros() { return NowMicros(); }

TimeOfDay ConsoleHost::LocalTime() { return SystemLocalTime(); }

}  // namespace platform
