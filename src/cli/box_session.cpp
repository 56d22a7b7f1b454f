#include "cli/box_session.h"

#include "app/program_end.h"
#include "link/bring_up.h"
#include "link/link_port.h"
#include "platform/serial.h"
#include "util/settings.h"

namespace cli {

std::string PortDevice() {
  const util::RunSettings& settings = util::Settings();
  return settings.ComPortDevice.empty() ? platform::ComPortDevice(settings.ComPort)
                                        : settings.ComPortDevice;
}

bool ConnectBox(std::string& reason) {
  const util::RunSettings& settings = util::Settings();
  boxlink::BringUpObserver unseen;
  const bool connected = boxlink::OpenLinkPort(settings.ComPort, settings.ComPortDevice, reason) &&
                         boxlink::BringUpBox(boxlink::ProgramSession(),
                                             {.retry = boxlink::BringUpOptions::Retry::kOnce},
                                             unseen) == boxlink::BringUp::kBoxAnswers;
  if (connected) return true;
  if (reason.empty()) {
    reason = "VEXO-box doesn't respond, check connections and/or restart VEXO-box.";
    boxlink::CloseLinkPort();
  }
  // The device tried, where the reason does not name it (Com2, the box's silence).
  if (const std::string device = PortDevice();
      !device.empty() && reason.find(device) == std::string::npos) {
    reason = device + ": " + reason;
  }
  return false;
}

void ReleaseBox(RadioAtEnd radio) {
  // The radio is switched off while the port is still open, and left alone when there is no port.
  if (radio == RadioAtEnd::kSwitchedOff && boxlink::LinkPort() != nullptr) app::SwitchRadioOff();
  boxlink::CloseLinkPort();
}

}  // namespace cli
