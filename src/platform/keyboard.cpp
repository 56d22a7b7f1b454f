/*
 * Queues BIOS keys in arrival order and hands them out whole or a byte at a time. Stored keys
 * enter the ring or wait in the overflow behind it, and each entry read tops the ring up again.
 * KeyPressed and the calls after it let the host poll for input as needed, then consult the one
 * shared KeyboardState.
 */
#include "platform/keyboard.h"

#include "platform/host.h"

namespace platform {

namespace {

constexpr std::int64_t kEscPollMicros = 1000;
constexpr int kEscCallsPerClockLook = 16;

}  // namespace

bool KeyRing::Push(BiosKey key) {
  if (Full()) return false;
  slots_[tail_] = key;
  tail_ = (tail_ + 1) % kSlots;
  return true;
}

BiosKey KeyRing::Pop() {
  BiosKey key = slots_[head_];
  head_ = (head_ + 1) % kSlots;
  return key;
}

std::optional<BiosKey> KeyRing::PeekFirst() const {
  if (Empty()) return std::nullopt;
  return slots_[head_];
}

std::optional<BiosKey> KeyRing::PeekLast() const {
  if (Empty()) return std::nullopt;
  // Adding kSlots keeps the index from going negative: with tail_ at 0 this reads slot 15.
  return slots_[(tail_ + kSlots - 1) % kSlots];
}

void KeyboardState::Store(BiosKey key) {
  // While older keys wait in the overflow, a new one must queue behind them, or keys would be read
  // out of order.
  if (overflow_.empty() && ring_.Push(key)) return;
  overflow_.push_back(key);
}

void KeyboardState::Refill() {
  while (!overflow_.empty() && ring_.Push(overflow_.front())) overflow_.pop_front();
}

std::uint8_t KeyboardState::ReadChar() {
  if (pending_scan_) {
    std::uint8_t scan_code = *pending_scan_;
    pending_scan_.reset();
    return scan_code;
  }
  BiosKey key = ReadEntry();
  if (key.character == 0) {
    // F1 (0, 0x3B) gives 0 now and 0x3B on the next call.
    pending_scan_ = key.scan;
    return 0;
  }
  return key.character;
}

BiosKey KeyboardState::ReadEntry() {
  BiosKey key = ring_.Pop();
  Refill();
  return key;
}

void KeyboardState::Clear() {
  ring_.Clear();
  overflow_.clear();
  pending_scan_.reset();
}

KeyboardState& Keyboard() {
  static KeyboardState keyboard;
  return keyboard;
}

bool KeyPressed() {
  if (!Keyboard().HasKey()) CurrentHost().PollInput();
  return Keyboard().HasKey();
}

std::uint8_t ReadKey() {
  while (!KeyPressed()) CurrentHost().Wait(kWaitForever);
  return Keyboard().ReadChar();
}

bool LastKeyIsEsc() {
  // Asked before every character of a stream: the terminal is looked at no
  // more than once a millisecond (keys that came meanwhile wait in it), and
  // the clock only every few calls. Each thread that drives a port paces
  // its own looks.
  thread_local std::int64_t last_poll_micros = -1'000'000;
  // Starts one short of the limit, so a thread's first call already looks at the clock.
  thread_local int calls_since_clock = kEscCallsPerClockLook - 1;
  if (++calls_since_clock >= kEscCallsPerClockLook) {
    calls_since_clock = 0;
    const std::int64_t now = CurrentHost().MonotonicMicros();
    if (now - last_poll_micros >= kEscPollMicros || now < last_poll_micros) {
      last_poll_micros = now;
      CurrentHost().PollInput();
    }
  }
  auto last = Keyboard().Ring().PeekLast();
  return last && last->character == keys::kEsc;
}

std::uint16_t ShiftState() {
  CurrentHost().PollInput();
  return Keyboard().ShiftState();
}

}  // namespace platform
