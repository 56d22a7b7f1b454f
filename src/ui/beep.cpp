/*
 * Plays each named beep as a fixed-length tone on the current host; success is two tones in a row.
 */
#include "ui/beep.h"

#include "platform/host.h"

namespace ui {

namespace {

constexpr int kBeepMs = 50;

}  // namespace

void Beep(int frequency_hz) { platform::CurrentHost().Beep(frequency_hz, kBeepMs); }

void BeepRefused() { Beep(kRefusedBeepHz); }

void BeepError() { Beep(kErrorBeepHz); }

void BeepSuccess() {
  Beep(kSuccessBeepHz);
  Beep(kErrorBeepHz);
}

}  // namespace ui
