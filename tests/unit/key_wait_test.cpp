#include "ui/key_wait.h"
#include "ui/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/fake_host.h"
#include "support/forwarding_host.h"
#include "support/fresh_program.h"
#include "support/screen_text.h"
#include "util/settings.h"

namespace ui {
namespace {

constexpr std::int64_t kMs = 1000;
constexpr std::int64_t kSecond = 1000 * kMs;

// The fake host, watched from outside: every present (the frame boundary of
// the fades), every palette load (seen at the next call into the host, which
// comes at the same virtual moment), every blocking wait and its time-out.
class WatchedHost final : public test_support::ForwardingHost<platform::FakeHost> {
 public:
  WatchedHost() : ForwardingHost(fake) {}

  struct Load {
    std::int64_t micros;
    platform::DacPalette dac;
  };

  void Present() override {
    Note();
    presents.push_back(fake.MonotonicMicros());
    // A present of a new palette repaints the screen.
    if (platform::Video().dac != presented_dac) bytes_sent += bytes_per_repaint;
    presented_dac = platform::Video().dac;
    fake.Present();
  }
  std::uint64_t ScreenBytesSent() override { return bytes_sent; }
  bool ScreenOutputBehind() override { return output_behind; }
  void PollInput() override {
    Note();
    fake.PollInput();
  }
  void Wait(int timeout_ms) override {
    Note();
    timeouts.push_back(timeout_ms);
    trace += 'W';
    // A wait that nothing ends would run on in virtual time: stop the test instead.
    if (fake.MonotonicMicros() > 5LL * 3600 * 1000000) {
      std::fprintf(stderr, "WatchedHost: the wait never ended\n");
      std::abort();
    }
    fake.Wait(timeout_ms);
  }
  void Sleep(int milliseconds) override {
    Note();
    fake.Sleep(milliseconds);
  }
  std::int64_t MonotonicMicros() override {
    Note();
    return fake.MonotonicMicros();
  }
  platform::TimeOfDay LocalTime() override {
    Note();
    return fake.LocalTime();
  }

  void Reset() {
    fake = platform::FakeHost();
    presents.clear();
    loads.clear();
    timeouts.clear();
    trace.clear();
    last_dac = platform::Video().dac;
    presented_dac = platform::Video().dac;
    bytes_sent = 0;
    bytes_per_repaint = 0;
    output_behind = false;
  }

  platform::FakeHost fake;
  std::vector<std::int64_t> presents;
  std::vector<Load> loads;
  std::vector<int> timeouts;
  std::string trace;  // 'W' for a wait, 'I' for an idle call (added by the tests)
  // The screen as a terminal would take it: bytes for each repaint, and
  // whether its output is behind.
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_per_repaint = 0;
  bool output_behind = false;
  platform::DacPalette presented_dac{};

 private:
  void Note() {
    if (platform::Video().dac == last_dac) return;
    last_dac = platform::Video().dac;
    loads.push_back({fake.MonotonicMicros(), last_dac});
  }
  platform::DacPalette last_dac{};
};

platform::DacPalette SaverPalette() {
  platform::DacPalette palette = platform::StandardDacPalette();
  palette[20] = {0, 26, 0};
  palette[60] = {58, 21, 21};
  palette[62] = {63, 63, 0};
  return palette;
}

// The saver palette with every value lowered by `steps`, not below 0.
platform::DacPalette Darkened(int steps) {
  platform::DacPalette palette = SaverPalette();
  for (platform::DacEntry& entry : palette) {
    for (std::uint8_t* value : {&entry.red, &entry.green, &entry.blue}) {
      *value = static_cast<std::uint8_t>(std::max(0, *value - steps));
    }
  }
  return palette;
}

// `from` after `steps` steps of fading in: every value up by that much, not
// above the saver palette.
platform::DacPalette FadedIn(const platform::DacPalette& from, int steps) {
  const platform::DacPalette target = SaverPalette();
  platform::DacPalette palette = from;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i].red = static_cast<std::uint8_t>(std::min(palette[i].red + steps, +target[i].red));
    palette[i].green =
        static_cast<std::uint8_t>(std::min(palette[i].green + steps, +target[i].green));
    palette[i].blue = static_cast<std::uint8_t>(std::min(palette[i].blue + steps, +target[i].blue));
  }
  return palette;
}

bool AllBlack(const platform::DacPalette& palette) { return palette == Darkened(64); }

std::string ClockText() { return test_support::ScreenChars(25, 73, 80); }

std::string Format(const platform::TimeOfDay& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hours % 100, time.minutes % 100,
                time.seconds % 100);
  return text;
}

class KeyWaitTest : public test_support::FreshProgramTest<WatchedHost> {
 protected:
  void SetUp() override { ResetAll(); }

  void ResetAll() {
    StartFresh();
    host().Reset();
  }

  std::int64_t Now() { return host().fake.MonotonicMicros(); }

  // An idle procedure that notes itself in the trace and runs `also`.
  IdleProcedure Traced(std::function<void()> also = [] {}) {
    return [this, also] {
      host().trace += 'I';
      also();
    };
  }

  std::vector<WatchedHost::Load> LoadsBetween(std::int64_t from, std::int64_t to) const {
    std::vector<WatchedHost::Load> result;
    for (const auto& load : host().loads) {
      if (load.micros >= from && load.micros <= to) result.push_back(load);
    }
    return result;
  }
  std::size_t PresentsBetween(std::int64_t from, std::int64_t to) const {
    return static_cast<std::size_t>(
        std::count_if(host().presents.begin(), host().presents.end(),
                      [&](std::int64_t micros) { return micros >= from && micros <= to; }));
  }
};

TEST_F(KeyWaitTest, ClockShowsTheTimeEverySecondWithLeadingZeros) {
  struct Case {
    int hours, minutes, seconds;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {9, 5, 7, {"09:05:07", "09:05:08", "09:05:09"}},
      {23, 59, 58, {"23:59:58", "23:59:59", "00:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Format({c.hours, c.minutes, c.seconds, 0}));
    ResetAll();
    host().fake.SetTimeOfDay(c.hours, c.minutes, c.seconds);
    const std::int64_t start = Now();
    host().fake.TypeKey({'x', 0x2D}, 2 * kSecond + 500 * kMs);

    std::vector<std::string> shown;
    std::vector<std::int64_t> calls;
    bool attributes_right = true;
    bool clock_matches_time = true;
    IdleProcedure idle = [&] {
      calls.push_back(Now() - start);
      if (shown.empty() || shown.back() != ClockText()) shown.push_back(ClockText());
      clock_matches_time &= ClockText() == Format(host().fake.LocalTime());
      for (int column = 73; column <= 80; ++column) {
        attributes_right &= platform::Video().AttrAt(column, 25) == 0x1E;
      }
    };
    EXPECT_EQ(WaitKey(ReturnOnShift::kNo, idle), 'x');

    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(attributes_right);
    EXPECT_TRUE(clock_matches_time) << "the clock lags behind the time of day";
    // A pass lands on every change of the second, and none is more than 50 ms away.
    for (std::int64_t second : {1 * kSecond, 2 * kSecond}) {
      EXPECT_NE(std::find(calls.begin(), calls.end(), second), calls.end()) << second;
    }
    std::int64_t widest_gap = 0;
    for (std::size_t i = 1; i < calls.size(); ++i) {
      widest_gap = std::max(widest_gap, calls[i] - calls[i - 1]);
    }
    EXPECT_LE(widest_gap, 50 * kMs);
    EXPECT_LE(calls.size(), 3U * 31U) << "more passes than the clock and idle procedure need";
  }
}

TEST_F(KeyWaitTest, ClockOffLeavesTheCornerAlone) {
  util::Settings().ClockOn = false;
  for (int column = 73; column <= 80; ++column) platform::Video().Put(column, 25, '#', 0x07);
  host().fake.TypeKey({'x', 0}, 3 * kSecond);
  int idle_calls = 0;
  EXPECT_EQ(WaitKey(ReturnOnShift::kNo, [&] { ++idle_calls; }), 'x');
  EXPECT_EQ(ClockText(), "########");
  for (int column = 73; column <= 80; ++column) EXPECT_EQ(platform::Video().AttrAt(column, 25), 7);
  EXPECT_GT(idle_calls, 50);
}

TEST_F(KeyWaitTest, IdleProcedureRunsOnEveryPassAndEveryWaitIsBounded) {
  host().fake.TypeKey({'x', 0}, 2 * kSecond + 123 * kMs);
  EXPECT_EQ(WaitKey(ReturnOnShift::kNo, Traced()), 'x');
  // Idle before each blocking wait: never two waits without the idle procedure between.
  EXPECT_EQ(host().trace.find("WW"), std::string::npos) << host().trace;
  EXPECT_EQ(host().trace.front(), 'I');
  for (int timeout : host().timeouts) {
    EXPECT_GE(timeout, 1);
    EXPECT_LE(timeout, 50);
  }
}

TEST_F(KeyWaitTest, WaitingKeyReturnsAtOnceAndExtendedKeysLeaveTheirScanCode) {
  struct Case {
    const char* name;
    platform::BiosKey key;
    std::int64_t after;
    std::vector<std::uint8_t> reads;  // WaitKey, then the ReadKeys that follow
    bool idle_runs;
  };
  const Case cases[] = {
      {"character already waiting", {'a', 0x1E}, 0, {'a'}, false},
      {"F1 already waiting", {0, 0x3B}, 0, {0, 0x3B}, false},
      {"F1 after a while", {0, 0x3B}, 700 * kMs, {0, 0x3B}, true},
      {"Enter after a while", {0x0D, 0x1C}, 1500 * kMs, {0x0D}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    host().trace.clear();
    host().fake.TypeKey(c.key, c.after);
    host().fake.PollInput();
    std::vector<std::uint8_t> reads{WaitKey(ReturnOnShift::kNo, Traced())};
    while (KeyPressed()) reads.push_back(ReadKey());
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(host().trace.find('I') != std::string::npos, c.idle_runs);
    // Nothing drawn when the key was already there: the terminal relies on it.
    if (!c.idle_runs) {
      EXPECT_EQ(platform::Video().CharAt(73, 25), 0);
    }
  }
}

TEST_F(KeyWaitTest, SaverFadesToBlackAfterTheDelayAndBackOnAKeyThatIsThenDropped) {
  struct Case {
    const char* name;
    int hours, minutes, seconds;
    std::uint16_t saver_delay;
    std::vector<platform::BiosKey> waking;  // the key that wakes the screen
  };
  const Case cases[] = {
      {"midday, a character", 12, 0, 0, 2, {{'a', 0x1E}}},
      {"across midnight, F1", 23, 59, 58, 5, {{0, 0x3B}}},
      {"longer delay, Alt+F4", 8, 30, 0, 60, {{0, 0x6B}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    util::Settings().SaverDelay = c.saver_delay;
    host().fake.SetTimeOfDay(c.hours, c.minutes, c.seconds);
    const std::int64_t start = Now();
    // Idle time counts in whole seconds of the clock: the fade starts once
    // more than the delay has passed.
    const std::int64_t fade_start = start + (c.saver_delay + 1) * kSecond;
    const std::int64_t wake = fade_start + 3 * kSecond;
    for (const auto& key : c.waking) host().fake.TypeKey(key, wake - start);
    // Typed after the waking key, during the fade-in: kept.
    host().fake.TypeKey({'z', 0x2C}, wake - start + 200 * kMs);

    std::int64_t first_dark_idle = -1;
    bool dark_idle_all_black = true;
    IdleProcedure idle = [&] {
      if (!SaverActive()) return;
      if (first_dark_idle < 0) first_dark_idle = Now();
      dark_idle_all_black &= AllBlack(platform::Video().dac);
    };
    EXPECT_EQ(WaitKey(ReturnOnShift::kNo, idle), 'z');
    EXPECT_FALSE(KeyPressed());

    // Nothing changes before the delay has run out.
    EXPECT_TRUE(LoadsBetween(start, fade_start - 1).empty());
    EXPECT_EQ(PresentsBetween(start, fade_start - 1), 0U);
    // 64 steps of 10 ms, each value one lower, down to black (the 64th step
    // changes nothing: no value is above 63).
    auto fade_out = LoadsBetween(fade_start, wake - 1);
    ASSERT_EQ(fade_out.size(), 63U);
    EXPECT_EQ(PresentsBetween(fade_start, wake - 1), 64U);
    for (int step = 1; step <= 63; ++step) {
      SCOPED_TRACE(step);
      EXPECT_EQ(fade_out[step - 1].dac, Darkened(step));
      EXPECT_EQ(fade_out[step - 1].micros - fade_out[0].micros, (step - 1) * 10 * kMs);
    }
    EXPECT_LE(fade_out[0].micros - fade_start, 60 * kMs);
    // The clock and the idle procedure go on while the screen is dark.
    EXPECT_GE(first_dark_idle, fade_out.back().micros);
    EXPECT_TRUE(dark_idle_all_black);
    // Back up in 64 steps to the saver palette, which then stays loaded.
    auto fade_in = LoadsBetween(wake, wake + 2 * kSecond);
    ASSERT_EQ(fade_in.size(), 63U);
    EXPECT_EQ(PresentsBetween(wake, wake + 2 * kSecond), 64U);
    for (int step = 1; step <= 63; ++step) {
      SCOPED_TRACE(step);
      EXPECT_EQ(fade_in[step - 1].dac, FadedIn(Darkened(64), step));
    }
    EXPECT_EQ(platform::Video().dac, SaverPalette());
    EXPECT_FALSE(SaverActive());
  }
  LoadStandardPalette();
  EXPECT_EQ(platform::Video().dac, platform::StandardDacPalette());
  EXPECT_TRUE(platform::Video().blink);
}

TEST_F(KeyWaitTest, AFadeShowsTheStepsItsBytesAllowOnTimeAndAlwaysItsLast) {
  struct Case {
    const char* name;
    std::uint64_t bytes_per_repaint;  // 16 colours, 256 and 24-bit give some 1, 3 and 4 KB
    bool output_behind;
    std::size_t fewest_shown;
    std::size_t most_shown;
  };
  const Case cases[] = {
      // The 64th step changes nothing: no value is above 63.
      {"a free repaint: every step", 0, false, 63, 63},
      {"1 KB a repaint", 1024, false, 30, 32},
      {"4 KB a repaint", 4096, false, 7, 9},
      {"8 KB a repaint", 8192, false, 3, 5},
      {"output behind: the last step only", 4096, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    LoadStandardPalette();
    host().Reset();
    host().bytes_per_repaint = c.bytes_per_repaint;
    host().output_behind = c.output_behind;
    for (const bool fading_out : {true, false}) {
      SCOPED_TRACE(fading_out ? "out" : "in");
      const std::uint64_t bytes_before = host().bytes_sent;
      const std::size_t loads_before = host().loads.size();
      const std::int64_t start = Now();
      if (fading_out) {
        FadeOut(10);
      } else {
        FadeIn(10);
      }
      // The fade keeps its length and ends where it should.
      EXPECT_EQ(Now() - start, 64 * 10 * kMs);
      EXPECT_EQ(platform::Video().dac, fading_out ? Darkened(64) : SaverPalette());
      const std::size_t shown = host().loads.size() - loads_before;
      EXPECT_GE(shown, c.fewest_shown);
      EXPECT_LE(shown, c.most_shown);
      EXPECT_LE(host().bytes_sent - bytes_before, 40U * 1024);
      // Every step shown is the fade's own palette at its time: one lower
      // (higher) each 10 ms.
      for (std::size_t k = loads_before; k < host().loads.size(); ++k) {
        const WatchedHost::Load& load = host().loads[k];
        const int step = static_cast<int>((load.micros - start) / (10 * kMs));
        EXPECT_EQ(load.dac, fading_out ? Darkened(step) : FadedIn(Darkened(64), step))
            << "at step " << step;
      }
    }
  }
  LoadStandardPalette();
}

TEST_F(KeyWaitTest, KeyDuringFadeOutStopsItAtItsDarknessAndFadesBack) {
  util::Settings().SaverDelay = 2;
  const std::int64_t fade_start = 3 * kSecond;
  host().fake.TypeKey({0, 0x48}, fade_start + 255 * kMs);  // Up, mid-fade
  host().fake.TypeKey({'q', 0x10}, 5 * kSecond);
  EXPECT_EQ(WaitKey(ReturnOnShift::kNo, NoIdle), 'q');
  EXPECT_FALSE(KeyPressed()) << "both characters of the waking key are dropped";

  // The palette falls step by step until the key, then rises back.
  const auto& loads = host().loads;
  std::size_t steps_down = 0;
  while (steps_down < loads.size() &&
         loads[steps_down].dac == Darkened(static_cast<int>(steps_down) + 1)) {
    ++steps_down;
  }
  EXPECT_EQ(steps_down, 25U) << "10 ms steps from 3.0 s, the key at 3.255 s";
  ASSERT_LT(steps_down, loads.size());
  EXPECT_EQ(loads[steps_down].dac, FadedIn(Darkened(25), 1)) << "fading in from where it stopped";
  EXPECT_EQ(PresentsBetween(loads[steps_down].micros, 5 * kSecond), 64U);
  EXPECT_EQ(loads.back().dac, SaverPalette());
  EXPECT_FALSE(SaverActive());
}

TEST_F(KeyWaitTest, ShiftWakesTheDarkScreen) {
  struct Case {
    const char* name;
    std::uint16_t state;
    ReturnOnShift return_on_shift;
    bool wakes;
    std::uint8_t result;  // of the wait
  };
  using namespace platform::shift;
  const Case cases[] = {
      {"left Shift, wait goes on", kLeftShift, ReturnOnShift::kNo, true, 'k'},
      {"right Ctrl, wait goes on", kRightCtrl, ReturnOnShift::kNo, true, 'k'},
      {"left Shift, wait ends", kLeftShift, ReturnOnShift::kYes, true, 0},
      {"Caps Lock state does not count", kCapsLockOn | kNumLockOn, ReturnOnShift::kNo, false, 'm'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    util::Settings().SaverDelay = 2;
    const std::int64_t dark = 4 * kSecond;
    host().fake.SetShiftStateAt(c.state, dark);
    host().fake.SetShiftStateAt(0, dark + 100 * kMs);
    // Without a wake-up by Shift, the first key wakes the screen and is dropped.
    host().fake.TypeKey({'k', 0x25}, dark + 2 * kSecond);
    host().fake.TypeKey({'m', 0x32}, dark + 3 * kSecond);
    EXPECT_EQ(WaitKey(c.return_on_shift, NoIdle), c.result);
    auto fade_in = LoadsBetween(dark, dark + 1 * kSecond);
    EXPECT_EQ(fade_in.size(), c.wakes ? 63U : 0U);
    if (c.wakes) {
      EXPECT_EQ(fade_in.front().micros - dark, 10 * kMs);
    }
    EXPECT_FALSE(SaverActive());
    EXPECT_FALSE(KeyPressed());
  }
}

TEST_F(KeyWaitTest, ReturnOnShiftEndsTheWaitWithoutTheSaver) {
  host().fake.SetShiftStateAt(platform::shift::kAlt | platform::shift::kLeftAlt, 300 * kMs);
  EXPECT_EQ(WaitKey(ReturnOnShift::kYes, NoIdle), 0);
  EXPECT_EQ(Now(), 300 * kMs);
  EXPECT_TRUE(AltHeld());
  EXPECT_FALSE(KeyPressed());
}

// A wait that a held modifier ended leaves no scan code behind, even when a
// key comes before the caller looks: that key is read afresh as itself, its
// character never taken for a scan code (C would be F9's).
TEST_F(KeyWaitTest, AKeyAfterAModifiersZeroIsReadWholeAsItself) {
  struct Case {
    const char* name;
    platform::BiosKey key;
    WholeKey whole;
  };
  const Case cases[] = {
      {"Shift+C", {'C', 0x2E}, {'C', 0, false}},
      {"Ctrl+Enter", {0x0A, 0x1C}, {0x0A, 0, false}},
      {"Shift+F1", {0, 0x54}, {0, 0x54, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    host().fake.SetShiftStateAt(platform::shift::kLeftShift, 300 * kMs);
    const WholeKey modifier = WaitWholeKey(ReturnOnShift::kYes, NoIdle);
    EXPECT_EQ(modifier.character, 0);
    EXPECT_FALSE(modifier.extended);
    host().fake.TypeKey(c.key, 5 * kMs);
    host().fake.PollInput();
    while (!KeyPressed()) platform::CurrentHost().Wait(1);
    EXPECT_FALSE(ScanCodePending());
    const WholeKey key = WaitWholeKey(ReturnOnShift::kYes, NoIdle);
    EXPECT_EQ(key.character, c.whole.character);
    EXPECT_EQ(key.scan, c.whole.scan);
    EXPECT_EQ(key.extended, c.whole.extended);
    EXPECT_FALSE(KeyPressed());
  }
}

TEST_F(KeyWaitTest, ZeroSaverDelayNeverFades) {
  util::Settings().SaverDelay = 0;
  host().fake.TypeKey({'x', 0}, 3 * 3600 * kSecond);
  bool ever_active = false;
  EXPECT_EQ(WaitKey(ReturnOnShift::kNo, [&] { ever_active |= SaverActive(); }), 'x');
  EXPECT_FALSE(ever_active);
  EXPECT_TRUE(host().loads.empty());
  EXPECT_TRUE(host().presents.empty());
  EXPECT_EQ(platform::Video().dac, platform::StandardDacPalette());
  // The loop restarts every second; it still blocks between passes.
  EXPECT_LT(host().timeouts.size(), static_cast<std::size_t>(3 * 3600 * 31));
}

TEST(ShiftState, HeldKeysAndLockStates) {
  struct Case {
    std::uint16_t state;
    bool any_shift, alt;
  };
  using namespace platform::shift;
  const Case cases[] = {
      {0, false, false},
      {kRightShift, true, false},
      {kLeftShift, true, false},
      {kCtrl, false, false},  // reported only through the held-key bits of AH
      {kCtrl | kLeftCtrl, true, false},
      {kAlt | kRightAlt, true, true},
      {kAlt, false, true},
      {kScrollLockOn | kNumLockOn | kCapsLockOn | kInsertOn, false, false},
      {kCapsLockHeld, true, false},
      {kSysReqHeld, true, false},
  };
  platform::FakeHost host;
  platform::SetHost(&host);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "shift state " << std::hex << c.state);
    platform::Keyboard().SetShiftState(c.state);
    EXPECT_EQ(AnyShiftHeld(), c.any_shift);
    EXPECT_EQ(AltHeld(), c.alt);
  }
  platform::Keyboard().SetShiftState(0);
  platform::SetHost(nullptr);
}

}  // namespace
}  // namespace ui
