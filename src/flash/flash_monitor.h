#pragma once
// What the box says on its own while the program waits for a key. The box
// prints "Programming FLASH in Mobile..." when it starts flashing a radio
// (also one started from the radio's keypad) and "Mobile requests flashing."
// when a radio asks for software it does not hold. FlashNotices watches the
// box's text for both; the screen that owns the key waits shows them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/box_session.h"
#include "link/run_observer.h"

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

// Both notices on one box's text: the match positions and two flags. A
// flag, once set, stays set until Reset.
class FlashNotices {
 public:
  void Offer(std::uint8_t character);
  // At most one character from the session's port, offered.
  void WatchOne(boxlink::BoxSession& session);
  // Everything already waiting, up to the first complete notice.
  void WatchWaiting(boxlink::BoxSession& session);
  // One character when one is waiting; else blocks up to wait_ms (in the
  // host) for the line to bring one.
  void WatchLine(boxlink::BoxSession& session, int wait_ms);

  bool FlashingStarted() const { return flashing_started_; }
  bool FlashRequested() const { return flash_requested_; }
  bool Pending() const { return flashing_started_ || flash_requested_; }
  // Both match positions and both flags to 0, as at program start.
  void Reset();

 private:
  NoticeMatcher flashing_{kFlashingNotice};
  NoticeMatcher request_{kFlashRequestNotice};
  bool flashing_started_ = false;
  bool flash_requested_ = false;
};

// A radio being flashed: the box's progress told to echo as it comes, up to
// its prompt within 60 s (a flashing takes 43 s). True when the prompt came.
bool AwaitFlashingEnd(boxlink::BoxSession& session, boxlink::RunObserver& echo);

}  // namespace flash
