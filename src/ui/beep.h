#pragma once
// The speaker: 50 ms tones, and the three beeps every screen uses.

namespace ui {

inline constexpr int kRefusedBeepHz = 100;
inline constexpr int kErrorBeepHz = 500;
inline constexpr int kSuccessBeepHz = 1000;

void Beep(int frequency_hz);

// A key that does nothing here, or a hard failure.
void BeepRefused();
// An error, an attention box or a question.
void BeepError();
// A long operation that succeeded: the high tone, then the error tone.
void BeepSuccess();

}  // namespace ui
