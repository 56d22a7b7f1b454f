#pragma once
// The real terminal as the program's host: the alternate screen in raw mode,
// video memory rendered by diffing, keys decoded into the BIOS buffer,
// signals turned into an orderly end (FatalEnd), and the terminal given back
// exactly as it was on every way out (normal end, Halt, signal, crash).
//
// Use:
//   auto console = platform::ConsoleHost::Open(STDIN_FILENO, STDOUT_FILENO);
//   if (!console) { ...console.error().Text()... }
//   platform::SetHost(console.get());
// Only one console can be open at a time; it is closed by Close, by its
// destructor, or by Halt (its exit procedure runs after the program's own).
// SIGINT, SIGTERM, SIGHUP and SIGQUIT, and a terminal that went away (end of
// input, EIO), end the program with FatalEnd at the next PollInput, Wait or
// Sleep. While the window is smaller than 80 x 25 it shows one line saying
// so instead of the screen.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_render.h"
#include "platform/host.h"
#include "platform/key_decoder.h"
#include "platform/system_error.h"

namespace platform {

// The BIOS video mode the terminal allows, from the environment only: 7
// (monochrome) when TERM is unset, empty, "dumb" or a terminal without
// colours (vt52, vt100, vt102, vt220, vt320 and their variants, ansi-mono),
// otherwise 3.
std::uint8_t DetectVideoMode();
// Direct colour when COLORTERM is truecolor or 24bit, or TERM ends in
// "-direct" or is xterm-kitty; otherwise 16 colours. VEXO_COLOURS=16 or 24
// overrides both.
ColourDepth DetectColourDepth();

// UTF-8 when the locale's character set is UTF-8 (LC_ALL, LC_CTYPE, LANG);
// otherwise ASCII with the line-drawing set of TERM's terminfo entry.
GlyphOutput DetectGlyphOutput();

// The Linux console's shift state (ioctl TIOCLINUX 6: shift 1, altgr 2,
// ctrl 4, alt 8, shiftl 16, shiftr 32, ctrll 64, ctrlr 128) as BIOS shift
// bits.
std::uint16_t BiosShiftFromLinux(std::uint8_t linux_shift);

// Held modifier keys as the kitty protocol reports them, as BIOS shift bits.
class ModifierState {
 public:
  void Press(Modifier modifier) { held_ |= Bit(modifier); }
  void Release(Modifier modifier) { held_ &= static_cast<std::uint16_t>(~Bit(modifier)); }
  std::uint16_t BiosBits() const;
  // The shift bits this state owns: shifts, Ctrl, Alt and the lock keys
  // held; the rest of the BIOS word (the lock states) is left alone.
  static constexpr std::uint16_t kMask = 0x7F0F;

 private:
  static std::uint16_t Bit(Modifier modifier) {
    return static_cast<std::uint16_t>(1U << static_cast<unsigned>(modifier));
  }
  std::uint16_t held_ = 0;
};

class ConsoleHost;

// The opened console, or why it could not be opened.
class OpenedConsole {
 public:
  ConsoleHost* get() const { return host_.get(); }
  ConsoleHost* operator->() const { return host_.get(); }
  ConsoleHost& operator*() const { return *host_; }
  explicit operator bool() const { return host_ != nullptr; }
  const SystemError& error() const { return error_; }

 private:
  friend class ConsoleHost;
  std::unique_ptr<ConsoleHost> host_;
  SystemError error_;
};

class ConsoleHost final : public Host {
 public:
  // Takes over the terminal: input_fd and output_fd must be terminals and
  // stay open until Close. Saves its settings, switches to raw mode (Ctrl+C
  // arrives as 03h), enters the alternate screen, asks for the kitty
  // keyboard protocol (else xterm modifyOtherKeys), installs the signal
  // handlers and keeps standard output for after the end. Keys typed while
  // opening are kept.
  static OpenedConsole Open(int input_fd, int output_fd, ColourDepth depth = DetectColourDepth());
  // The program's terminal: standard input and output when both are one,
  // else the controlling terminal (/dev/tty), so that the screen still shows
  // with output redirected to a file.
  static OpenedConsole OpenTerminal(int input_fd, int output_fd,
                                    ColourDepth depth = DetectColourDepth());

  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;
  // Closes; when it is the current host, the default host takes its place.
  ~ConsoleHost() override;

  // Gives the terminal back exactly as it was and prints kept standard
  // output. Idempotent; afterwards the host draws and reads nothing.
  void Close();

  bool KittyKeyboard() const { return kitty_keyboard_; }
  bool LinuxConsole() const { return linux_console_; }
  bool TooSmall() const { return too_small_; }

  void Present() override;
  void PollInput() override;
  void Wait(int timeout_ms) override;
  void Sleep(int milliseconds) override;
  void SleepWithinFrame(int milliseconds) override;
  int MillisecondsToNextFrame() override;
  std::uint64_t ScreenBytesSent() override { return bytes_sent_; }
  bool ScreenOutputBehind() override;
  void Beep(int frequency_hz, int duration_ms) override;
  std::int64_t MonotonicMicros() override;
  TimeOfDay LocalTime() override;
  void WatchDescriptor(int fd, std::function<void()> drain) override;
  void UnwatchDescriptor(int fd) override;

 private:
  struct Watch {
    int fd = -1;
    std::function<void()> drain;
    // Hung up or in error: drained once, then no longer polled, so that a
    // dead line cannot make every wait return at once.
    bool dead = false;
  };
  enum class Serve : std::uint8_t { kTerminalOnly, kTerminalAndWatches };

  ConsoleHost(int input_fd, int output_fd, ColourDepth depth);
  bool Start(SystemError& error);
  void ClosePipe();
  void DetectKeyboardProtocol();
  // Halts on a recorded termination signal or a terminal that went away;
  // redraws after a resize. The self-pipe is drained when poll() said it
  // is readable.
  enum class SelfPipe : std::uint8_t { kEmpty, kReadable };
  void HandleSignals(SelfPipe pipe);
  void ReadSize();
  void ShowAfterResize();
  // Reads what the terminal has sent into events_; false when nothing came.
  bool ReadBytes();
  // Stores the decoded keys and modifier changes; true when there were any.
  bool HandleEvents();
  bool ExpireEscape();
  bool ReadLinuxShiftState();
  // Signals, input, the Esc delay and the Linux shift state, without
  // waiting; true when a key came or the shift state changed.
  bool ServeTerminal();
  // The same without looking at the descriptors: the Esc delay, the Linux
  // shift state and a terminal found gone.
  bool ServeWithoutPolling();
  // Milliseconds until a pending Esc times out, or -1.
  int EscapeMillisecondsLeft();
  // One poll() over the self-pipe, the terminal and (if asked) the watches;
  // true when the caller should stop waiting.
  bool WaitOnce(int timeout_ms, Serve serve);
  void Send(std::string_view bytes);
  // What rings the bell for a tone (the Linux console takes its pitch and
  // length first).
  std::string BellBytes(int frequency_hz, int duration_ms) const;
  void TerminalGone();
  // Sleep's wait, serving the terminal only.
  void SleepServing(std::int64_t deadline_micros);

  int input_fd_;
  int output_fd_;
  // The controlling terminal when the console opened it itself; closed with
  // the console.
  int owned_fd_ = -1;
  ScreenRenderer renderer_;
  // The bytes of a frame, kept so that a flood's frames reuse the room.
  std::string frame_;
  KeyDecoder decoder_;
  std::vector<KeyEvent> events_;
  ModifierState modifiers_;
  std::vector<Watch> watches_;
  bool open_ = false;
  bool kitty_keyboard_ = false;
  bool linux_console_ = false;
  bool terminal_gone_ = false;
  bool too_small_ = false;
  int columns_ = 0;
  int rows_ = 0;
  int escape_delay_ms_ = 25;
  std::int64_t escape_since_micros_ = -1;
  std::int64_t last_present_micros_ = 0;
  std::uint64_t bytes_sent_ = 0;
  bool halting_ = false;
  int self_pipe_read_ = -1;
  int self_pipe_write_ = -1;
  int exit_procedure_ = 0;
#ifdef _WIN32
  // The Windows console's handles and the modes it gets back.
  struct WindowsConsole;
  std::unique_ptr<WindowsConsole> windows_;
  bool ReadRecords();
#endif
};

}  // namespace platform
