#include "terminal/terminal.h"

#include <charconv>
#include <string>

#include "link/box_responds.h"
#include "link/frame.h"
#include "link/line_speed.h"
#include "link/monitor.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "radio/radio_access.h"
#include "screens/remote_control_screen.h"
#include "ui/colours.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/keys.h"
#include "ui/look.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/hex_text.h"
#include "util/settings.h"
#include "util/upper_case.h"

namespace terminal {

namespace {

using namespace ui::colours;
namespace scan = platform::scan;

constexpr int kBoxLeft = 2, kBoxTop = 7, kBoxRight = 79, kBoxBottom = 21;
using namespace ui::keys;
constexpr std::size_t kMaxLine = 255;
// A wait for a key or the box's next character ends when either comes; the
// bound only keeps a host that wakes for neither from sleeping for good.
constexpr int kIdleWaitMs = 1000;
constexpr int kTransmitterWaitMs = 55;

// Code page 437: 84h is a-umlaut, 86h a-ring.
constexpr std::string_view kMacroPrompt = "Skriv in en str\x84ng som kan \x86terkallas med F10:";
constexpr std::string_view kMacroCaptureKey = "FLEX IDENTIFIER";

// A line typed at the cursor with echo, as a plain line read takes it:
// Backspace takes back the last character, Enter ends the line (and the
// screen line), other control characters and extended keys do nothing.
std::string ReadPlainLine(std::size_t max_length) {
  std::string line;
  for (;;) {
    const ui::WholeKey key = ui::ReadWholeKey();
    if (key.extended) continue;
    if (key.character == kEnter) {
      ui::WriteLine();
      return line;
    }
    if (key.character == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        ui::Write("\b \b");
      }
    } else if (key.character >= 0x20 && line.size() < max_length) {
      line.push_back(static_cast<char>(key.character));
      ui::Write(std::string(1, static_cast<char>(key.character)));
    }
  }
}

// A whole number as typed, blanks around it allowed.
std::optional<std::int32_t> WholeNumber(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (text.front() == '+') text.remove_prefix(1);
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// Both ends to the new rate, BaudRate with them unless the PC's port
// refused it.
bool ChangeBaud(boxlink::BoxSession& session, std::int32_t new_baud) {
  const boxlink::SpeedChange change = boxlink::ChangeLineSpeed(session, new_baud);
  if (change != boxlink::SpeedChange::kPcRefused) util::Settings().BaudRate = session.line_speed;
  return change == boxlink::SpeedChange::kChanged;
}

void BaudChange(boxlink::BoxSession& session) {
  const std::int32_t port_baud =
      session.port != nullptr ? session.port->Baud() : util::Settings().BaudRate;
  ui::WriteLine("Currend Baudrate: " + std::to_string(util::Settings().BaudRate) + " (" +
                std::to_string(port_baud) + ")");
  ui::Write("New Baudrate ? ");
  // An answer that is no number changes nothing.
  const std::optional<std::int32_t> wanted = WholeNumber(ReadPlainLine(kMaxLine));
  ui::WriteLine(wanted && ChangeBaud(session, *wanted) ? "Ok!" : "Failed!");
}

void DefineMacro() {
  ui::WriteLine(kMacroPrompt);
  TerminalMacro() = ReadPlainLine(kMaxMacro);
  ShowMacroStatus();
}

void SendMacro(platform::SerialPort* port) {
  for (char character : TerminalMacro()) {
    if (port != nullptr) port->PutByte(static_cast<std::uint8_t>(character));
    ui::Write(std::string(1, character));
    platform::DelayMilliseconds(boxlink::kMonitorPaceMs);
  }
}

// The characters of one line of a sent file; Esc lets only the last one go.
void SendFileLine(platform::SerialPort* port, const std::string& line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    while (port != nullptr && !port->TransmitterReady() && !ui::KeyPressed()) {
      port->WaitOutput(kTransmitterWaitMs);
    }
    if (ui::EscPressed()) {
      // What the port still holds of the file stays unsent: the send stops
      // now, not once the line has carried it.
      if (port != nullptr) port->DropOutput();
      i = line.size() - 1;
    }
    if (port != nullptr) port->PutByte(static_cast<std::uint8_t>(line[i]));
  }
  boxlink::SendText(port, "\r\n", boxlink::kMonitorPaceMs);
}

void SendFile(platform::SerialPort* port) {
  ui::Write("File to send:");
  const std::string path = ReadPlainLine(kMaxLine);
  if (path.empty()) return;
  platform::TextReader file;
  if (!file.Open(path).Ok()) {
    ui::WriteLine("The file doesn't exist!");
    return;
  }
  std::string line;
  while (!file.AtEnd() && !ui::EscPressed()) {
    file.ReadLine(line);
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    if (std::optional<std::string> macro = MacroFromLine(line)) {
      TerminalMacro() = std::move(*macro);
      ShowMacroStatus();
    }
    SendFileLine(port, line);
  }
  static_cast<void>(file.Close());
  // The Esc stays in the keyboard buffer: the terminal reads it next and ends.
  if (ui::EscPressed()) {
    ui::WriteLine("Interrupted!");
  } else {
    ui::WriteLine("The file " + path + " have been sent to VEXO-box.");
  }
}

const char* TrueFalse(bool value) { return value ? "TRUE" : "FALSE"; }

// Every wait takes in what was typed. While the box keeps the terminal from
// waiting, the typed keys are taken in once every kKeyPollMicros, soon
// enough for a technician, rather than once for every character received.
constexpr std::int64_t kKeyPollMicros = 10'000;

class KeyWatch {
 public:
  bool KeyWaiting() {
    if (platform::Keyboard().HasKey()) return true;
    const std::int64_t now = platform::CurrentHost().MonotonicMicros();
    if (now - last_taken_in_ < kKeyPollMicros) return false;
    last_taken_in_ = now;
    return ui::KeyPressed();
  }
  void Waited() { last_taken_in_ = platform::CurrentHost().MonotonicMicros(); }

 private:
  std::int64_t last_taken_in_ = 0;
};

struct TerminalState {
  boxlink::BoxSession& session;
  bool hex_display = false;
  bool done = false;
  bool line_lost_shown = false;
};

void RunKeyCommand(std::uint8_t scan_code, TerminalState& state) {
  switch (scan_code) {
    case scan::kF2: BaudChange(state.session); break;
    case scan::kF3: SendFile(state.session.port); break;
    case scan::kF4:
      ui::Write("Pressing the PowerKey: ");
      ui::WriteLine(TrueFalse(radio::PressPowerKey(state.session)));
      break;
    case scan::kAltF4:
      ui::Write("Radio Is On: ");
      ui::WriteLine(TrueFalse(radio::RadioIsOn(state.session)));
      break;
    case scan::kAltF6: screens::EnterTestMode(state.session); break;
    case scan::kF8: state.hex_display = true; break;
    case scan::kAltF8: state.hex_display = false; break;
    case scan::kF10: SendMacro(state.session.port); break;
    case scan::kAltF10: DefineMacro(); break;
    default: break;
  }
}

// A typed character goes out once the port can take it; Esc typed
// meanwhile ends the terminal instead, other keys typed then are dropped.
void SendTyped(std::uint8_t character, TerminalState& state) {
  platform::SerialPort* port = state.session.port;
  while (port != nullptr && !port->TransmitterReady()) {
    if (ui::KeyPressed() && ui::ReadWholeKey().character == kEsc) {
      state.done = true;
      return;
    }
    port->WaitOutput(kTransmitterWaitMs);
  }
  if (port != nullptr) port->PutByte(character);
  if (character != kEnter) ui::Write(std::string(1, static_cast<char>(character)));
}

void TypedKey(TerminalState& state) {
  ui::SetForeground(kBlack);
  // A key is waiting: the wait returns at once and its idle procedure does
  // not run, so box output is never taken by it.
  const std::uint8_t key = ui::WaitKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
  if (key == 0) {
    RunKeyCommand(ui::ReadKey(), state);
  } else if (key == kEsc) {
    state.done = true;
  } else {
    SendTyped(key, state);
  }
}

// A line that went away carries nothing more either way: said once, as the
// terminal says a line error.
void ShowLineLost(TerminalState& state) {
  ui::SetForeground(kRed);
  ui::Write("\r\nLineError ");
  ui::WriteLine(std::to_string(platform::kSerialLineLost) + " " +
                std::string(platform::SerialStatusText(platform::kSerialLineLost)));
  state.line_lost_shown = true;
}

// What the port holds goes to the screen in one piece: a flood costs a
// write into the window for what one read brought, not one a character.
void ReceivedCharacters(platform::SerialPort& port, const TerminalState& state) {
  ui::SetForeground(kRed);
  std::string text;
  while (port.InputCount() > 0) {
    // The bytes that came whole are taken together; one with an error is
    // looked at on its own.
    if (!state.hex_display) {
      port.TakeReceived(text);
      if (port.InputCount() == 0) break;
    }
    const std::uint8_t character = port.GetByte();
    // Only flow control bytes were left.
    if (port.Status() == platform::kSerialNoData) break;
    if (boxlink::LineError(&port)) {
      ui::Write(text);
      text.clear();
      ui::Write("\r\nLineError ");
      ui::WriteLine(std::to_string(port.Status()));
      port.FlushInput();
      break;
    }
    if (state.hex_display) {
      text += util::HexByte(character);
      text.push_back(' ');
    } else {
      text.push_back(static_cast<char>(character));
    }
  }
  ui::Write(text);
}

}  // namespace

std::string& TerminalMacro() {
  static std::string macro;
  return macro;
}

void ShowMacroStatus() {
  const std::string& macro = TerminalMacro();
  ui::ShowKeyBar(ui::key_bars::Terminal(), macro.empty() ? "No Macro Stored." : "Macro:" + macro);
}

std::optional<std::string> MacroFromLine(std::string_view line) {
  std::string upper(line);
  util::UpperCaseStr(upper);
  if (upper.find(kMacroCaptureKey) == std::string::npos) return std::nullopt;
  const std::size_t open = upper.find('\'');
  if (open == std::string::npos) return std::nullopt;
  const std::size_t close = upper.find('\'', open + 1);
  if (close == std::string::npos || close == open + 1) return std::nullopt;
  return upper.substr(open + 1, close - open - 1);
}

void RunTerminal(boxlink::BoxSession& session) {
  const ui::ScreenLevel level;
  ShowMacroStatus();
  ui::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, ui::kWorkBox, "Terminal");
  const util::CursorScope cursor(util::CursorUnderline);
  TerminalState state{.session = session};
  KeyWatch keys;
  bool received = false;  // since the last wait
  while (!state.done) {
    bool acted = false;
    if (keys.KeyWaiting()) {
      TypedKey(state);
      acted = true;
      if (state.done) break;
    }
    platform::SerialPort* port = session.port;
    if (port != nullptr && port->LineLost() && !state.line_lost_shown) ShowLineLost(state);
    // The device is looked at once a millisecond at most: what came in one
    // read is taken from the port's buffer.
    if (port != nullptr && port->InputWaiting()) {
      ReceivedCharacters(*port, state);
      acted = received = true;
    }
    if (acted) continue;
    // What the box sent is shown once a frame while it keeps sending: once
    // a frame has gone out, the line is looked at again when the next is
    // due, and what came meanwhile is taken in together, so that a flood
    // costs a wake-up a frame, not one each time the line hands some over.
    // A frame's wait that brought nothing ends the flow: the wait for the
    // next character shows the rest, and that character at once.
    if (port != nullptr && received) {
      const int frame_left = platform::CurrentHost().MillisecondsToNextFrame();
      platform::CurrentHost().SleepWithinFrame(frame_left > 0 ? frame_left
                                                              : platform::kFrameMillis);
    } else if (port != nullptr) {
      port->WaitInput(kIdleWaitMs);
    } else {
      platform::CurrentHost().Wait(kIdleWaitMs);
    }
    received = false;
    keys.Waited();
  }
}

}  // namespace terminal
