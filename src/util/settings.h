#pragma once
// The program-wide run settings. They sit this low because the key wait, the
// window stack and the link all read them; the application fills them.

#include <cstdint>
#include <string>

namespace util {

struct RunSettings {
  std::string DataDir;        // ends with "/" when not empty
  std::string ComPortDevice;  // a device path given on the command line, else empty
  std::uint8_t ComPort = 1;
  bool FlexMode = true;
  std::uint16_t SaverDelay = 300;  // seconds; 0 turns the screen saver off
  bool ClockOn = true;
  bool MemInfo = false;
  std::uint16_t LineDelay = 0;  // milliseconds after each S-record line
  std::int32_t BaudRate = 9600;
};

RunSettings& Settings();

}  // namespace util
