/*
 * Hands the rate to the port, with a null port reported as a refusal.
 */
#include "link/line_speed.h"

namespace boxlink {

bool SetLineBaud(platform::SerialPort* port, std::int32_t baud) {
  return port != nullptr && port->SetBaud(baud);
}

}  // namespace boxlink
