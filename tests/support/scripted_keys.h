#pragma once
// A technician at the keyboard of a test: each time the program waits for a
// key with nothing in the buffer, the screen is kept as it shows then and the
// next key of the script is typed. A key wait is a wait through the standard
// idle procedure (every ordinary key wait passes it) or a plain key read
// (a wait without time-out); the link's own waits, which have time-outs,
// are left alone. A wait after the script has run out gets Esc and counts as
// unexpected, so that a screen too many ends instead of hanging.
//
// Install makes it the program's host and its hook the standard idle
// procedure, until it goes; the host it wraps must outlive it.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/forwarding_host.h"

namespace test_support {

class ScriptedKeys final : public ForwardingHost<> {
 public:
  using ForwardingHost::ForwardingHost;
  ~ScriptedKeys() override;
  ScriptedKeys(const ScriptedKeys&) = delete;
  ScriptedKeys& operator=(const ScriptedKeys&) = delete;

  // A key, and what the test does just before it is typed (a box control).
  struct Step {
    platform::BiosKey key;
    std::function<void()> before;
  };
  void Install();
  void Script(std::vector<platform::BiosKey> keys);
  void Script(std::vector<Step> steps);

  // The screen at each key wait, in order, with the key that answered it.
  struct Screen {
    platform::VideoState video;
    platform::BiosKey answered;
    // A row's characters without trailing blanks.
    std::string Row(int row) const;
    // Columns from..to of a row, without trailing blanks.
    std::string Chars(int row, int from, int to) const;
    // The rows of a rectangle so, the trailing empty ones left off.
    std::vector<std::string> Lines(int left, int top, int right, int bottom) const;
    // The foreground of the cell where text first stands on that row of the
    // rectangle's columns; -1 when it does not.
    int ForegroundOf(int row, int left, int right, std::string_view text) const;
    // Every row joined by "|", for failure messages and searches.
    std::string Text() const;
  };
  const std::vector<Screen>& screens() const { return screens_; }
  int unexpected() const { return unexpected_; }
  bool ScriptDone() const { return steps_.empty(); }

  void Wait(int timeout_ms) override;

 private:
  void Answer();

  std::deque<Step> steps_;
  std::vector<Screen> screens_;
  int unexpected_ = 0;
  bool installed_ = false;
};

// Keys as the keyboard gives them.
platform::BiosKey CharKey(char character);
platform::BiosKey ExtendedKey(std::uint8_t scan);
platform::BiosKey EnterKey();
platform::BiosKey EscKey();
platform::BiosKey BackspaceKey();
// One key for each character, as typed.
std::vector<platform::BiosKey> TextKeys(std::string_view text);
// The key lists one after the other.
std::vector<platform::BiosKey> Keys(std::initializer_list<std::vector<platform::BiosKey>> parts);

}  // namespace test_support
