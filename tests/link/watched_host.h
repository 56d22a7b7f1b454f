#pragma once
// A technician in front of the program on the case's host: the screens the
// program showed before each of its waits, and a script of keys (or other
// steps) that run once the screen shows what they wait for. For cases that
// drive a whole command that ends on a key.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/forwarding_host.h"

namespace linktest {

// One screen as the technician saw it.
struct Screen {
  std::array<std::uint8_t, platform::kVideoBytes> memory{};

  static Screen Now() { return {platform::Video().memory}; }

  std::uint8_t Attr(int column, int row) const {
    return memory[static_cast<std::size_t>((row - 1) * platform::kBytesPerRow + (column - 1) * 2 +
                                           1)];
  }
  // Columns first..last of a row, trailing blanks dropped.
  std::string Text(int row, int first = 1, int last = platform::kScreenColumns) const {
    std::string text;
    for (int column = first; column <= last; ++column) {
      text.push_back(static_cast<char>(
          memory[static_cast<std::size_t>((row - 1) * platform::kBytesPerRow + (column - 1) * 2)]));
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  bool Shows(std::string_view text) const {
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      if (Text(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Dump() const {
    std::string dump;
    for (int row = 1; row <= platform::kScreenRows; ++row) dump += Text(row) + "\n";
    return dump;
  }
  friend bool operator==(const Screen&, const Screen&) = default;
};

// The case's host with a technician in front of it: every screen shown
// before the program blocks is kept, and the next step of a script runs once
// the screen shows what it waits for.
class WatchedHost final : public test_support::ForwardingHost<> {
 public:
  using Condition = std::function<bool(const Screen&)>;
  using Action = std::function<void()>;
  using Typist = std::function<void(platform::BiosKey)>;

  WatchedHost(platform::Host& inner, Typist type_key)
      : ForwardingHost(inner), type_key_(std::move(type_key)) {}

  void When(Condition condition, Action action) {
    steps_.push_back({std::move(condition), std::move(action)});
  }
  void TypeWhen(Condition condition, char character) {
    When(std::move(condition), [this, character] {
      type_key_({static_cast<std::uint8_t>(character), 0x10});
    });
  }
  bool ScriptDone() const { return steps_.empty(); }
  // Forgets the screens shown so far: a new case starts.
  void ForgetScreens() { screens_.clear(); }
  const std::vector<Screen>& screens() const { return screens_; }
  const Screen* FirstShowing(std::string_view text) const {
    for (const Screen& screen : screens_) {
      if (screen.Shows(text)) return &screen;
    }
    return nullptr;
  }

  void Wait(int timeout_ms) override {
    Look();
    ForwardingHost::Wait(timeout_ms);
  }
  void Sleep(int duration_ms) override {
    Look();
    ForwardingHost::Sleep(duration_ms);
  }

 private:
  struct Step {
    Condition condition;
    Action action;
  };

  void Look() {
    const Screen now = Screen::Now();
    if (screens_.empty() || !(screens_.back() == now)) screens_.push_back(now);
    if (!steps_.empty() && steps_.front().condition(now)) {
      Action action = std::move(steps_.front().action);
      steps_.pop_front();
      action();
    }
  }

  Typist type_key_;
  std::deque<Step> steps_;
  std::vector<Screen> screens_;
};

inline WatchedHost::Condition Showing(std::string text) {
  return [text = std::move(text)](const Screen& screen) { return screen.Shows(text); };
}

inline WatchedHost::Condition Is(const Screen& expected) {
  return [expected](const Screen& screen) { return screen == expected; };
}

// The top line of a double-framed box from x1 to x2 with its title centred as
// DrawBox centres it.
inline std::string TopLine(int x1, int x2, std::string_view title) {
  const int title_at = x1 + (x2 - x1) / 2 - static_cast<int>(title.size()) / 2;
  const int left = title_at - x1 - 1;
  const int right = x2 - x1 - 1 - left - static_cast<int>(title.size());
  return "\xC9" + std::string(static_cast<std::size_t>(left), '\xCD') + std::string(title) +
         std::string(static_cast<std::size_t>(right), '\xCD') + "\xBB";
}

// Rows from first_row on, columns first..last, are these texts.
inline void ExpectRows(const Screen& screen, int first_row, int first, int last,
                       const std::vector<std::string>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(first_row + static_cast<int>(i)));
    EXPECT_EQ(screen.Text(first_row + static_cast<int>(i), first, last), rows[i]) << screen.Dump();
  }
}

inline void ExpectEndsWith(const Bytes& bytes, const Bytes& end) {
  ASSERT_GE(bytes.size(), end.size()) << Hex(bytes);
  EXPECT_EQ(Hex(Bytes(bytes.end() - static_cast<long>(end.size()), bytes.end())), Hex(end));
}

}  // namespace linktest
