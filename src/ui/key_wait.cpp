#include "ui/key_wait.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "util/settings.h"

namespace ui {

namespace {

constexpr int kSecondsPerDay = 86400;
constexpr int kFadeSteps = 64;
constexpr int kSaverStepMs = 10;
constexpr int kBeepMs = 50;
// Upper bound of one blocking wait, so that idle procedures that watch
// timers are served even when nothing arrives.
constexpr int kMaxPassMs = 50;

constexpr int kClockColumn = 73;
constexpr int kClockRow = 25;
constexpr std::uint8_t kClockAttribute = 14 + 16 * 1;  // yellow on blue

// The standard palette with brown, light red and yellow retuned; it stays
// loaded after the first saver cycle.
platform::DacPalette MakeSaverPalette() {
  platform::DacPalette palette = platform::StandardDacPalette();
  palette[20] = {0, 26, 0};
  palette[60] = {58, 21, 21};
  palette[62] = {63, 63, 0};
  return palette;
}

const platform::DacPalette& SaverPalette() {
  static const platform::DacPalette palette = MakeSaverPalette();
  return palette;
}

struct SaverState {
  platform::DacPalette work{};
  bool active = false;
};

SaverState& Saver() {
  static SaverState state;
  return state;
}

void LoadDac(const platform::DacPalette& palette) {
  WaitRetrace();
  platform::Video().dac = palette;
}

// One pass of a wait's loop and what it carries from pass to pass.
struct WaitState {
  ReturnOnShift return_on_shift = ReturnOnShift::kNo;
  const IdleProcedure* idle = nullptr;
  bool done = false;
  int start = 0;  // seconds of the day
  int now = 0;
  int hundredths = 0;          // of the last time read
  int last_second_drawn = -1;  // -1: the first pass always draws
};

// Idle seconds; an idle period never reaches a whole day (SaverDelay is
// 16-bit), so the difference modulo a day is correct across midnight.
int IdleSeconds(const WaitState& state) {
  return (state.now - state.start + kSecondsPerDay) % kSecondsPerDay;
}

void DrawClock(const platform::TimeOfDay& time) {
  const int fields[] = {time.hours, time.minutes, time.seconds};
  char text[8];
  std::size_t at = 0;
  for (int field : fields) {
    if (at > 0) text[at++] = ':';
    text[at++] = static_cast<char>('0' + field / 10 % 10);
    text[at++] = static_cast<char>('0' + field % 10);
  }
  platform::VideoState& video = platform::Video();
  for (std::size_t i = 0; i < at; ++i) {
    video.Put(kClockColumn + static_cast<int>(i), kClockRow, static_cast<std::uint8_t>(text[i]),
              kClockAttribute);
  }
}

// Never past the next change of the clock's second, at most kMaxPassMs. The
// time of day has hundredths only: wake within the hundredth before the
// change, then by single milliseconds, so the clock never lags.
int MillisecondsToNextPass(int hundredths) {
  return std::clamp((99 - hundredths) * 10, 1, kMaxPassMs);
}

void ClockTick(WaitState& state) {
  const platform::TimeOfDay time = platform::CurrentTimeOfDay();
  state.now = platform::SecondsOfDay(time);
  state.hundredths = time.hundredths;
  if (util::Settings().ClockOn && time.seconds != state.last_second_drawn) {
    state.last_second_drawn = time.seconds;
    DrawClock(time);
  }
  (*state.idle)();
  if ((state.return_on_shift == ReturnOnShift::kYes || Saver().active) && AnyShiftHeld()) {
    state.done = true;
  }
}

bool KeepWaiting(const WaitState& state) { return !KeyPressed() && !state.done; }

// Blocks instead of spinning between passes; a key, box data or the next
// second ends it early, and the next pass serves the idle procedure at once.
void AwaitNextPass(const WaitState& state) {
  platform::CurrentHost().Wait(MillisecondsToNextPass(state.hundredths));
}

// Throws away the key that woke the screen: one character, or both of an
// extended key. A key typed after it is kept.
void DropWakingKey() {
  if (!KeyPressed()) return;
  if (ReadKey() == 0 && KeyPressed()) ReadKey();
}

}  // namespace

std::uint8_t WaitKey(ReturnOnShift return_on_shift, const IdleProcedure& idle) {
  WaitState state;
  state.return_on_shift = return_on_shift;
  state.idle = &idle;
  const std::uint16_t saver_delay = util::Settings().SaverDelay;
  for (;;) {
    state.start = platform::SecondsOfDay(platform::CurrentTimeOfDay());
    state.now = state.start;
    auto idle_left = [&] { return IdleSeconds(state) <= saver_delay; };
    while (KeepWaiting(state) && idle_left()) {
      ClockTick(state);
      if (KeepWaiting(state) && idle_left()) AwaitNextPass(state);
    }
    if (saver_delay > 0) {
      if (!idle_left()) FadeOut(kSaverStepMs);
      // The clock and the idle procedure keep running on the dark screen.
      while (KeepWaiting(state)) {
        ClockTick(state);
        if (KeepWaiting(state)) AwaitNextPass(state);
      }
      if (Saver().active) {
        FadeIn(kSaverStepMs);
        DropWakingKey();
      }
    }
    if (return_on_shift == ReturnOnShift::kNo) state.done = false;
    if (KeyPressed() || state.done) break;
  }
  return KeyPressed() ? ReadKey() : 0;
}

std::uint8_t ReadKey() { return platform::ReadKey(); }

bool KeyPressed() { return platform::KeyPressed(); }

bool AnyShiftHeld() {
  // Either Shift, or any key held that the high byte reports; the lock
  // states themselves do not count.
  constexpr std::uint16_t kHeld =
      platform::shift::kRightShift | platform::shift::kLeftShift | 0xFF00;
  return (platform::ShiftState() & kHeld) != 0;
}

bool AltHeld() { return (platform::ShiftState() & platform::shift::kAlt) != 0; }

void Beep(int frequency_hz) { platform::CurrentHost().Beep(frequency_hz, kBeepMs); }

void EnableBlink() { platform::Video().blink = true; }

void DisableBlink() { platform::Video().blink = false; }

// A terminal has no retrace; presenting is its frame boundary.
void WaitRetrace() { platform::CurrentHost().Present(); }

void LoadStandardPalette() {
  LoadDac(platform::StandardDacPalette());
  Saver().active = false;
  EnableBlink();
}

void FadeOut(int pause_ms) {
  SaverState& saver = Saver();
  saver.work = SaverPalette();
  saver.active = true;
  for (int step = 0; step < kFadeSteps; ++step) {
    platform::DelayMilliseconds(pause_ms);
    // A key keeps the darkness reached so far; the fade-in starts from it.
    if (KeyPressed()) return;
    for (platform::DacEntry& entry : saver.work) {
      for (std::uint8_t* value : {&entry.red, &entry.green, &entry.blue}) {
        if (*value > 0) --*value;
      }
    }
    LoadDac(saver.work);
  }
}

void FadeIn(int pause_ms) {
  SaverState& saver = Saver();
  const platform::DacPalette& target = SaverPalette();
  for (int step = 0; step < kFadeSteps; ++step) {
    platform::DelayMilliseconds(pause_ms);
    for (std::size_t i = 0; i < saver.work.size(); ++i) {
      platform::DacEntry& entry = saver.work[i];
      if (entry.red < target[i].red) ++entry.red;
      if (entry.green < target[i].green) ++entry.green;
      if (entry.blue < target[i].blue) ++entry.blue;
    }
    LoadDac(saver.work);
  }
  saver.active = false;
}

bool SaverActive() { return Saver().active; }

void NoIdle() {}

namespace {

IdleProcedure& StandardIdleSlot() {
  static IdleProcedure idle;
  return idle;
}

}  // namespace

void SetStandardIdle(IdleProcedure idle) { StandardIdleSlot() = std::move(idle); }

void StandardIdle() {
  if (const IdleProcedure& idle = StandardIdleSlot()) idle();
}

}  // namespace ui
