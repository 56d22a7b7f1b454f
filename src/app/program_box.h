#pragma once
// The full-screen program's one box: the serial port opened at start-up,
// kept until the exit handler closes it, and the session on it that every
// command of the program runs on. The program keeps them for its whole life;
// everything below app takes the session it is handed.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/box_session.h"
#include "platform/serial.h"

namespace app {

// The open port, or nullptr while none is installed.
platform::SerialPort* ProgramPort();
// Takes ownership; a port installed before is closed first. nullptr only
// closes.
void InstallProgramPort(std::unique_ptr<platform::SerialPort> port);
// Opens the port as boxlink::OpenBoxPort does, at Settings().BaudRate, and
// installs it, with no exchange before it and the line's history forgotten;
// false with OpenBoxPort's reason.
bool OpenProgramPort(std::uint8_t port_number, std::string_view device_path, std::string& reason);
// Closes and forgets the port; safe to call more than once. Called by the
// exit handler while the host is still installed; a port left open at the
// end is only released by the system.
void CloseProgramPort();

// The session on ProgramPort (no port while none is installed).
boxlink::BoxSession& ProgramSession();
// A session as the program begins one, on no port yet: Esc gives up a send
// that the box holds.
boxlink::BoxSession NewProgramSession();

}  // namespace app
