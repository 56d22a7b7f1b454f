#pragma once
// What the box says on its own while the program waits for a key. The box
// prints "Programming FLASH in Mobile..." when it starts flashing a radio
// (also one started from the radio's keypad) and "Mobile requests flashing."
// when a radio asks for software it does not hold; FlashRequestMonitor, the
// idle procedure of every key wait, watches for both and opens a message box
// over whatever screen is showing.
//
// The monitor state (match positions and the two flags) lives for the whole
// run; a flag, once set, stays set until one of the message boxes resets it.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace flash {

inline constexpr std::string_view kFlashingNotice = "Programming FLASH in Mobile...";
inline constexpr std::string_view kFlashRequestNotice = "Mobile requests flashing.";

// Finds a text in a stream of characters, one at a time, case-sensitive.
// The restart rule misses no occurrence only because the first letter of
// each notice occurs nowhere else in it.
class NoticeMatcher {
 public:
  explicit constexpr NoticeMatcher(std::string_view text) : text_(text) {}
  // True when this character completes the text; the position then starts
  // again from 0.
  bool Offer(std::uint8_t character);
  void Reset() { position_ = 0; }
  std::size_t position() const { return position_; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;  // characters of the text matched so far
};

// The idle procedure of the key waits: one character from the box if one is
// waiting, then the message box a completed notice asks for. Returns at once
// when no character is waiting and neither flag is set.
void FlashRequestMonitor();

// Reads at most one character from LinkPort and offers it to both matchers.
void WatchFlashMessages();

// The attention box while the box flashes a radio: waits up to 60 s for the
// box's prompt, showing its progress, then for a key or a new notice.
void ShowFlashingAttention();
// The information box for a radio that asks for software.
void ShowFlashRequestInfo();

bool FlashingStarted();
bool FlashRequested();
// Both match positions and both flags to 0, as at program start.
void ResetFlashMonitor();

}  // namespace flash
