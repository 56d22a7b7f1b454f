#pragma once
// The PC end's line speed, set apart from the box's.

#include <cstdint>

#include "platform/serial.h"

namespace boxlink {

// The PC port's bit rate alone; Settings().BaudRate is not changed. False
// (with the port's status) for a rate the port refuses or a null port.
bool SetLineBaud(platform::SerialPort* port, std::int32_t baud);

}  // namespace boxlink
