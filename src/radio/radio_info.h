#pragma once
// The "Radio information" window: the radio's software versions, the box's
// version, the fault the radio has stored with its description, and whether
// the radio is SIM-locked; the stored fault can be cleared from it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace radio {

// Refilled by GetVersionInfo each time the window opens. Each version is
// two-digit upper-case hex bytes joined by ".".
struct RadioVersion {
  std::string CallProcessor;  // three bytes: 8 characters
  std::string ModemDsp;       // two bytes: 5 characters
  std::string SpeechCoder;
  std::string BoxVersion;
  std::uint8_t FaultCode = 0;  // data byte 1 of element 81, record 1, Map 1
  std::uint8_t FaultSub = 0;   // data byte 2 of the same record
};

// The program-wide record.
RadioVersion& RadioVersionInfo();

// The element of the stored fault (code, sub-code) and of the SIM-lock flag,
// record 1 of Map 1 each.
inline constexpr std::uint8_t kFaultElement = 81;
inline constexpr std::uint8_t kSimLockElement = 97;

// The version request BB, then the fault element. ErrorText is empty on
// success and holds the reason otherwise; every field is reset first.
void GetVersionInfo(RadioVersion& info);
// False when the flag cannot be read or its element is not one byte long;
// locked is then left as it was.
bool GetSimLock(bool& locked);
// The description of a stored fault; empty when none is stored (code 00,
// and code 08 with an unknown sub-code).
std::string FaultText(std::uint8_t fault_code, std::uint8_t fault_sub);
// One line break (CR LF) after the last space or hyphen at or before
// position width, when the text is longer than width; the window's own
// wrapping does the rest.
std::string BreakDescription(std::string_view description, std::size_t width);

// The information into the current text window with its key waits, and the
// offer to clear the fault.
void ShowRadioInfo();
// The whole command (F5 of the browser): window, radio power-up, the
// information.
void RadioInfoWindow();

}  // namespace radio
