#pragma once
// The one key wait of the program, with the clock on row 25, the caller's idle
// procedure and the palette-fading screen saver; palette, blink and
// modifier-key services of the display and keyboard.

#include <cstdint>
#include <functional>

namespace ui {

using IdleProcedure = std::function<void()>;
enum class ReturnOnShift : bool { kNo = false, kYes = true };

// The first character of the key pressed; 0 for an extended key (its scan
// code is read by the next ReadKey) and when a held modifier ended the wait.
std::uint8_t WaitKey(ReturnOnShift return_on_shift, const IdleProcedure& idle);
// The next character of a key already waiting (the scan code after a 0).
std::uint8_t ReadKey();
bool KeyPressed();

bool AnyShiftHeld();
bool AltHeld();
void Beep(int frequency_hz);

void EnableBlink();
void DisableBlink();
void WaitRetrace();
void LoadStandardPalette();
void FadeOut(int pause_ms);
void FadeIn(int pause_ms);
bool SaverActive();

// Does nothing; for waits that have nothing to serve.
void NoIdle();

// The idle procedure of the ordinary key waits of every screen. The
// application installs it (it serves what the box says on its own); until
// then, and after an empty one is installed, it does nothing.
void SetStandardIdle(IdleProcedure idle);
void StandardIdle();

}  // namespace ui
