#include "link/monitor.h"

#include <algorithm>
#include <string>

#include "link/frame.h"
#include "platform/clock.h"

namespace boxlink {

namespace {

// The monitor's line is a length-prefixed string.
constexpr std::size_t kMaxMonitorLine = 255;
constexpr std::uint16_t kPromptSeconds = 1;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;

// An empty text is found in every line, which is why WaitForText tests abort for emptiness first;
// otherwise it would give up at once.
bool Contains(const std::string& line, std::string_view text) {
  return line.find(text) != std::string::npos;
}

void EchoCharacter(RunObserver& echo, std::uint8_t character) {
  if (character == kCarriageReturn) {
    echo.Line({});
  } else if (character != kLineFeed) {
    const char shown = static_cast<char>(character);
    echo.Text(std::string_view(&shown, 1));
  }
}

}  // namespace

void SendText(platform::SerialPort* port, std::string_view text, int delay_ms) {
  if (port == nullptr) return;
  for (char character : text) {
    port->PutByte(static_cast<std::uint8_t>(character));
    platform::DelayMilliseconds(delay_ms);
  }
}

void SendText(BoxSession& session, std::string_view text, int delay_ms) {
  SendText(session.port, text, delay_ms);
}

bool WaitForText(platform::SerialPort* port, std::string_view target, std::string_view abort,
                 std::uint16_t timeout_seconds, RunObserver* echo) {
  if (port == nullptr) return false;
  std::string line;
  platform::TickTimer timer = platform::TickTimer::Seconds(timeout_seconds);
  for (;;) {
    // The abort text is looked for before the next character, the target
    // after it: a character that completes both counts as the target.
    if (!abort.empty() && Contains(line, abort)) return false;
    bool got = false;
    if (port->ByteReady()) {
      got = true;
      std::uint8_t character = port->GetByte();
      if (echo != nullptr) EchoCharacter(*echo, character);
      if (character == kCarriageReturn) {
        line.clear();
      } else if (line.size() >= kMaxMonitorLine) {
        return false;
      } else {
        line.push_back(static_cast<char>(character));
      }
    }
    if (timer.Expired()) return false;
    if (Contains(line, target)) return true;
    // A line that went away brings nothing more: no use waiting for it.
    if (!got && port->LineLost()) return false;
    if (!got) port->WaitInput(std::max(1, timer.MillisecondsLeft()));
  }
}

bool WaitForText(BoxSession& session, std::string_view target, std::string_view abort,
                 std::uint16_t timeout_seconds, RunObserver* echo) {
  return WaitForText(session.port, target, abort, timeout_seconds, echo);
}

bool EnterFlashMode(BoxSession& session, RunObserver* echo) {
  SendFrame(session, MakeFrame({request::kBox, request::kBoxFlash, request::kMonitorOn}));
  session.SetErrorText("Can't enter Flash-mode, no response from VEXO-box.");
  if (!session.Ok()) return false;
  if (!WaitForText(session, kMonitorPrompt, {}, kPromptSeconds, echo)) return false;
  session.SetErrorText({});
  return true;
}

}  // namespace boxlink
