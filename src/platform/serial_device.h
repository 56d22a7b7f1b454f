#pragma once
// The system's own device behind a port (a POSIX tty, a Windows COM port),
// for the port of serial.h only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/serial.h"

namespace platform {

// The device of the path, or nullptr with the status (and, when the system
// refused the open, its reason in the system's words).
std::unique_ptr<SerialDevice> OpenSystemSerialDevice(const std::string& path, std::uint16_t& status,
                                                     std::string& reason);

// The bit rates the device can be set to.
bool SupportedBaud(std::int32_t baud);

// Every open tty back to the settings it had when it was opened, at once and
// safe in a signal handler: for an end that cannot wait for the ports to
// close (POSIX).
void GiveBackSerialDevicesAtOnce();

}  // namespace platform
