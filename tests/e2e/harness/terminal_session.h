#pragma once
// A program in a pseudo-terminal, seen through a real terminal emulator
// (libvterm): the screen a technician would see, every byte the program wrote,
// what the terminal answered, and the terminal state the program left behind.
//
// All waiting blocks in poll() on the pty and on the program's exit, up to a
// deadline; nothing sleeps. Coordinates are columns and rows from 1.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "key_encoder.h"

namespace e2e {

using std::chrono::milliseconds;
inline constexpr milliseconds kDefaultTimeout{3000};

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& rgb);

// The 16 text colours (0 black, 1 blue, 4 red, ... 15 white) as the VGA's
// standard palette shows them.
Rgb TextColourRgb(int colour);
// The text colour that rgb shows, allowing for rounding; -1 when it is none of
// them (a palette on its way to black, for example).
int NearestTextColour(Rgb rgb);
// The text colour a program in 256 colours draws with this palette entry
// (16..255: the nearest entry to the colour's standard value), -1 for none.
int TextColourOfPaletteEntry(int index);

enum class CursorShape : std::uint8_t { kBlock, kUnderline, kBar };

struct Cell {
  char32_t code_point = U' ';
  // The code page 437 byte whose glyph this is (0 when there is none).
  std::uint8_t cp437 = 0x20;
  Rgb foreground;
  Rgb background;
  // The palette index the program chose, -1 for direct colour or the default.
  int foreground_index = -1;
  int background_index = -1;
  bool default_foreground = false;
  bool default_background = false;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  // As text colours 0..15, -1 when not one of them.
  int ForegroundColour() const {
    return foreground_index >= 16 ? TextColourOfPaletteEntry(foreground_index)
                                  : NearestTextColour(foreground);
  }
  int BackgroundColour() const {
    return background_index >= 16 ? TextColourOfPaletteEntry(background_index)
                                  : NearestTextColour(background);
  }
};

struct CursorState {
  int column = 1;
  int row = 1;
  bool visible = true;
  CursorShape shape = CursorShape::kBlock;
};

struct ExitStatus {
  bool exited = false;  // ended by itself: `code` holds the exit code
  int code = 0;
  int signal = 0;  // otherwise: the signal that ended it
  bool core_dumped = false;
  std::string Describe() const;
};

struct SessionOptions {
  // The program and its arguments; the program is looked up in PATH.
  std::vector<std::string> command;
  // Added to (or, with nullopt, removed from) the environment the program
  // gets: PATH, HOME, LANG=C.UTF-8 and the TERM (and COLORTERM) of `terminal`.
  std::map<std::string, std::optional<std::string>> environment;
  int columns = 80;
  int rows = 25;
  // How keys are typed. Terminal::kKitty also answers CSI ? u as kitty does
  // and keeps its stacks of keyboard flags, one per screen.
  Terminal terminal = Terminal::kXterm;
  bool tmux_extended_keys = false;
  // Off: the terminal gives no answer to a request for a mode's setting
  // (DECRQM), as many do not.
  bool reports_modes = true;
  std::string working_directory;
};

// The kitty keyboard-protocol requests the program made, in order.
struct KittyRequest {
  enum class Kind : std::uint8_t { kQuery, kPush, kPop, kSet };
  Kind kind = Kind::kQuery;
  int value = 0;                  // flags pushed or set, or the number of entries popped
  bool alternate_screen = false;  // which screen's stack it went to
  std::string Describe() const;
};

class TerminalSession {
 public:
  // Starts the program at once; see Started().
  explicit TerminalSession(SessionOptions options);
  // Ends a program that still runs (SIGKILL) and reaps it.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool Started() const { return child_ > 0; }
  // Why it could not start (fork, exec), empty when it did.
  const std::string& StartError() const { return start_error_; }
  pid_t Pid() const { return child_; }
  const SessionOptions& Options() const { return options_; }

  // --- Input ---------------------------------------------------------------
  void Send(std::string_view bytes);
  // Types a key as the session's terminal sends it, in the modes the program
  // has set (cursor keys, modifyOtherKeys, kitty flags). False, and nothing
  // sent, when that terminal cannot send the key.
  bool Type(const Key& key);
  bool TypeText(std::string_view utf8);
  // The same key, each of the terminal's events in a write of its own with
  // `pause` between them, as a held modifier arrives before its key.
  bool TypeEventByEvent(const Key& key, milliseconds pause);
  // A kitty modifier key on its own (press or release); nothing unless the
  // program asked for all keys as escape codes.
  void TypeModifier(ModifierKey key, KeyAction action, unsigned held = kNoModifier);
  TerminalModes Modes() const;
  // New window size: TIOCSWINSZ on the pty, which sends SIGWINCH.
  void Resize(int columns, int rows);
  void Kill(int signal);

  // --- Waiting -------------------------------------------------------------
  // Takes in output for up to timeout (until something arrives). False when
  // the program has ended and everything it wrote has been read.
  bool Pump(milliseconds timeout);
  // True as soon as the condition holds; false when the timeout passes or the
  // program ends without it holding.
  bool WaitFor(const std::function<bool()>& condition, milliseconds timeout = kDefaultTimeout);
  bool WaitForText(int row, std::string_view utf8, milliseconds timeout = kDefaultTimeout);
  // Waits until the program has written nothing for `quiet` (or has ended).
  bool WaitForQuiet(milliseconds quiet, milliseconds timeout = kDefaultTimeout);
  bool WaitForExit(milliseconds timeout = kDefaultTimeout);
  bool Running() const { return !exit_status_.has_value(); }
  std::optional<ExitStatus> Exit() const { return exit_status_; }
  // Wall time from start to exit, or to now while it runs.
  milliseconds Elapsed() const;

  // --- The screen ----------------------------------------------------------
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  Cell CellAt(int column, int row) const;
  // A piece of a row as UTF-8, and as code page 437 bytes.
  std::string Text(int column, int row, int length) const;
  std::string RowText(int row) const { return Text(1, row, columns_); }
  std::string Cp437Text(int column, int row, int length) const;
  CursorState Cursor() const;
  bool AlternateScreen() const { return alternate_screen_; }
  // Every row, for failure messages.
  std::string Dump() const;

  // --- What went over the pty ----------------------------------------------
  // Every byte the program wrote.
  const std::string& Output() const { return output_; }
  std::string_view OutputSince(std::size_t mark) const;
  // What the terminal answered (device attributes, kitty flags, ...).
  const std::string& Replies() const { return replies_; }
  int Bells() const { return bells_; }

  // --- Kitty keyboard protocol ----------------------------------------------
  const std::vector<KittyRequest>& KittyRequests() const { return kitty_requests_; }
  // The flags in force on the screen now showing, and the depth of each stack.
  int KittyFlags() const;
  std::size_t KittyStackDepth(bool alternate_screen) const;

  // --- Terminal modes -------------------------------------------------------
  // The pty's settings just before the program started, and now.
  const termios& InitialTermios() const { return initial_termios_; }
  termios CurrentTermios() const;
  // Empty when the settings are the same as before the program started;
  // otherwise what differs.
  std::string TermiosDifference() const;

 private:
  struct Emulator;

  void StartProgram();
  void Feed(const char* bytes, std::size_t length);
  void ReadAvailable();
  void Reap(bool wait);
  void WriteToProgram(std::string_view bytes);

  SessionOptions options_;
  int columns_;
  int rows_;
  int master_ = -1;
  // Kept open so the pty and its settings outlive the program.
  int slave_ = -1;
  int pidfd_ = -1;
  pid_t child_ = -1;
  std::string start_error_;
  std::optional<ExitStatus> exit_status_;
  std::chrono::steady_clock::time_point started_at_;
  std::chrono::steady_clock::time_point ended_at_;
  std::chrono::steady_clock::time_point last_output_at_;
  termios initial_termios_{};

  std::unique_ptr<Emulator> emulator_;
  std::string output_;
  std::string replies_;
  int bells_ = 0;
  bool alternate_screen_ = false;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::kBlock;
  int modify_other_keys_ = 0;
  std::vector<KittyRequest> kitty_requests_;
  std::vector<int> kitty_stack_main_;
  std::vector<int> kitty_stack_alternate_;

  friend struct EmulatorCallbacks;
};

// gtest prints these in failure messages.
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

}  // namespace e2e
