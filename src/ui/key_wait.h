#pragma once
// The one key wait of the program, with the clock on row 25, the caller's idle
// procedure and the palette-fading screen saver (ui/palette.h); reading whole
// keys and the held-modifier tests of the keyboard.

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
// True when the 0 just read is an extended key's: its scan code is next. A
// 0 for a held modifier leaves none, even when a key has come since.
bool ScanCodePending();

// A key with its scan code when it is an extended key (character 0); taking
// both halves at once leaves nothing of the key for the screen below, which
// would otherwise read the scan code as a character of its own.
struct WholeKey {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;  // of an extended key
  bool extended = false;  // character 0 with its scan code taken
};
// WaitKey, then the scan code of an extended key. A wait that a held
// modifier ended gives {0, 0}.
WholeKey WaitWholeKey(ReturnOnShift return_on_shift, const IdleProcedure& idle);
// The next key, waiting for one without the clock or an idle procedure.
WholeKey ReadWholeKey();

bool AnyShiftHeld();
bool AltHeld();

// Does nothing; for waits that have nothing to serve.
void NoIdle();

// The idle procedure of the ordinary key waits of every screen. The
// application installs it (it serves what the box says on its own); until
// then, and after an empty one is installed, it does nothing.
void SetStandardIdle(IdleProcedure idle);
void StandardIdle();

}  // namespace ui
