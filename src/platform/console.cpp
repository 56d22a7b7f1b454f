#include "platform/console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/console_parts.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/terminal_mode.h"
#include "platform/terminfo.h"

namespace platform {

namespace {

constexpr int kProtocolAnswerMs = 300;
constexpr int kLinuxConsoleWaitMs = 50;
// As common full-screen editors wait for the rest of a sequence: long
// enough for a terminal over a network.
constexpr int kDefaultEscapeDelayMs = 100;
// TIOCLINUX subcode that reads the shift state of the Linux console.
constexpr char kLinuxGetShiftState = 6;

// Legacy leave sequence: SGR 0, default cursor shape, cursor shown, main screen.
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";

constexpr std::string_view kKittyPush = "\x1b[>27u";
constexpr std::string_view kKittyPop = "\x1b[<u";
constexpr std::string_view kModifyOtherKeysOn = "\x1b[>4;1m";
constexpr std::string_view kModifyOtherKeysOff = "\x1b[>4m";
// DECLRMM: left and right margins.
constexpr int kLeftRightMarginMode = 69;
// The Linux console's bell back to its own pitch and length.
constexpr std::string_view kLinuxBellDefaults = "\x1b[10]\x1b[11]";

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

// The character after the base must be a dash: "vt100-am" counts as vt100, "vt1000" does not.
bool IsOrStartsVariant(std::string_view term, std::string_view base) {
  if (term == base) return true;
  return term.size() > base.size() && term.substr(0, base.size()) == base &&
         term[base.size()] == '-';
}

int EscapeDelayFromEnvironment() {
  std::string text(Environment("ESCDELAY"));
  if (text.empty()) return kDefaultEscapeDelayMs;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number from 0 to 10000: "50ms", "-1" and "20000" all give the
  // default. 0 is accepted and ends a pending Esc at the next check.
  if (end == text.c_str() || *end != '\0' || value < 0 || value > 10000) {
    return kDefaultEscapeDelayMs;
  }
  return static_cast<int>(value);
}

std::int64_t NowMicros() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

bool ReadLinuxShift(int fd, std::uint8_t& state) {
  // The ioctl takes the subcode from this byte and puts its answer in the same place.
  char argument = kLinuxGetShiftState;
  if (::ioctl(fd, TIOCLINUX, &argument) != 0) return false;
  state = static_cast<std::uint8_t>(argument);
  return true;
}

// Milliseconds from now until deadline_micros, rounded up; -1 stays forever.
int MillisecondsUntil(std::int64_t deadline_micros) {
  if (deadline_micros < 0) return kWaitForever;
  std::int64_t left = deadline_micros - NowMicros();
  if (left <= 0) return 0;
  // Rounded up because callers take 0 as "deadline passed": 1 microsecond left gives 1 ms, not 0.
  return static_cast<int>(std::min<std::int64_t>((left + 999) / 1000, 1 << 30));
}

// A negative time means no limit, so the other one wins: -1 and 50 give 50, and -1 twice stays -1.
int Shorter(int timeout_ms, int other_ms) {
  if (other_ms < 0) return timeout_ms;
  if (timeout_ms < 0) return other_ms;
  return std::min(timeout_ms, other_ms);
}

}  // namespace

std::uint8_t DetectVideoMode() {
  std::string_view term = Environment("TERM");
  if (term.empty() || term == "dumb" || term == "ansi-mono") return kVideoModeMonochrome;
  for (std::string_view colourless : {"vt52", "vt100", "vt102", "vt220", "vt320"}) {
    if (IsOrStartsVariant(term, colourless)) return kVideoModeMonochrome;
  }
  // What terminfo says of the type, where it knows it.
  if (const std::optional<int> colours = TerminalColours(term); colours && *colours < 8) {
    return kVideoModeMonochrome;
  }
  // A type that terminfo gives no colour count for ends here as well and counts as coloured.
  return kVideoModeColour;
}

ColourDepth DetectColourDepth() {
  std::string_view forced = Environment("VEXO_COLOURS");
  if (forced == "16") return ColourDepth::kSixteen;
  if (forced == "256") return ColourDepth::k256;
  if (forced == "24") return ColourDepth::kDirect;
  std::string_view colour_term = Environment("COLORTERM");
  if (colour_term == "truecolor" || colour_term == "24bit") return ColourDepth::kDirect;
  std::string_view term = Environment("TERM");
  constexpr std::string_view kDirectSuffix = "-direct";
  if (term == "xterm-kitty" || (term.size() >= kDirectSuffix.size() &&
                                term.substr(term.size() - kDirectSuffix.size()) == kDirectSuffix)) {
    return ColourDepth::kDirect;
  }
  if (const std::optional<int> colours = TerminalColours(term); colours && *colours >= 256) {
    return ColourDepth::k256;
  }
  return ColourDepth::kSixteen;
}

GlyphOutput DetectGlyphOutput() {
  GlyphOutput glyphs;
  glyphs.utf8 = LocaleIsUtf8(Environment("LC_ALL"), Environment("LC_CTYPE"), Environment("LANG"));
  if (!glyphs.utf8) {
    glyphs.line_drawing = TerminalLineDrawing(Environment("TERM")).value_or(LineDrawing{});
  }
  return glyphs;
}

std::uint16_t BiosShiftFromLinux(std::uint8_t linux_shift) {
  enum : std::uint8_t {
    kShift = 1,
    kAltGr = 2,
    kControl = 4,
    kAlternate = 8,
    kShiftLeft = 16,
    kShiftRight = 32,
    kControlLeft = 64,
    kControlRight = 128,
  };
  std::uint16_t bits = 0;
  // Most keymaps give both Shift and both Ctrl keys the plain modifier; it
  // then counts as the left one.
  if (linux_shift & kShiftLeft) bits |= shift::kLeftShift;
  if (linux_shift & kShiftRight) bits |= shift::kRightShift;
  if ((linux_shift & kShift) && !(linux_shift & (kShiftLeft | kShiftRight))) {
    bits |= shift::kLeftShift;
  }
  if (linux_shift & (kControl | kControlLeft | kControlRight)) bits |= shift::kCtrl;
  if (linux_shift & kControlLeft) bits |= shift::kLeftCtrl;
  if (linux_shift & kControlRight) bits |= shift::kRightCtrl;
  if ((linux_shift & kControl) && !(linux_shift & (kControlLeft | kControlRight))) {
    bits |= shift::kLeftCtrl;
  }
  if (linux_shift & kAlternate) bits |= shift::kAlt | shift::kLeftAlt;
  if (linux_shift & kAltGr) bits |= shift::kAlt | shift::kRightAlt;
  return bits;
}

ConsoleHost::ConsoleHost(int input_fd, int output_fd, ColourDepth depth)
    : input_fd_(input_fd), output_fd_(output_fd), renderer_(depth, DetectGlyphOutput()) {}

bool ConsoleHost::Start(SystemError& error) {
  if (!::isatty(input_fd_) || !::isatty(output_fd_)) {
    error = {"isatty", ENOTTY, {}};
    return false;
  }
  termios saved{};
  if (::tcgetattr(input_fd_, &saved) != 0) {
    error = {"tcgetattr", errno, {}};
    return false;
  }
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = {"pipe2", errno, {}};
    return false;
  }
  self_pipe_read_ = pipe_ends[0];
  self_pipe_write_ = pipe_ends[1];
  std::uint8_t ignored_shift = 0;
  linux_console_ = Environment("TERM") == "linux" && ReadLinuxShift(input_fd_, ignored_shift);
  escape_delay_ms_ = EscapeDelayFromEnvironment();

  if (!ArmTerminalRestore(input_fd_, output_fd_, saved, self_pipe_write_, error)) {
    ClosePipe();
    return false;
  }
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(input_fd_, TCSANOW, &raw) != 0) {
    error = {"tcsetattr", errno, {}};
    RestoreTerminalAndDisarm();
    ClosePipe();
    return false;
  }
  open_ = true;
  // A frame cut short by a signal may leave the line-drawing set in force,
  // and a scroll's margins stay set while text scrolls.
  const auto leave_bytes = [this] {
    std::string leave(kLeaveScreen);
    leave.insert(0, renderer_.MarginsResetBytes());
    leave.insert(0, renderer_.OrdinaryCharset());
    if (linux_console_) leave.insert(0, kLinuxBellDefaults);
    return leave;
  };
  SetTerminalRestoreBytes(leave_bytes());
  Send("\x1b[?1049h" + EraseToBlack(renderer_.depth()));
  renderer_.SetErasesWithColours(TerminalErasesWithColours(Environment("TERM")));
  DetectKeyboardProtocol();
  // The restore bytes learn the keyboard mode before it is switched on.
  std::string leave = leave_bytes();
  leave.insert(0, kitty_keyboard_ ? kKittyPop : kModifyOtherKeysOff);
  SetTerminalRestoreBytes(leave);
  Send(kitty_keyboard_ ? kKittyPush : kModifyOtherKeysOn);

  exit_procedure_ = AddExitProcedure([this] { Close(); });
  SetStandardOutputDeferred(true);
  ReadSize();
  ShowAfterResize();
  return true;
}

OpenedConsole ConsoleHost::OpenTerminal(int input_fd, int output_fd, ColourDepth depth) {
  if (::isatty(input_fd) && ::isatty(output_fd)) return Open(input_fd, output_fd, depth);
  const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    OpenedConsole failed;
    failed.error_ = {"open", errno, "/dev/tty"};
    return failed;
  }
  OpenedConsole opened = Open(terminal, terminal, depth);
  if (opened) {
    // Handed over only after success; the destructor closes it, while Close leaves it open.
    opened.host_->owned_fd_ = terminal;
  } else {
    ::close(terminal);
  }
  return opened;
}

ConsoleHost::~ConsoleHost() {
  // Must come before the descriptor is closed, since restoring the terminal still writes to it.
  Close();
  if (owned_fd_ >= 0) ::close(owned_fd_);
  // Whatever runs after the program's end must not reach a host that is gone.
  if (&CurrentHost() == this) SetHost(nullptr);
}

void ConsoleHost::Close() {
  if (!open_) return;
  // Cleared first, so a second call, from the destructor or the exit procedure, returns at once.
  open_ = false;
  // Disarmed before the pipe is closed, because the signal side holds its write end. Kept standard
  // output is released last, when the main screen is back.
  RestoreTerminalAndDisarm();
  ClosePipe();
  RemoveExitProcedure(exit_procedure_);
  SetStandardOutputDeferred(false);
}

void ConsoleHost::ClosePipe() {
  if (self_pipe_read_ >= 0) ::close(self_pipe_read_);
  if (self_pipe_write_ >= 0) ::close(self_pipe_write_);
  // Reset so that a repeated call cannot close numbers that have since been given to other files.
  self_pipe_read_ = self_pipe_write_ = -1;
}

void ConsoleHost::DetectKeyboardProtocol() {
  // A terminal that knows the protocol answers CSI ? flags u before the
  // device attributes, every terminal answers the latter; one with left and
  // right margins says so when asked for mode 69 (the Linux console knows
  // no such request and would show part of it).
  Send(linux_console_ ? "\x1b[?u\x1b[c" : "\x1b[?u\x1b[?69$p\x1b[c");
  std::int64_t deadline = NowMicros() + std::int64_t{kProtocolAnswerMs} * 1000;
  bool answered = false;
  while (!answered && !terminal_gone_) {
    int left = MillisecondsUntil(deadline);
    if (left == 0) break;
    pollfd terminal{input_fd_, POLLIN, 0};
    int ready = ::poll(&terminal, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (!ReadBytes()) break;
    for (const KeyEvent& event : events_) {
      if (event.kind == KeyEvent::Kind::kKittyFlags && !answered) kitty_keyboard_ = true;
      if (event.kind == KeyEvent::Kind::kModeReport && event.value == kLeftRightMarginMode &&
          (event.setting == 1 || event.setting == 2)) {
        renderer_.SetSideMargins(true);
      }
      if (event.kind == KeyEvent::Kind::kDeviceAttributes) answered = true;
    }
    HandleEvents();
  }
}

void ConsoleHost::Send(std::string_view bytes) {
  while (!bytes.empty() && !terminal_gone_) {
    ssize_t written = ::write(output_fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes_sent_ += static_cast<std::uint64_t>(written);
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd output{output_fd_, POLLOUT, 0};
      if (::poll(&output, 1, kWaitForever) < 0 && errno != EINTR) TerminalGone();
    } else {
      TerminalGone();
    }
  }
}

void ConsoleHost::ReadSize() {
  winsize size{};
  // The input side is asked when output gives no size; if both fail, the zeros count as unknown.
  if (::ioctl(output_fd_, TIOCGWINSZ, &size) != 0 && ::ioctl(input_fd_, TIOCGWINSZ, &size) != 0) {
    size = winsize{};
  }
  columns_ = size.ws_col;
  rows_ = size.ws_row;
  // A terminal that does not tell its size is taken to be large enough.
  bool known = columns_ > 0 && rows_ > 0;
  too_small_ = known && (columns_ < kScreenColumns || rows_ < kScreenRows);
}

void ConsoleHost::ShowAfterResize() {
  renderer_.Invalidate();
  Send(ResizeBytes(renderer_, too_small_, columns_, rows_));
  if (!too_small_) Present();
}

void ConsoleHost::Present() {
  if (!open_ || terminal_gone_ || too_small_) return;
  last_present_micros_ = NowMicros();
  frame_.clear();
  renderer_.Render(Video(), frame_);
  Send(frame_);
}

void ConsoleHost::HandleSignals(SelfPipe pipe) {
  // Every handler writes to the self-pipe after it has recorded its signal,
  // so the record is looked at (which blocks signals for a moment) only
  // when the pipe had something; a signal recorded meanwhile leaves its
  // byte for the next look.
  bool signalled = self_pipe_read_ < 0;
  if (self_pipe_read_ >= 0 && pipe == SelfPipe::kReadable) {
    char drained[64];
    while (::read(self_pipe_read_, drained, sizeof drained) > 0) signalled = true;
  }
  if (halting_) return;
  if (terminal_gone_ || (signalled && TakeTerminationSignal() != 0)) {
    // The program's exit procedures run in order from here: the port is
    // closed, then the terminal given back.
    halting_ = true;
    FatalEnd();
  }
  if (TakeResize()) {
    ReadSize();
    ShowAfterResize();
  }
}

bool ConsoleHost::ReadBytes() {
  events_.clear();
  bool any = false;
  for (;;) {
    pollfd terminal{input_fd_, POLLIN, 0};
    int ready = ::poll(&terminal, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if ((terminal.revents & POLLIN) == 0) {
      if (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) TerminalGone();
      break;
    }
    std::uint8_t buffer[4096];
    ssize_t count = ::read(input_fd_, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (count <= 0) {
      TerminalGone();
      break;
    }
    decoder_.Feed(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count)), events_);
    any = true;
    if (static_cast<std::size_t>(count) < sizeof buffer) break;
  }
  // The Esc delay runs from the last byte that came in.
  if (any) escape_since_micros_ = decoder_.Pending() ? NowMicros() : -1;
  return any;
}

// Esc alone looks like the start of a sequence, so the decoder holds it back. With the default
// delay, 100 ms without another byte make Expire settle it, and the result is handled like other
// input.
bool ConsoleHost::ExpireEscape() {
  if (!decoder_.Pending()) {
    escape_since_micros_ = -1;
    return false;
  }
  if (escape_since_micros_ < 0) escape_since_micros_ = NowMicros();
  if (NowMicros() - escape_since_micros_ < std::int64_t{escape_delay_ms_} * 1000) return false;
  escape_since_micros_ = -1;
  events_.clear();
  decoder_.Expire(events_);
  return HandleEvents();
}

int ConsoleHost::EscapeMillisecondsLeft() {
  // Without a pending sequence or a running delay there is nothing to wake up for.
  if (!decoder_.Pending() || escape_since_micros_ < 0) return kWaitForever;
  return MillisecondsUntil(escape_since_micros_ + std::int64_t{escape_delay_ms_} * 1000);
}

bool ConsoleHost::ReadLinuxShiftState() {
  std::uint8_t linux_shift = 0;
  if (!linux_console_ || !ReadLinuxShift(input_fd_, linux_shift)) return false;
  std::uint16_t state = Keyboard().ShiftState();
  auto updated =
      static_cast<std::uint16_t>((state & ~ModifierState::kMask) | BiosShiftFromLinux(linux_shift));
  Keyboard().SetShiftState(updated);
  return updated != state;
}

bool ConsoleHost::ServeTerminal() {
  if (!open_) return false;
  // One look at the self-pipe and the terminal together tells what there
  // is to read.
  pollfd ready[2] = {{self_pipe_read_, POLLIN, 0}, {terminal_gone_ ? -1 : input_fd_, POLLIN, 0}};
  int count;
  do {
    count = ::poll(ready, 2, 0);
  } while (count < 0 && errno == EINTR);
  HandleSignals(count > 0 && ready[0].revents != 0 ? SelfPipe::kReadable : SelfPipe::kEmpty);
  bool woke = false;
  if (!terminal_gone_ && count > 0 && ready[1].revents != 0 && ReadBytes()) woke = HandleEvents();
  woke = ExpireEscape() || woke;
  woke = ReadLinuxShiftState() || woke;
  // A terminal found gone ends the program here.
  HandleSignals(SelfPipe::kEmpty);
  return woke;
}

bool ConsoleHost::ServeWithoutPolling() {
  if (!open_) return false;
  bool woke = ExpireEscape();
  woke = ReadLinuxShiftState() || woke;
  HandleSignals(SelfPipe::kEmpty);
  return woke;
}

bool ConsoleHost::WaitOnce(int timeout_ms, Serve serve) {
  // A wait while the box floods the line comes every few milliseconds: the
  // few descriptors are kept on the stack, more than a few on the heap.
  constexpr std::size_t kFewWatches = 6;
  std::array<pollfd, 2 + kFewWatches> few_descriptors{};
  std::array<int, kFewWatches> few_watched{};
  std::vector<pollfd> many_descriptors;
  std::vector<int> many_watched;
  const std::size_t watch_count = serve == Serve::kTerminalAndWatches ? watches_.size() : 0;
  if (watch_count > kFewWatches) {
    many_descriptors.resize(2 + watch_count);
    many_watched.resize(watch_count);
  }
  const std::span<pollfd> all_descriptors = watch_count > kFewWatches
                                                ? std::span<pollfd>(many_descriptors)
                                                : std::span<pollfd>(few_descriptors);
  const std::span<int> all_watched =
      watch_count > kFewWatches ? std::span<int>(many_watched) : std::span<int>(few_watched);
  // poll() passes over negative descriptors: a closed console serves only
  // the watches.
  all_descriptors[0] = {open_ ? self_pipe_read_ : -1, POLLIN, 0};
  all_descriptors[1] = {open_ && !terminal_gone_ ? input_fd_ : -1, POLLIN, 0};
  std::size_t count = 0;
  for (std::size_t i = 0; i < watch_count; ++i) {
    if (watches_[i].dead) continue;
    all_descriptors[2 + count] = {watches_[i].fd, POLLIN, 0};
    all_watched[count++] = watches_[i].fd;
  }
  const std::span<pollfd> descriptors = all_descriptors.first(2 + count);
  const std::span<int> watched = all_watched.first(count);
  int ready = ::poll(descriptors.data(), descriptors.size(), timeout_ms);
  if (ready <= 0) return false;
  // The terminal is served when it or a signal woke the wait; a wake by a
  // watched line alone (the box sending) leaves it for the next look.
  const bool terminal_woke = descriptors[0].revents != 0 || descriptors[1].revents != 0;
  bool woke = terminal_woke && ServeTerminal();
  for (std::size_t i = 0; i < watched.size(); ++i) {
    short events = descriptors[i + 2].revents;
    if (events == 0) continue;
    auto watch = std::find_if(watches_.begin(), watches_.end(),
                              [fd = watched[i]](const Watch& w) { return w.fd == fd; });
    if (watch == watches_.end()) continue;  // an earlier drain unwatched it
    if (events & POLLNVAL) {
      watch->dead = true;
      continue;
    }
    if ((events & POLLIN) == 0) watch->dead = true;
    // The drain may unwatch its own descriptor, so it runs from a copy.
    std::function<void()> drain = watch->drain;
    if (drain) drain();
    woke = true;
  }
  return woke;
}

void ConsoleHost::Wait(int timeout_ms) {
  Present();
  if (linux_console_) timeout_ms = Shorter(timeout_ms, kLinuxConsoleWaitMs);
  std::int64_t deadline = timeout_ms < 0 ? -1 : NowMicros() + std::int64_t{timeout_ms} * 1000;
  for (;;) {
    // The wait's own poll looks at the terminal and the self-pipe and
    // serves them when they have something: the look before it needs no
    // poll of its own.
    if (ServeWithoutPolling()) return;
    // Even a wait of 0 serves the descriptors that are ready.
    int left = MillisecondsUntil(deadline);
    if (WaitOnce(Shorter(left, EscapeMillisecondsLeft()), Serve::kTerminalAndWatches)) return;
    if (left == 0) return;
  }
}

void ConsoleHost::Sleep(int milliseconds) {
  std::int64_t deadline = NowMicros() + std::int64_t{std::max(milliseconds, 0)} * 1000;
  if (!open_) {
    for (int left = MillisecondsUntil(deadline); left > 0; left = MillisecondsUntil(deadline)) {
      ::poll(nullptr, 0, left);
    }
    return;
  }
  Present();
  SleepServing(deadline);
}

bool ConsoleHost::ScreenOutputBehind() {
  if (!open_ || terminal_gone_) return false;
  int queued = 0;
  if (::ioctl(output_fd_, TIOCOUTQ, &queued) == 0 && queued > 0) return true;
  pollfd output{output_fd_, POLLOUT, 0};
  return ::poll(&output, 1, 0) == 0;
}

void ConsoleHost::SleepServing(std::int64_t deadline) {
  for (;;) {
    ServeWithoutPolling();
    int left = MillisecondsUntil(deadline);
    if (left == 0) return;
    int step = Shorter(left, EscapeMillisecondsLeft());
    if (linux_console_) step = Shorter(step, kLinuxConsoleWaitMs);
    WaitOnce(step, Serve::kTerminalOnly);
  }
}

std::string ConsoleHost::BellBytes(int frequency_hz, int duration_ms) const {
  std::string bell;
  if (linux_console_ && frequency_hz > 0 && duration_ms > 0) {
    bell =
        "\x1b[10;" + std::to_string(frequency_hz) + "]\x1b[11;" + std::to_string(duration_ms) + "]";
  }
  bell.push_back('\a');
  return bell;
}

void ConsoleHost::Beep(int frequency_hz, int duration_ms) {
  if (open_) Send(BellBytes(frequency_hz, duration_ms));
  // The bell returns at once, so the tone's length is waited out here, even when the console is
  // closed.
  Sleep(duration_ms);
}

std::int64_t ConsoleHost::MonotonicMicros() { return NowMicros(); }

TimeOfDay ConsoleHost::LocalTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  ::localtime_r(&now.tv_sec, &local);
  TimeOfDay time;
  time.hours = local.tm_hour;
  time.minutes = local.tm_min;
  // A leap second arrives as 60 and is held at 59, which keeps SecondsOfDay below 86400.
  time.seconds = std::min(local.tm_sec, 59);
  // A hundredth is 10,000,000 ns, so the result runs from 0 to 99.
  time.hundredths = static_cast<int>(now.tv_nsec / 10000000);
  return time;
}

}  // namespace platform
