#include "ui/key_wait.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "ui/colours.h"
#include "ui/look.h"
#include "ui/palette.h"
#include "util/settings.h"

namespace ui {

namespace {

constexpr int kSecondsPerDay = 86400;
constexpr int kSaverStepMs = 10;
// Upper bound of one blocking wait, so that idle procedures that watch
// timers are served even when nothing arrives.
constexpr int kMaxPassMs = 50;

constexpr int kClockColumn = 73;
constexpr int kClockRow = kHintRow;
constexpr std::uint8_t kClockAttribute = Attribute(colours::kYellow, colours::kBlue);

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
  if ((state.return_on_shift == ReturnOnShift::kYes || SaverActive()) && AnyShiftHeld()) {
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
  if (KeyPressed()) ReadWholeKey();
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
      if (SaverActive()) {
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

bool ScanCodePending() { return platform::Keyboard().ScanCodePending(); }

namespace {

// The scan code behind a character 0 just read, if one is there.
WholeKey CompleteKey(std::uint8_t character) {
  WholeKey key{character};
  if (character == 0 && ScanCodePending()) {
    key.scan = ReadKey();
    key.extended = true;
  }
  return key;
}

}  // namespace

WholeKey WaitWholeKey(ReturnOnShift return_on_shift, const IdleProcedure& idle) {
  return CompleteKey(WaitKey(return_on_shift, idle));
}

WholeKey ReadWholeKey() { return CompleteKey(ReadKey()); }

bool AnyShiftHeld() {
  // Either Shift, or any key held that the high byte reports; the lock
  // states themselves do not count.
  constexpr std::uint16_t kHeld =
      platform::shift::kRightShift | platform::shift::kLeftShift | 0xFF00;
  return (platform::ShiftState() & kHeld) != 0;
}

bool AltHeld() { return (platform::ShiftState() & platform::shift::kAlt) != 0; }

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
