#pragma once
// The two bottom rows: the key bar on row 24 and the hint line on row 25.

#include <array>
#include <string>
#include <string_view>

namespace ui {

struct KeyBarEntry {
  std::string key;      // at most 17 characters; empty ends the bar
  std::string caption;  // at most 17 characters
};

using KeyBar = std::array<KeyBarEntry, 10>;

void ShowKeyBar(const KeyBar& bar, std::string_view hint);

// For a key wait that returned for a held modifier (ReturnOnShift::kYes).
// With Alt held: alt_bar shows until a key comes or Alt is let go, then bar
// does, each with the hint; the clock and the saver rest meanwhile. True when
// a key came; it is left for the caller to read.
bool AltBarWhileHeld(const KeyBar& alt_bar, const KeyBar& bar, std::string_view hint);
// With another modifier held, which makes the key wait return at once: a
// pause between its passes instead of a spin, unless a key is there.
void PauseForHeldModifier();

// The bars of the program. "\x1A" is the arrow of code page 437.
namespace key_bars {
KeyBar FlexMain();
KeyBar FlashMain();
KeyBar AltWithFiles();
KeyBar AltNoFiles();
KeyBar EepromEdit();
KeyBar EepromEditAlt();
KeyBar Stop();
KeyBar Exit();
KeyBar HelpAndExit();
KeyBar Terminal();
KeyBar Empty();
}  // namespace key_bars

inline constexpr std::string_view kFlexMainHint =
    "Choose the Flex-file you want to store in radio and press Enter.";
inline constexpr std::string_view kFlashMainHint =
    "Choose the Flash-file you want to download and press Enter.";
inline constexpr std::string_view kEepromEditHint =
    "Edit the bytes. Backspace will restore old value.";

}  // namespace ui
