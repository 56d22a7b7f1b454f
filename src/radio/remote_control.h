#pragma once
// The "Remote Radio Control" screen: the radio's keys pressed from the PC
// keyboard through the box, the radio's two-line display mirrored, and four
// status fields (flip, last key event, SIM card, ringer); and Test-Mode.
//
// Every request goes over LinkPort and leaves boxlink::LinkStatus() as its
// last transfer set it.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace radio {

// Presses radio key `key` (request 3A k). True when the request was
// acknowledged and no answer frame began before the tick counter next
// advanced: an answer in that moment means the radio did not take the key.
bool SendKey(std::uint8_t key);

// The Test-Mode flag: bit 4 of data byte 1 of element 13, record 1, Map 1.
inline constexpr std::uint8_t kTestModeElement = 13;
inline constexpr std::uint8_t kTestModeFlag = 0x10;

// Sets the flag, sends the trigger EE and puts the flag back, so that the
// radio's element 13 ends as it was: the flag is set only for the moment of
// the trigger, on every path that could write it. False when the element
// cannot be read or written or the trigger is not acknowledged; callers do
// not look at it.
bool EnterTestMode();

// The screen character (code page 437) for each display code of the radio.
const std::array<std::uint8_t, 256>& DisplayCharMap();

// The radio key for a PC key already upper-cased: digits their own codes,
// "#" and Enter 23h, "*" 2Ah, Backspace 08h, S 14h; nullopt for any other.
std::optional<std::uint8_t> RadioKeyFor(std::uint8_t character);

// Where the next display character goes: column from 1 (not limited to the
// display's width) and line 1 or 2; kept from one display answer to the
// next.
struct DisplayCursor {
  int column = 1;
  int line = 1;
};
using PutDisplayChar = std::function<void(int column, int line, std::uint8_t screen_char)>;
// The display codes of one answer (its content from byte 7 on): 00 home, 06
// nothing, 0A to 0D a new line (never below line 2), any other code its
// DisplayCharMap character at the cursor, which then moves one column on.
void ApplyDisplayCodes(std::span<const std::uint8_t> codes, DisplayCursor& cursor,
                       const PutDisplayChar& put);

// The screen (Alt+F7 of the browser). Returns on Esc, after which nothing
// more is sent, or after the first failed exchange, whose screen sends the
// clean-up requests EB 15 00 and EB 17 01 when a display query went out.
void RemoteRadioControl();

}  // namespace radio
