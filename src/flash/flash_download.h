#pragma once
// Downloading a Flash-file into the box's RAM through its text monitor: the
// code already there, clearing the flash RAM, the fastest line speed the box
// confirms, the record load with its progress, the box's checksum held
// against the program's, and both ends back at 9600 baud.

#include <cstdint>
#include <string_view>

namespace flash {

// The whole dialogue for the Flash-file DataDir + file_name (the name as the
// browser shows it, extension included). The caller saves and restores the
// screen around it. The line ends at 9600 baud whatever Settings().BaudRate
// holds; from the speed change on, every way out puts both ends back there.
void DownloadFlashFile(std::string_view file_name);

// The estimate shown before the load: size div (baud * 6) + 1 minutes (a
// byte is 10 bits on the line).
std::int32_t DownloadMinutes(std::int64_t file_size, std::int32_t baud);

}  // namespace flash
