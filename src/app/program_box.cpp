#include "app/program_box.h"

#include <utility>

#include "link/bring_up.h"
#include "link/frame.h"
#include "ui/keys.h"
#include "util/settings.h"

namespace app {

namespace {

// Never destroyed: a port still open at static destruction would be closed
// with its host already gone. The exit handler closes it instead.
std::unique_ptr<platform::SerialPort>& PortSlot() {
  static auto* port = new std::unique_ptr<platform::SerialPort>();
  return *port;
}

}  // namespace

platform::SerialPort* ProgramPort() { return PortSlot().get(); }

boxlink::BoxSession NewProgramSession() {
  boxlink::BoxSession session;
  // The technician at the keys may give up a send that the box holds.
  session.abandon_held_send = ui::TakeEsc;
  return session;
}

boxlink::BoxSession& ProgramSession() {
  static boxlink::BoxSession session = NewProgramSession();
  return session;
}

void InstallProgramPort(std::unique_ptr<platform::SerialPort> port) {
  CloseProgramPort();
  PortSlot() = std::move(port);
  ProgramSession().port = PortSlot().get();
  if (PortSlot()) ProgramSession().line_speed = PortSlot()->Baud();
}

bool OpenProgramPort(std::uint8_t port_number, std::string_view device_path, std::string& reason) {
  std::unique_ptr<platform::SerialPort> port =
      boxlink::OpenBoxPort(port_number, device_path, util::Settings().BaudRate, reason);
  if (!port) return false;
  InstallProgramPort(std::move(port));
  boxlink::ForgetLineHistory(ProgramSession());
  return true;
}

void CloseProgramPort() {
  // Taken out of the slot first: a port that closes never looks installed.
  std::unique_ptr<platform::SerialPort> port = std::move(PortSlot());
  ProgramSession().port = nullptr;
  if (port) port->Close();
}

}  // namespace app
