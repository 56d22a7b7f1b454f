#include "link/link_port.h"

#include <utility>

#include "link/bring_up.h"
#include "link/frame.h"
#include "util/settings.h"

namespace boxlink {

namespace {

// Never destroyed: a port still open at static destruction would be closed
// with its host already gone. The exit handler closes it instead.
std::unique_ptr<platform::SerialPort>& PortSlot() {
  static auto* port = new std::unique_ptr<platform::SerialPort>();
  return *port;
}

}  // namespace

platform::SerialPort* LinkPort() { return PortSlot().get(); }

BoxSession& ProgramSession() {
  static BoxSession session;
  return session;
}

void InstallLinkPort(std::unique_ptr<platform::SerialPort> port) {
  CloseLinkPort();
  PortSlot() = std::move(port);
  ProgramSession().port = PortSlot().get();
  if (PortSlot()) ProgramSession().line_speed = PortSlot()->Baud();
}

bool OpenLinkPort(std::uint8_t port_number, std::string_view device_path, std::string& reason) {
  std::unique_ptr<platform::SerialPort> port =
      OpenBoxPort(port_number, device_path, util::Settings().BaudRate, reason);
  if (!port) return false;
  InstallLinkPort(std::move(port));
  ForgetLineHistory(ProgramSession());
  return true;
}

void CloseLinkPort() {
  // Taken out of the slot first: a port that closes never looks installed.
  std::unique_ptr<platform::SerialPort> port = std::move(PortSlot());
  ProgramSession().port = nullptr;
  if (port) port->Close();
}

}  // namespace boxlink
