/*
 * Runs a program on a pseudo-terminal and plays the terminal for it. What the program writes goes
 * through Feed to libvterm and to a small scanner for the sequences libvterm ignores; answers go
 * back the same way as typed keys. There is no reader thread: output is taken in only while a test
 * calls in, mostly through Pump, on which the waiting functions loop. Keys are encoded for the
 * modes seen so far, so a test should let the program's mode changes arrive before it types. The
 * program's end is recorded once, in exit_status_.
 */
#include "terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/console_render.h"
#include "platform/cp437.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// The VGA's standard colours, in text colour order.
constexpr std::array<Rgb, 16> kTextColours = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

// ANSI colour n is text colour kAnsiToText[n]: the two orders swap red and blue.
constexpr std::array<int, 16> kAnsiToText = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

std::string TerminalType(Terminal terminal) {
  switch (terminal) {
    case Terminal::kXterm: return "xterm-256color";
    case Terminal::kKitty: return "xterm-kitty";
    case Terminal::kRxvt: return "rxvt-unicode-256color";
    case Terminal::kLinuxConsole: return "linux";
    case Terminal::kTmux: return "tmux-256color";
  }
  return "xterm";
}

bool HasDirectColour(Terminal terminal) {
  return terminal == Terminal::kXterm || terminal == Terminal::kKitty;
}

// Starts from PATH, HOME and the sanitizer options of the test run instead of copying its whole
// environment, so that the tester's own terminal variables do not leak in. The caller's entries
// are applied last and win; one without a value removes the variable.
std::vector<std::string> BuildEnvironment(const SessionOptions& options) {
  std::map<std::string, std::string> environment;
  const char* path = std::getenv("PATH");
  environment["PATH"] = path ? path : "/usr/local/bin:/usr/bin:/bin";
  const char* home = std::getenv("HOME");
  environment["HOME"] = home ? home : "/";
  environment["LANG"] = "C.UTF-8";
  // The programs journal their writes into radios: a test's writes go
  // nowhere unless the test asks for a journal.
  environment["VEXO_JOURNAL"] = "off";
  environment["TERM"] = TerminalType(options.terminal);
  if (HasDirectColour(options.terminal)) environment["COLORTERM"] = "truecolor";
  if (options.terminal == Terminal::kTmux) environment["TMUX"] = "/tmp/tmux-e2e/default,1,0";
  // A sanitizer build's programs report where and how the test run asked.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  for (const auto& [name, value] : options.environment) {
    if (value)
      environment[name] = *value;
    else
      environment.erase(name);
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  return entries;
}

// Returns -1 where the headers or the running kernel offer no pidfd; Pump then looks for the exit
// in short steps instead.
int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

void SetCloseOnExec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%#lx", value);
  return text;
}

// Finds the control sequences that libvterm does not act on (it drops CSI
// with a "<" or "=" leader altogether): fed byte by byte, it reports each CSI
// when its final byte arrives.
class SequenceScanner {
 public:
  struct Csi {
    char leader = 0;
    std::vector<long> arguments;  // -1 where an argument is missing
    bool intermediates = false;
    char final = 0;
    // An argument left empty and one past the end both give the fallback: for CSI = 5 u,
    // Argument(1, 1) is 1.
    long Argument(std::size_t index, long fallback) const {
      return index < arguments.size() && arguments[index] >= 0 ? arguments[index] : fallback;
    }
  };

  // The state lasts from call to call, so a sequence split over two reads from the pty is still
  // recognised.
  std::optional<Csi> Push(unsigned char byte) {
    switch (state_) {
      case State::kGround:
        if (byte == 0x1B) state_ = State::kEscape;
        return std::nullopt;
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
          csi_ = Csi{};
          // One missing argument stands from the start, so that the digits below have a back() to
          // add to.
          csi_.arguments.push_back(-1);
          sub_argument_ = false;
        } else if (byte != 0x1B) {
          // A second ESC does not come here: it stays in the escape state, since it may itself
          // start the sequence.
          state_ = State::kGround;
        }
        return std::nullopt;
      case State::kCsi: return PushCsi(byte);
    }
    return std::nullopt;
  }

 private:
  enum class State : std::uint8_t { kGround, kEscape, kCsi };

  std::optional<Csi> PushCsi(unsigned char byte) {
    if (byte == 0x1B) {
      state_ = State::kEscape;
      return std::nullopt;
    }
    if (byte == 0x18 || byte == 0x1A) {  // CAN and SUB cancel a sequence
      state_ = State::kGround;
      return std::nullopt;
    }
    if (byte < 0x20) return std::nullopt;  // controls inside a sequence act on their own
    if (byte >= '<' && byte <= '?') {
      // A leader counts only ahead of the arguments; once a digit or a semicolon has come, it is
      // ignored.
      if (csi_.leader == 0 && csi_.arguments.size() == 1 && csi_.arguments[0] < 0)
        csi_.leader = static_cast<char>(byte);
      return std::nullopt;
    }
    if (byte >= '0' && byte <= '9') {
      // Sub-arguments are skipped: 4:3 stays 4, and the next semicolon ends the skipping.
      if (sub_argument_) return std::nullopt;
      long& argument = csi_.arguments.back();
      // For "27" the argument goes from -1 to 2 and then to 27. The cap below keeps a long run of
      // digits from overflowing.
      argument = (argument < 0 ? 0 : argument) * 10 + (byte - '0');
      if (argument > 65535) argument = 65535;
      return std::nullopt;
    }
    if (byte == ';') {
      csi_.arguments.push_back(-1);
      sub_argument_ = false;
      return std::nullopt;
    }
    if (byte == ':') {
      sub_argument_ = true;
      return std::nullopt;
    }
    if (byte >= 0x20 && byte <= 0x2F) {
      csi_.intermediates = true;
      return std::nullopt;
    }
    // The sequence ends here either way; 7Fh and above are no final byte, so they drop it without
    // a result.
    state_ = State::kGround;
    if (byte >= 0x40 && byte <= 0x7E) {
      csi_.final = static_cast<char>(byte);
      return csi_;
    }
    return std::nullopt;
  }

  State state_ = State::kGround;
  Csi csi_;
  bool sub_argument_ = false;
};

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(int go_read, int error_write, char* const argv[], char* const envp[],
                            const char* directory) {
  // Waits for the parent's byte; an end of file also lets the child go on, and only an interrupted
  // read is tried again.
  char go = 0;
  while (::read(go_read, &go, 1) < 0 && errno == EINTR) {
  }
  ::close(go_read);
  // Blocked and ignored signals survive an exec, so the program would otherwise inherit the test
  // runner's settings.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGWINCH, SIGTSTP}) {
    ::signal(signal, SIG_DFL);
  }
  // execvpe returns only when it fails, so errno then holds the reason. A failed chdir skips the
  // exec and is reported the same way, as one raw int that StartProgram reads.
  int error = 0;
  if (directory && ::chdir(directory) != 0) error = errno;
  if (error == 0) {
    ::execvpe(argv[0], argv, envp);
    error = errno;
  }
  ssize_t ignored = ::write(error_write, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Rgb& rgb) {
  return out << "rgb(" << int{rgb.red} << "," << int{rgb.green} << "," << int{rgb.blue} << ")";
}

// Only the low four bits count, so 17 gives colour 1 and the index stays in range.
Rgb TextColourRgb(int colour) { return kTextColours.at(static_cast<std::size_t>(colour & 15)); }

// Gives -1 when nothing is near. Channels that differ between two table colours differ by at least
// 85, so a tolerance of 4 cannot match two of them: 168, 84, 0 can only be colour 6.
int NearestTextColour(Rgb rgb) {
  for (int colour = 0; colour < 16; ++colour) {
    const Rgb& want = kTextColours[static_cast<std::size_t>(colour)];
    // A 6-bit DAC value may be widened to 8 bits more than one way.
    auto near = [](int a, int b) { return std::abs(a - b) <= 4; };
    if (near(rgb.red, want.red) && near(rgb.green, want.green) && near(rgb.blue, want.blue)) {
      return colour;
    }
  }
  return -1;
}

// Runs the renderer's own mapping backwards, by asking which text colour it sends to this entry.
// The lowest match wins, and -1 means that no text colour maps there. Colours are packed red
// first: 170, 85, 0 becomes AA5500h.
int TextColourOfPaletteEntry(int index) {
  for (int colour = 0; colour < 16; ++colour) {
    const Rgb& rgb = kTextColours[static_cast<std::size_t>(colour)];
    const std::uint32_t packed = static_cast<std::uint32_t>(rgb.red) << 16 |
                                 static_cast<std::uint32_t>(rgb.green) << 8 | rgb.blue;
    if (platform::Nearest256Colour(packed) == index) return colour;
  }
  return -1;
}

std::string ExitStatus::Describe() const {
  if (exited) return "exit code " + std::to_string(code);
  std::string text =
      std::string("signal ") + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
  if (core_dumped) text += ", core dumped";
  return text;
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  return out << status.Describe();
}

std::string KittyRequest::Describe() const {
  std::string screen = alternate_screen ? " (alternate screen)" : " (main screen)";
  switch (kind) {
    case Kind::kQuery: return "query" + screen;
    case Kind::kPush: return "push " + std::to_string(value) + screen;
    case Kind::kPop: return "pop " + std::to_string(value) + screen;
    case Kind::kSet: return "set " + std::to_string(value) + screen;
  }
  return "?";
}

// --- The emulator and its callbacks -----------------------------------------

struct TerminalSession::Emulator {
  VTerm* vterm = nullptr;
  // Screen and state belong to vterm and go with it, so the destructor frees vterm alone.
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  // libvterm keeps a pointer to this table instead of a copy, so it has to live as long as the
  // screen.
  VTermScreenCallbacks screen_callbacks{};
  SequenceScanner scanner;
  // Answers collected while feeding, written back when the feed is done.
  std::string pending_replies;
  // While set, libvterm's keyboard output is a probe of its modes, not input.
  bool probing = false;
  std::string probe;
  ~Emulator() {
    if (vterm) vterm_free(vterm);
  }
};

struct EmulatorCallbacks {
  static TerminalSession& Session(void* user) { return *static_cast<TerminalSession*>(user); }

  // Answers are only collected here. Writing them at once could read more output and enter
  // libvterm again while it is still in the middle of its input.
  static void Output(const char* bytes, std::size_t length, void* user) {
    TerminalSession& session = Session(user);
    if (session.emulator_->probing) {
      session.emulator_->probe.append(bytes, length);
      return;
    }
    std::string reply(bytes, length);
    if (!session.options_.reports_modes) reply = WithoutModeReports(reply);
    session.replies_ += reply;
    session.emulator_->pending_replies += reply;
  }

  // The replies less every DECRPM (CSI ? mode ; setting $ y).
  static std::string WithoutModeReports(const std::string& reply) {
    // Only a complete report is skipped: ESC [ ? 1 ; 2 $ y goes, while ESC [ ? 1 ; 2 c starts
    // alike but is copied byte by byte.
    std::string kept;
    for (std::size_t at = 0; at < reply.size();) {
      if (reply.compare(at, 3, "\x1b[?") == 0) {
        std::size_t end = at + 3;
        while (end < reply.size() &&
               (std::isdigit(static_cast<unsigned char>(reply[end])) != 0 || reply[end] == ';')) {
          ++end;
        }
        if (reply.compare(end, 2, "$y") == 0) {
          at = end + 2;
          continue;
        }
      }
      kept.push_back(reply[at++]);
    }
    return kept;
  }

  // alternate_screen_ also decides which kitty stack a request works on, so a screen switch has to
  // arrive here before a later request is handled; Feed keeps that order.
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) {
    TerminalSession& session = Session(user);
    switch (prop) {
      case VTERM_PROP_ALTSCREEN: session.alternate_screen_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORVISIBLE: session.cursor_visible_ = value->boolean != 0; break;
      case VTERM_PROP_CURSORSHAPE:
        session.cursor_shape_ =
            value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::kUnderline
            : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::kBar
                                                               : CursorShape::kBlock;
        break;
      default: break;
    }
    // Zero would keep libvterm's state from taking the property.
    return 1;
  }

  static int Bell(void* user) {
    ++Session(user).bells_;
    return 1;
  }

  // The kitty keyboard protocol (CSI ? u, CSI > flags u, CSI < n u,
  // CSI = flags ; mode u) and xterm's modifyOtherKeys (CSI > 4 ; n m).
  static bool Handles(const SequenceScanner::Csi& csi) {
    if (csi.intermediates) return false;
    // Without a leader, CSI m sets colours and attributes and CSI u restores the cursor; neither
    // is a keyboard request.
    if (csi.final == 'm') return csi.leader == '>';
    return csi.final == 'u' && csi.leader != 0;
  }

  // Kitty requests are recorded whatever the terminal, but only kitty answers them or changes its
  // stack. A test can thus see a program use the protocol on a terminal that lacks it.
  static void Handle(TerminalSession& session, const SequenceScanner::Csi& csi) {
    if (csi.final == 'm') {
      // CSI > 4 ; 2 m stores 2, and CSI > 4 m stores 0, which turns the mode off.
      if (csi.Argument(0, -1) == 4)
        session.modify_other_keys_ = static_cast<int>(csi.Argument(1, 0));
      return;
    }
    bool kitty = session.options_.terminal == Terminal::kKitty;
    std::vector<int>& stack =
        session.alternate_screen_ ? session.kitty_stack_alternate_ : session.kitty_stack_main_;
    KittyRequest request;
    request.alternate_screen = session.alternate_screen_;
    switch (csi.leader) {
      case '?':
        request.kind = KittyRequest::Kind::kQuery;
        if (kitty) {
          std::string answer = "\x1b[?" + std::to_string(session.KittyFlags()) + "u";
          session.replies_ += answer;
          session.emulator_->pending_replies += answer;
        }
        break;
      case '>':
        request.kind = KittyRequest::Kind::kPush;
        request.value = static_cast<int>(csi.Argument(0, 0));
        if (kitty) stack.push_back(request.value);
        break;
      case '<': {
        request.kind = KittyRequest::Kind::kPop;
        // A missing count pops one entry, while an explicit 0 pops none.
        request.value = static_cast<int>(csi.Argument(0, 1));
        if (kitty) {
          // Popping more than there is empties the stack, as kitty does.
          auto count = std::min(stack.size(), static_cast<std::size_t>(std::max(request.value, 0)));
          stack.resize(stack.size() - count);
        }
        break;
      }
      case '=': {
        request.kind = KittyRequest::Kind::kSet;
        request.value = static_cast<int>(csi.Argument(0, 0));
        // Mode 1, the default, replaces the flags, 2 adds bits and 3 clears them: with 5 on top,
        // CSI = 1 ; 3 u leaves 4.
        long mode = csi.Argument(1, 1);
        if (kitty) {
          // Setting changes the top entry, so an empty stack first gets one; KittyStackDepth
          // counts it from then on.
          if (stack.empty()) stack.push_back(0);
          int& top = stack.back();
          if (mode == 1)
            top = request.value;
          else if (mode == 2)
            top |= request.value;
          else if (mode == 3)
            top &= ~request.value;
        }
        break;
      }
      default: return;
    }
    session.kitty_requests_.push_back(request);
  }
};

// --- Session ------------------------------------------------------------------

TerminalSession::TerminalSession(SessionOptions options)
    : options_(std::move(options)), columns_(options_.columns), rows_(options_.rows) {
  emulator_ = std::make_unique<Emulator>();
  Emulator& emulator = *emulator_;
  emulator.vterm = vterm_new(rows_, columns_);
  vterm_set_utf8(emulator.vterm, 1);
  vterm_output_set_callback(emulator.vterm, &EmulatorCallbacks::Output, this);
  emulator.state = vterm_obtain_state(emulator.vterm);
  emulator.screen = vterm_obtain_screen(emulator.vterm);
  vterm_screen_enable_altscreen(emulator.screen, 1);
  emulator.screen_callbacks.settermprop = &EmulatorCallbacks::SetTermProp;
  emulator.screen_callbacks.bell = &EmulatorCallbacks::Bell;
  vterm_screen_set_callbacks(emulator.screen, &emulator.screen_callbacks, this);
  // The reset comes after the callbacks are in place, so that property changes it makes reach the
  // session as well.
  vterm_screen_reset(emulator.screen, 1);
  // The 16 indexed colours as the VGA shows them, so that a program limited
  // to 16 colours reads back with the same RGB as one with direct colour.
  for (int ansi = 0; ansi < 16; ++ansi) {
    // The index goes through the order table: ANSI 1 is red, kAnsiToText[1] is 4, and text colour
    // 4 is 170, 0, 0.
    Rgb rgb = kTextColours[static_cast<std::size_t>(kAnsiToText[static_cast<std::size_t>(ansi)])];
    VTermColor colour;
    vterm_color_rgb(&colour, rgb.red, rgb.green, rgb.blue);
    vterm_state_set_palette_color(emulator.state, ansi, &colour);
  }
  StartProgram();
}

TerminalSession::~TerminalSession() {
  // SIGKILL cannot be caught, so the blocking wait comes to an end, and the wait keeps the child
  // from staying behind as a zombie.
  if (child_ > 0 && !exit_status_) {
    ::kill(child_, SIGKILL);
    Reap(/*wait=*/true);
  }
  for (int fd : {master_, slave_, pidfd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void TerminalSession::StartProgram() {
  if (options_.command.empty()) {
    start_error_ = "no command";
    return;
  }
  // Everything that allocates is done before the fork, since the child may only make
  // async-signal-safe calls. argv and envp point into options_.command and environment, so neither
  // may change until the fork.
  std::vector<std::string> environment = BuildEnvironment(options_);
  std::vector<char*> argv;
  for (std::string& argument : options_.command) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* directory =
      options_.working_directory.empty() ? nullptr : options_.working_directory.c_str();

  // The child waits on `go` until the pty's settings have been recorded, and
  // reports a failed exec through `error` (closed by a successful one).
  int go[2];
  int error[2];
  if (::pipe2(go, O_CLOEXEC) != 0) {
    start_error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  if (::pipe2(error, O_CLOEXEC) != 0) {
    start_error_ = std::string("pipe: ") + std::strerror(errno);
    ::close(go[0]);
    ::close(go[1]);
    return;
  }
  // The size is given to forkpty, so the program finds it right at its first query and needs no
  // resize.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::close(go[1]);
    ::close(error[0]);
    ExecChild(go[0], error[1], argv.data(), envp.data(), directory);
  }
  ::close(go[0]);
  ::close(error[1]);
  if (pid < 0) {
    start_error_ = std::string("forkpty: ") + std::strerror(errno);
    ::close(go[1]);
    ::close(error[0]);
    return;
  }
  child_ = pid;
  master_ = master;
  // Close-on-exec keeps the master out of other programs the test starts. Non-blocking mode, set
  // next, is what lets ReadAvailable read until nothing is left and then return.
  SetCloseOnExec(master_);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Holding the slave side open keeps the pty's settings readable after the program has ended.
  // O_NOCTTY keeps it from becoming the test's own controlling terminal.
  slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  pidfd_ = OpenPidfd(child_);

  // A terminal of today: UTF-8 input.
  termios settings{};
  ::tcgetattr(master_, &settings);
  // Set before initial_termios_ is taken, so that TermiosDifference does not count this bit as a
  // change by the program.
  settings.c_iflag |= IUTF8;
  ::tcsetattr(master_, TCSANOW, &settings);
  ::tcgetattr(master_, &initial_termios_);

  // Taken just before the child is let go, so that Elapsed leaves out the setup above.
  // WaitForQuiet also needs a starting point before the first output.
  started_at_ = last_output_at_ = Clock::now();
  // A byte, not only the close: a child that another thread forks meanwhile
  // holds a copy of go[1] until its own exec, so an end of file could wait on it.
  const char go_byte = 1;
  while (::write(go[1], &go_byte, 1) < 0 && errno == EINTR) {
  }
  ::close(go[1]);
  // A successful exec closes the last write end and the read gives 0, which works only because the
  // parent has closed its own error[1]. A whole int means that chdir or exec failed.
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(error[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(error[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    start_error_ = "cannot start " + options_.command[0] + ": " + std::strerror(exec_error);
    // The child exits with 127 right after its report, so this wait is short and exit_status_ is
    // set along with start_error_.
    Reap(/*wait=*/true);
  }
}

void TerminalSession::Feed(const char* bytes, std::size_t length) {
  // The raw bytes are kept before anything interprets them, so OutputSince also shows sequences
  // that the emulator ignores.
  output_.append(bytes, length);
  last_output_at_ = Clock::now();
  Emulator& emulator = *emulator_;
  // libvterm gets everything up to each sequence handled here before it is
  // handled, so that answers leave in the order the questions came.
  std::size_t given = 0;
  for (std::size_t i = 0; i < length; ++i) {
    auto csi = emulator.scanner.Push(static_cast<unsigned char>(bytes[i]));
    if (!csi || !EmulatorCallbacks::Handles(*csi)) continue;
    // The handled sequence is passed on too, so libvterm's parser stays in step. With ten bytes of
    // text and then CSI ? u, i is 13 at the final byte and 14 bytes go in.
    vterm_input_write(emulator.vterm, bytes + given, i + 1 - given);
    given = i + 1;
    EmulatorCallbacks::Handle(*this, *csi);
  }
  if (given < length) vterm_input_write(emulator.vterm, bytes + given, length - given);
  vterm_screen_flush_damage(emulator.screen);
  if (!emulator.pending_replies.empty()) {
    // Moved out before the write, because WriteToProgram may read more output and come back into
    // Feed, which would otherwise send the same answers again.
    std::string replies = std::move(emulator.pending_replies);
    emulator.pending_replies.clear();
    WriteToProgram(replies);
  }
}

void TerminalSession::ReadAvailable() {
  if (master_ < 0) return;
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got > 0) {
      Feed(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return;  // EAGAIN: all read; EIO: nobody holds the other side
  }
}

void TerminalSession::Reap(bool wait) {
  // Once reaped, the pid may belong to another process, so it is not waited for again.
  if (child_ <= 0 || exit_status_) return;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(child_, &status, wait ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  // Without waiting, 0 means that the program still runs; the status then stays unset for a later
  // call.
  if (got != child_) return;
  ExitStatus exit;
  if (WIFEXITED(status)) {
    exit.exited = true;
    exit.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit.signal = WTERMSIG(status);
    exit.core_dumped = WCOREDUMP(status);
  }
  exit_status_ = exit;
  // This is when the exit was noticed, which can be a little after it happened.
  ended_at_ = Clock::now();
}

void TerminalSession::WriteToProgram(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return;
    // The program's input is full: keep reading its output while it catches up.
    pollfd fd{master_, POLLOUT | POLLIN, 0};
    // A full second without any readiness gives up and drops the rest, so a program that has
    // stopped reading cannot hang the test.
    if (::poll(&fd, 1, 1000) <= 0) return;
    // A program blocked on writing its own output would never get back to its input, and both
    // sides would wait for each other. This can re-enter Feed and send answers in between.
    if (fd.revents & POLLIN) ReadAvailable();
    if (!Running() && !(fd.revents & POLLOUT)) return;
  }
}

void TerminalSession::Send(std::string_view bytes) { WriteToProgram(bytes); }

TerminalModes TerminalSession::Modes() const {
  TerminalModes modes;
  Emulator& emulator = *emulator_;
  // libvterm keeps DECCKM to itself; ask it how it would send Up.
  emulator.probing = true;
  emulator.probe.clear();
  vterm_keyboard_key(emulator.vterm, VTERM_KEY_UP, VTERM_MOD_NONE);
  emulator.probing = false;
  // ESC O A is Up with application cursor keys; in normal mode it would be ESC [ A.
  modes.application_cursor_keys = emulator.probe == "\x1bOA";
  modes.modify_other_keys = modify_other_keys_;
  modes.kitty_flags = KittyFlags();
  modes.tmux_extended_keys = options_.tmux_extended_keys;
  return modes;
}

// Returns false and sends nothing when the encoder has no bytes for this key on this terminal in
// its present modes.
bool TerminalSession::Type(const Key& key) {
  auto bytes = EncodeKey(options_.terminal, key, Modes());
  if (!bytes) return false;
  Send(*bytes);
  return true;
}

bool TerminalSession::TypeEventByEvent(const Key& key, milliseconds pause) {
  // All events are encoded up front, so a mode that the program changes during the pauses does not
  // affect the later ones.
  auto events = EncodeKeyEvents(options_.terminal, key, Modes());
  if (!events) return false;
  for (std::size_t i = 0; i < events->size(); ++i) {
    if (i > 0) {
      // Reading meanwhile keeps the screen current; the pause is a pause.
      const auto until = Clock::now() + pause;
      while (Clock::now() < until) {
        // Pump comes back as soon as there is output, so one call may cover only part of the
        // pause.
        Pump(std::chrono::duration_cast<milliseconds>(until - Clock::now()));
      }
    }
    Send((*events)[i]);
  }
  return true;
}

bool TerminalSession::TypeText(std::string_view utf8) {
  auto bytes = EncodeText(options_.terminal, utf8, Modes());
  if (!bytes) return false;
  Send(*bytes);
  return true;
}

void TerminalSession::TypeModifier(ModifierKey key, KeyAction action, unsigned held) {
  // Only kitty's protocol reports a modifier pressed by itself; for the others there is nothing to
  // send.
  if (options_.terminal != Terminal::kKitty) return;
  Send(EncodeKittyModifier(key, action, held, KittyFlags()));
}

void TerminalSession::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  // The emulator takes the new size before the ioctl, which makes the kernel send SIGWINCH, so the
  // redraw that follows lands on a screen of the right size.
  vterm_set_size(emulator_->vterm, rows, columns);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (master_ >= 0) ::ioctl(master_, TIOCSWINSZ, &size);
}

void TerminalSession::Kill(int signal) {
  // After the reap the pid may have been given to another process, so a recorded exit stops the
  // signal.
  if (child_ > 0 && !exit_status_) ::kill(child_, signal);
}

// Waits once, at most for the timeout, for output or the program's end, and takes in what came.
// False means that nothing more can come: there is no pty, or the exit was already recorded. The
// call that notices the exit still returns true.
bool TerminalSession::Pump(milliseconds timeout) {
  if (master_ < 0) return false;
  if (exit_status_) {
    ReadAvailable();
    return false;
  }
  std::array<pollfd, 2> fds{{{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}}};
  // While slave_ is open, the master reports no hang-up when the program ends, so the exit has to
  // come from the pidfd or, without one, from a repeated Reap.
  nfds_t count = pidfd_ >= 0 ? 2 : 1;
  int wait_ms = static_cast<int>(std::max<milliseconds::rep>(timeout.count(), 0));
  // Without a pidfd the exit is noticed on the next wake-up.
  if (pidfd_ < 0) wait_ms = std::min(wait_ms, 20);
  int ready;
  do {
    ready = ::poll(fds.data(), count, wait_ms);
  } while (ready < 0 && errno == EINTR);
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadAvailable();
  if (pidfd_ < 0 || (fds[1].revents & POLLIN)) {
    Reap(/*wait=*/false);
    // Whatever it wrote before it ended is in the pty already.
    if (exit_status_) ReadAvailable();
  }
  return true;
}

bool TerminalSession::WaitFor(const std::function<bool()>& condition, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    // Checked before any waiting, so a condition that already holds succeeds even with a timeout
    // of zero.
    if (condition()) return true;
    auto remaining = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) return false;
    // The cast rounds down, so the extra millisecond makes the last wait end after the deadline
    // and not just before it: 5.7 ms left gives 5, and the wait is 6. When Pump has nothing more
    // to give, its final read may still have met the condition.
    if (!Pump(remaining + milliseconds(1))) return condition();
  }
}

bool TerminalSession::WaitForText(int row, std::string_view utf8, milliseconds timeout) {
  return WaitFor(
      [&] { return row >= 1 && row <= rows_ && RowText(row).find(utf8) != std::string::npos; },
      timeout);
}

bool TerminalSession::WaitForQuiet(milliseconds quiet, milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    auto now = Clock::now();
    // Silence counts from the last output, even if that came before this call, so a program
    // already quiet for long enough returns at once.
    auto silent = std::chrono::duration_cast<milliseconds>(now - last_output_at_);
    if (silent >= quiet) return true;
    if (now >= deadline) return false;
    // With quiet at 50 ms and the last output 20 ms ago, this waits 31 ms, or less if the deadline
    // is nearer. New output moves last_output_at_ and the next round starts over.
    auto until = std::min(deadline, last_output_at_ + quiet);
    auto wait = std::chrono::duration_cast<milliseconds>(until - now) + milliseconds(1);
    if (!Pump(wait)) return true;  // ended and all read: nothing more can come
  }
}

bool TerminalSession::WaitForExit(milliseconds timeout) {
  return WaitFor([&] { return exit_status_.has_value(); }, timeout);
}

milliseconds TerminalSession::Elapsed() const {
  // The clock stops at the recorded exit, so later calls give the same time.
  auto end = exit_status_ ? ended_at_ : Clock::now();
  return std::chrono::duration_cast<milliseconds>(end - started_at_);
}

Cell TerminalSession::CellAt(int column, int row) const {
  Cell cell;
  // Positions count from 1; one outside the screen gives a default Cell and not an error.
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return cell;
  VTermScreenCell screen_cell{};
  vterm_screen_get_cell(emulator_->screen, VTermPos{row - 1, column - 1}, &screen_cell);
  // libvterm leaves chars[0] at 0 in a cell nothing was written to, which reads as a space.
  // Combining characters after the first code point are not kept.
  cell.code_point = screen_cell.chars[0] ? screen_cell.chars[0] : U' ';
  cell.cp437 = cell.code_point == U' ' ? 0x20 : platform::UnicodeToCp437(cell.code_point);
  cell.bold = screen_cell.attrs.bold != 0;
  cell.blink = screen_cell.attrs.blink != 0;
  cell.reverse = screen_cell.attrs.reverse != 0;
  auto read = [&](VTermColor colour, Rgb& rgb, int& index, bool& is_default, bool background) {
    is_default =
        background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour);
    // The index is set only for a colour picked from the palette. It has to be read before the
    // conversion below, which overwrites this copy with plain RGB.
    if (VTERM_COLOR_IS_INDEXED(&colour) && !is_default) index = colour.indexed.idx;
    vterm_screen_convert_color_to_rgb(emulator_->screen, &colour);
    rgb = Rgb{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
  };
  read(screen_cell.fg, cell.foreground, cell.foreground_index, cell.default_foreground, false);
  read(screen_cell.bg, cell.background, cell.background_index, cell.default_background, true);
  // The RGB values become what the eye sees; the palette indexes and default flags stay as the
  // program set them.
  if (cell.reverse) std::swap(cell.foreground, cell.background);
  return cell;
}

std::string TerminalSession::Text(int column, int row, int length) const {
  std::string text;
  // Stops at the right edge, so the result can cover fewer cells than asked for.
  for (int c = column; c < column + length && c <= columns_; ++c)
    text += EncodeUtf8(CellAt(c, row).code_point);
  return text;
}

std::string TerminalSession::Cp437Text(int column, int row, int length) const {
  std::string text;
  for (int c = column; c < column + length && c <= columns_; ++c) {
    // One byte for each cell, so byte n belongs to column + n, which does not hold for the UTF-8
    // from Text.
    text.push_back(static_cast<char>(CellAt(c, row).cp437));
  }
  return text;
}

CursorState TerminalSession::Cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(emulator_->state, &position);
  // libvterm counts from 0 and the session from 1. Visibility and shape come from the last
  // property changes seen by SetTermProp.
  return CursorState{position.col + 1, position.row + 1, cursor_visible_, cursor_shape_};
}

std::string TerminalSession::Dump() const {
  std::ostringstream dump;
  for (int row = 1; row <= rows_; ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d|", row);
    dump << number << RowText(row) << "|\n";
  }
  return dump.str();
}

std::string_view TerminalSession::OutputSince(std::size_t mark) const {
  std::string_view all = output_;
  // A mark at or past the end gives an empty view. The view points into output_, so it must not be
  // used after more output has been read.
  return mark >= all.size() ? std::string_view() : all.substr(mark);
}

int TerminalSession::KittyFlags() const {
  if (options_.terminal != Terminal::kKitty) return 0;
  // Each screen has its own stack and the top entry is in force, so switching screens can change
  // the flags without any request.
  const auto& stack = alternate_screen_ ? kitty_stack_alternate_ : kitty_stack_main_;
  return stack.empty() ? 0 : stack.back();
}

std::size_t TerminalSession::KittyStackDepth(bool alternate_screen) const {
  return alternate_screen ? kitty_stack_alternate_.size() : kitty_stack_main_.size();
}

termios TerminalSession::CurrentTermios() const {
  termios settings{};
  int fd = slave_ >= 0 ? slave_ : master_;
  if (fd >= 0) ::tcgetattr(fd, &settings);
  return settings;
}

std::string TerminalSession::TermiosDifference() const {
  termios now = CurrentTermios();
  const termios& before = initial_termios_;
  std::string difference;
  // Flags that did not change add nothing, so an empty result means that the program left the
  // terminal as it found it. With echo turned off, c_lflag might read 0x8a3b -> 0x8a33 (changed
  // bits 0x8).
  auto flags = [&](const char* name, tcflag_t was, tcflag_t is) {
    if (was == is) return;
    difference += std::string(name) + " " + Hex(was) + " -> " + Hex(is) + " (changed bits " +
                  Hex(was ^ is) + "); ";
  };
  flags("c_iflag", before.c_iflag, now.c_iflag);
  flags("c_oflag", before.c_oflag, now.c_oflag);
  flags("c_cflag", before.c_cflag, now.c_cflag);
  flags("c_lflag", before.c_lflag, now.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (before.c_cc[i] != now.c_cc[i]) {
      difference += "c_cc[" + std::to_string(i) + "] " + std::to_string(before.c_cc[i]) + " -> " +
                    std::to_string(now.c_cc[i]) + "; ";
    }
  }
  if (cfgetispeed(&before) != cfgetispeed(&now) || cfgetospeed(&before) != cfgetospeed(&now)) {
    difference += "speed changed; ";
  }
  return difference;
}

}  // namespace e2e
