#include "link/link_port.h"

#include <utility>

namespace boxlink {

namespace {

std::unique_ptr<platform::SerialPort>& PortSlot() {
  static std::unique_ptr<platform::SerialPort> port;
  return port;
}

}  // namespace

platform::SerialPort* LinkPort() { return PortSlot().get(); }

void InstallLinkPort(std::unique_ptr<platform::SerialPort> port) {
  CloseLinkPort();
  PortSlot() = std::move(port);
}

void CloseLinkPort() {
  // Taken out of the slot first: a port that closes never looks installed.
  std::unique_ptr<platform::SerialPort> port = std::move(PortSlot());
  if (port) port->Close();
}

}  // namespace boxlink
