#include "link/link_port.h"

#include <utility>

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
}

void CloseLinkPort() {
  // Taken out of the slot first: a port that closes never looks installed.
  std::unique_ptr<platform::SerialPort> port = std::move(PortSlot());
  ProgramSession().port = nullptr;
  if (port) port->Close();
}

}  // namespace boxlink
