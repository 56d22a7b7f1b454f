#pragma once
// The key records of the Windows console (ReadConsoleInputW) in the form of
// the kitty keyboard protocol, which the shared KeyDecoder turns into BIOS
// keys and held modifiers: so a Windows key comes out exactly as the same
// key from a terminal, and a modifier's press and release (which every
// Windows console reports) move the Alt, Ctrl and Shift bars. Pure, with the
// console's own numbers, so that it is tested on any system.

#include <cstdint>
#include <string>

namespace platform {

// What the console's KEY_EVENT_RECORD says, by its field names.
struct ConsoleKeyRecord {
  bool key_down = true;
  std::uint16_t repeat_count = 1;
  std::uint16_t virtual_key = 0;   // wVirtualKeyCode (VK_...)
  std::uint16_t scan_code = 0;     // wVirtualScanCode
  char16_t character = 0;          // uChar.UnicodeChar: what the layout made of it
  std::uint32_t control_keys = 0;  // dwControlKeyState (console::k... below)
};

namespace console {
inline constexpr std::uint32_t kRightAlt = 0x0001, kLeftAlt = 0x0002, kRightCtrl = 0x0004,
                               kLeftCtrl = 0x0008, kShift = 0x0010, kEnhancedKey = 0x0100;
}  // namespace console

// The bytes for the record (its repeat count included); empty for a
// release of anything but a modifier, and for a key without a BIOS key.
std::string KittyBytesOfKeyRecord(const ConsoleKeyRecord& record);

}  // namespace platform
