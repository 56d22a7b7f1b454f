/*
 * Opens LinkPort for a run and closes it again, at once when the box stays silent.
 */
#include "cli/box_session.h"

#include "app/program_end.h"
#include "link/bring_up.h"
#include "link/link_port.h"
#include "util/settings.h"

namespace cli {

bool ConnectBox(std::string& reason) {
  const util::RunSettings& settings = util::Settings();
  if (!boxlink::OpenLinkPort(settings.ComPort, settings.ComPortDevice, reason)) return false;
  if (boxlink::BringUpAttempt()) return true;
  reason = "VEXO-box doesn't respond, check connections and/or restart VEXO-box.";
  boxlink::CloseLinkPort();
  return false;
}

void ReleaseBox(RadioAtEnd radio) {
  // The radio is switched off while the port is still open, and left alone when there is no port.
  if (radio == RadioAtEnd::kSwitchedOff && boxlink::LinkPort() != nullptr) app::SwitchRadioOff();
  boxlink::CloseLinkPort();
}

}  // namespace cli
