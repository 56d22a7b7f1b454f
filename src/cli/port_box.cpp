/*
 * Opens a port, brings up the box on it and lets both go again. Connect drops what an earlier call
 * left, opens the port, then waits for the box to answer; a failure at either step leaves no open
 * port here and puts a reason in the caller's string. ConnectBox is the same with the device added
 * to that reason.
 */
#include "cli/port_box.h"

#include "link/bring_up.h"
#include "platform/serial.h"
#include "radio/radio_access.h"
#include "util/settings.h"

namespace cli {

namespace {

// The device tried, where the reason does not name it (Com2, the box's silence).
std::string NamingTheDevice(std::string reason, const std::string& device) {
  if (!device.empty() && reason.find(device) == std::string::npos) reason = device + ": " + reason;
  return reason;
}

// Once, without a question: vexo ends when the box does not answer.
bool BoxAnswers(boxlink::BoxSession& session) {
  boxlink::BringUpObserver unseen;
  return boxlink::BringUpBox(session, {.retry = boxlink::BringUpOptions::Retry::kOnce}, unseen) ==
         boxlink::BringUp::kBoxAnswers;
}

}  // namespace

PortChoice SettingsPort() {
  const util::RunSettings& settings = util::Settings();
  return {settings.ComPort, settings.ComPortDevice};
}

std::string PortDevice() { return SettingsPort().Device(); }

bool ConnectBox(PortBox& box, std::string& reason) {
  if (box.Connect(reason)) return true;
  reason = NamingTheDevice(reason, box.Choice().Device());
  return false;
}

bool PortBox::Connect(std::string& reason) {
  Release(RadioAtEnd::kAsItIs);
  port_ = boxlink::OpenBoxPort(choice_.number, choice_.device, util::Settings().BaudRate, reason);
  if (port_ == nullptr) return false;
  session_ = boxlink::BoxSession(port_.get());
  if (BoxAnswers(session_)) return true;
  Release(RadioAtEnd::kAsItIs);
  reason = std::string(boxlink::kBoxSilent);
  return false;
}

void PortBox::Release(RadioAtEnd radio) {
  if (port_ == nullptr) return;
  // Comes before the port is closed, because the radio is asked and switched through the session.
  if (radio == RadioAtEnd::kSwitchedOff && radio::RadioIsOn(session_)) {
    radio::TapPowerKey(session_);
  }
  // The session holds a bare pointer to the port, so it is cleared before the port is destroyed.
  session_.port = nullptr;
  port_->Close();
  port_.reset();
}

}  // namespace cli
