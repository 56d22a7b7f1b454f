#include "ui/palette.h"

#include <cstddef>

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
  for (int step = 0; step < kFadeSteps; ++step) {
    platform::DelayMilliseconds(pause_ms);
    // A key keeps the darkness reached so far; the fade-in starts from it.
    if (platform::KeyPressed()) return;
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

}  // namespace ui
