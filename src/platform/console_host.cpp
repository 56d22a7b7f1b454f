#include <algorithm>

#include "platform/console.h"
#include "platform/console_parts.h"
#include "platform/keyboard.h"

// The parts of the console that both systems' consoles share: what comes of
// decoded keys, the screen's drawing and the watches.

namespace platform {

// The whole window black before the screen is drawn: in a window larger
// than 80 x 25 the rest is the border a monitor shows around it, never the
// terminal's own background (white in many).
std::string EraseToBlack(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kSixteen: return "\x1b[0;40m\x1b[2J";
    case ColourDepth::k256: return "\x1b[0;48;5;16m\x1b[2J";
    case ColourDepth::kDirect: break;
  }
  return "\x1b[0;48;2;0;0;0m\x1b[2J";
}

std::uint16_t ModifierState::BiosBits() const {
  auto held = [this](Modifier modifier) { return (held_ & Bit(modifier)) != 0; };
  std::uint16_t bits = 0;
  if (held(Modifier::kLeftShift)) bits |= shift::kLeftShift;
  if (held(Modifier::kRightShift)) bits |= shift::kRightShift;
  if (held(Modifier::kLeftCtrl)) bits |= shift::kCtrl | shift::kLeftCtrl;
  if (held(Modifier::kRightCtrl)) bits |= shift::kCtrl | shift::kRightCtrl;
  if (held(Modifier::kLeftAlt)) bits |= shift::kAlt | shift::kLeftAlt;
  if (held(Modifier::kRightAlt)) bits |= shift::kAlt | shift::kRightAlt;
  if (held(Modifier::kCapsLock)) bits |= shift::kCapsLockHeld;
  if (held(Modifier::kNumLock)) bits |= shift::kNumLockHeld;
  if (held(Modifier::kScrollLock)) bits |= shift::kScrollLockHeld;
  return bits;
}

std::string ResizeBytes(ScreenRenderer& renderer, bool too_small, int columns, int rows) {
  if (!too_small) return EraseToBlack(renderer.depth());
  // The message is written plainly: no margins may wrap it.
  std::string message;
  renderer.ResetMargins(message);
  return message + "\x1b[0m\x1b[2J\x1b[?25l\x1b[H" + TooSmallMessage(columns, rows);
}

OpenedConsole ConsoleHost::Open(int input_fd, int output_fd, ColourDepth depth) {
  OpenedConsole opened;
  std::unique_ptr<ConsoleHost> host(new ConsoleHost(input_fd, output_fd, depth));
  if (host->Start(opened.error_)) opened.host_ = std::move(host);
  return opened;
}

void ConsoleHost::TerminalGone() { terminal_gone_ = true; }

bool ConsoleHost::HandleEvents() {
  bool woke = false;
  bool refused = false;
  for (const KeyEvent& event : events_) {
    switch (event.kind) {
      case KeyEvent::Kind::kKey:
        // Nothing acts unseen: a key typed while the screen cannot be shown
        // is refused.
        if (too_small_) {
          refused = true;
          break;
        }
        Keyboard().Store(event.key);
        woke = true;
        break;
      case KeyEvent::Kind::kRefused: refused = true; break;
      case KeyEvent::Kind::kModifierPress:
      case KeyEvent::Kind::kModifierRelease: {
        if (event.kind == KeyEvent::Kind::kModifierPress) {
          modifiers_.Press(event.modifier);
        } else {
          modifiers_.Release(event.modifier);
        }
        std::uint16_t state = Keyboard().ShiftState();
        Keyboard().SetShiftState(
            static_cast<std::uint16_t>((state & ~ModifierState::kMask) | modifiers_.BiosBits()));
        woke = true;
        break;
      }
      case KeyEvent::Kind::kKittyFlags:
      case KeyEvent::Kind::kDeviceAttributes:
      case KeyEvent::Kind::kModeReport: break;
    }
  }
  events_.clear();
  // The bell alone: a beep's pause would serve the terminal again from here.
  if (refused) Send(BellBytes(kRefusedBeepHz, kRefusedBeepMs));
  return woke;
}

void ConsoleHost::PollInput() {
  if (!open_) return;
  ServeTerminal();
  if (MonotonicMicros() - last_present_micros_ > kPresentIntervalMicros) Present();
}

void ConsoleHost::SleepWithinFrame(int milliseconds) {
  if (!open_) {
    Sleep(milliseconds);
    return;
  }
  std::int64_t deadline = MonotonicMicros() + std::int64_t{std::max(milliseconds, 0)} * 1000;
  if (MonotonicMicros() - last_present_micros_ >= std::int64_t{kFrameMillis} * 1000) Present();
  SleepServing(deadline);
}

int ConsoleHost::MillisecondsToNextFrame() {
  const std::int64_t left =
      last_present_micros_ + std::int64_t{kFrameMillis} * 1000 - MonotonicMicros();
  return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

void ConsoleHost::WatchDescriptor(int fd, std::function<void()> drain) {
  UnwatchDescriptor(fd);
  watches_.push_back(Watch{fd, std::move(drain), false});
}

void ConsoleHost::UnwatchDescriptor(int fd) {
  std::erase_if(watches_, [fd](const Watch& watch) { return watch.fd == fd; });
}

}  // namespace platform
