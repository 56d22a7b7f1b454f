#include "ui/palette.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/video.h"

namespace ui {

namespace {

constexpr int kFadeSteps = 64;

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

// What a fade may send in all: each step shown repaints every cell, some
// 4 KB in 24-bit colour, and 64 of them would hold a slow link up for
// seconds. The rest of 40 KB is room for one repaint larger than any before.
constexpr std::uint64_t kFadeBytes = 32 * 1024;

// The steps of one fade as the screen can take them. Every step keeps its
// time; a step is shown only when its time has not passed yet, the
// screen's output has caught up, and the fade's bytes allow for it and for
// the last step, which is always shown. Steps are spread evenly over the
// fade by what the first ones cost, so a fade on any link looks the same.
class FadeShow {
 public:
  explicit FadeShow(int pause_ms)
      : start_micros_(platform::CurrentHost().MonotonicMicros()),
        pause_micros_(std::int64_t{pause_ms} * 1000) {}

  // Returns at the time of `step` (at once when it has passed).
  void WaitForStep(int step) {
    const std::int64_t left = DueMicros(step) - platform::CurrentHost().MonotonicMicros();
    if (left > 0) platform::DelayMilliseconds(static_cast<int>((left + 999) / 1000));
  }

  void Offer(int step, const platform::DacPalette& palette) {
    const bool last = step == kFadeSteps - 1;
    if (!last) {
      platform::Host& host = platform::CurrentHost();
      if ((step + 1) % stride_ != 0) return;
      if (host.MonotonicMicros() >= DueMicros(step + 1)) return;
      if (spent_ + 2 * largest_ > kFadeBytes) return;
      if (host.ScreenOutputBehind()) return;
    }
    Show(palette);
  }

  void Show(const platform::DacPalette& palette) {
    platform::Host& host = platform::CurrentHost();
    // The palette goes into video memory only to be shown: the waits of
    // the steps between present the screen as well.
    platform::Video().dac = palette;
    const std::uint64_t before = host.ScreenBytesSent();
    WaitRetrace();
    const std::uint64_t cost = host.ScreenBytesSent() - before;
    spent_ += cost;
    largest_ = std::max(largest_, cost);
    const std::uint64_t spread = (largest_ * kFadeSteps + kFadeBytes - 1) / kFadeBytes;
    stride_ = static_cast<int>(std::clamp<std::uint64_t>(spread, 1, kFadeSteps));
  }

 private:
  std::int64_t DueMicros(int step) const { return start_micros_ + (step + 1) * pause_micros_; }

  std::int64_t start_micros_;
  std::int64_t pause_micros_;
  std::uint64_t spent_ = 0;
  std::uint64_t largest_ = 0;
  int stride_ = 1;
};

}  // namespace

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
  FadeShow show(pause_ms);
  for (int step = 0; step < kFadeSteps; ++step) {
    show.WaitForStep(step);
    // A key keeps the darkness reached so far; the fade-in starts from it.
    if (platform::KeyPressed()) {
      if (platform::Video().dac != saver.work) show.Show(saver.work);
      return;
    }
    for (platform::DacEntry& entry : saver.work) {
      for (std::uint8_t* value : {&entry.red, &entry.green, &entry.blue}) {
        if (*value > 0) --*value;
      }
    }
    show.Offer(step, saver.work);
  }
}

void FadeIn(int pause_ms) {
  SaverState& saver = Saver();
  const platform::DacPalette& target = SaverPalette();
  FadeShow show(pause_ms);
  for (int step = 0; step < kFadeSteps; ++step) {
    show.WaitForStep(step);
    for (std::size_t i = 0; i < saver.work.size(); ++i) {
      platform::DacEntry& entry = saver.work[i];
      if (entry.red < target[i].red) ++entry.red;
      if (entry.green < target[i].green) ++entry.green;
      if (entry.blue < target[i].blue) ++entry.blue;
    }
    show.Offer(step, saver.work);
  }
  saver.active = false;
}

bool SaverActive() { return Saver().active; }

}  // namespace ui
