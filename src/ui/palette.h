#pragma once
// The display's palette and blink switch: the standard palette, the screen
// saver's fades and the vertical retrace they pace themselves on.

namespace ui {

void EnableBlink();
void DisableBlink();
void WaitRetrace();
// Also ends a fade: the saver is no longer active.
void LoadStandardPalette();
// Darkens the saver's palette step by step, pause_ms apart; a key stops it
// where it is. The saver is active from then on.
void FadeOut(int pause_ms);
// Brings the palette back from where the fade-out stopped; the saver is then
// no longer active.
void FadeIn(int pause_ms);
bool SaverActive();

}  // namespace ui
