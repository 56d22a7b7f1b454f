#pragma once
// The BIOS keyboard buffer and shift state, and the character-at-a-time key
// reading built on them. The terminal feeds the buffer; see host.h.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

namespace platform {

// One BIOS key: character code (0 for an extended key) and scan code.
struct BiosKey {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const BiosKey&, const BiosKey&) = default;
};

// Characters of the keys the program dispatches on: the first half of a
// BiosKey. Made here with the keys, and typed here for an interrupt; the
// screens take them through ui/keys.h.
namespace keys {
inline constexpr std::uint8_t kBackspace = 0x08, kTab = 0x09, kCtrlEnter = 0x0A, kEnter = 0x0D,
                              kEsc = 0x1B;
}  // namespace keys

// Scan codes the program dispatches on: the second half. Those of keys that
// also have a character carry "Scan" in their names, so that neither is taken
// for the other.
namespace scan {
inline constexpr std::uint8_t kEscScan = 0x01, kBackspaceScan = 0x0E, kTabScan = 0x0F,
                              kEnterScan = 0x1C;
inline constexpr std::uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F,
                              kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44;
inline constexpr std::uint8_t kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B, kRight = 0x4D,
                              kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51, kInsert = 0x52,
                              kDelete = 0x53;
inline constexpr std::uint8_t kShiftF1 = 0x54, kCtrlF1 = 0x5E, kAltF1 = 0x68;
inline constexpr std::uint8_t kAltF4 = 0x6B, kAltF5 = 0x6C, kAltF6 = 0x6D, kAltF7 = 0x6E,
                              kAltF8 = 0x6F, kAltF10 = 0x71;
inline constexpr std::uint8_t kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlEnd = 0x75,
                              kCtrlPageDown = 0x76, kCtrlHome = 0x77, kCtrlPageUp = 0x84;
inline constexpr std::uint8_t kF11 = 0x85, kF12 = 0x86;
}  // namespace scan

// Bits of the extended shift state (BIOS keyboard service 12h): low byte AL,
// high byte AH.
namespace shift {
inline constexpr std::uint16_t kRightShift = 0x0001, kLeftShift = 0x0002, kCtrl = 0x0004,
                               kAlt = 0x0008, kScrollLockOn = 0x0010, kNumLockOn = 0x0020,
                               kCapsLockOn = 0x0040, kInsertOn = 0x0080;
inline constexpr std::uint16_t kLeftCtrl = 0x0100, kLeftAlt = 0x0200, kRightCtrl = 0x0400,
                               kRightAlt = 0x0800, kScrollLockHeld = 0x1000, kNumLockHeld = 0x2000,
                               kCapsLockHeld = 0x4000, kSysReqHeld = 0x8000;
}  // namespace shift

// A 16-slot ring like the BIOS one: one slot always stays free, so it holds
// at most 15 keys.
class KeyRing {
 public:
  static constexpr int kSlots = 16;

  bool Empty() const { return head_ == tail_; }
  bool Full() const { return (tail_ + 1) % kSlots == head_; }
  int Count() const { return (tail_ - head_ + kSlots) % kSlots; }
  // False when the ring is full; the key is not stored.
  bool Push(BiosKey key);
  // Precondition: not empty.
  BiosKey Pop();
  std::optional<BiosKey> PeekFirst() const;
  // The most recently stored key not yet read: the entry just before the tail.
  std::optional<BiosKey> PeekLast() const;
  void Clear() { head_ = tail_ = 0; }

 private:
  std::array<BiosKey, kSlots> slots_{};
  int head_ = 0;
  int tail_ = 0;
};

// Keys decoded from the terminal go through here: into the ring while it has
// room, otherwise into an overflow queue that refills the ring as it empties,
// so fast typing or a paste never loses a key.
class KeyboardState {
 public:
  void Store(BiosKey key);
  // Moves overflow keys into the ring as far as it has room.
  void Refill();
  bool HasKey() const { return !ring_.Empty() || pending_scan_.has_value(); }
  // An extended key's scan code waits behind the 0 just read.
  bool ScanCodePending() const { return pending_scan_.has_value(); }
  // CRT-style reading: an extended key gives character 0 first and its scan
  // code on the next call. Precondition: HasKey().
  std::uint8_t ReadChar();
  // Takes the whole next entry from the ring. Precondition: !Ring().Empty().
  BiosKey ReadEntry();
  const KeyRing& Ring() const { return ring_; }

  std::uint16_t ShiftState() const { return shift_state_; }
  void SetShiftState(std::uint16_t state) { shift_state_ = state; }
  void Clear();

 private:
  KeyRing ring_;
  std::deque<BiosKey> overflow_;
  std::optional<std::uint8_t> pending_scan_;
  std::uint16_t shift_state_ = 0;
};

KeyboardState& Keyboard();

// Convenience calls that first take in whatever input the terminal has ready
// (without waiting), as the BIOS buffer fills itself under interrupt.
bool KeyPressed();
// Waits (blocking in the host, never spinning) until a key is there.
std::uint8_t ReadKey();
// True when the most recently typed key that is still unread is Esc.
bool LastKeyIsEsc();
std::uint16_t ShiftState();

}  // namespace platform
