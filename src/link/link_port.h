#pragma once
// The one serial port to the VEXO-Box, program-wide. OpenLinkPort installs it
// at start-up and it stays open until the exit handler closes it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/box_session.h"
#include "platform/serial.h"

namespace boxlink {

// The open port, or nullptr while none is installed.
platform::SerialPort* LinkPort();
// Takes ownership; a port installed before is closed first. nullptr only
// closes.
void InstallLinkPort(std::unique_ptr<platform::SerialPort> port);
// Opens the port as OpenBoxPort does, at Settings().BaudRate, and installs
// it, with no exchange before it; false with OpenBoxPort's reason.
bool OpenLinkPort(std::uint8_t port_number, std::string_view device_path, std::string& reason);
// Closes and forgets the port; safe to call more than once. Called by the
// exit handler while the host is still installed; a port left open at the
// end is only released by the system.
void CloseLinkPort();

// The one box session of the program, on LinkPort: what the routines not
// yet given a session of their own use (LinkStatus, ErrorText, the frame
// calls that take a port). Going: the program will hold its session itself.
BoxSession& ProgramSession();

}  // namespace boxlink
