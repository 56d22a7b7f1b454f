/*
 * Keeps port_ and the raw pointer that session_ holds to it in step while a port is opened,
 * replaced and closed.
 */
#include "support/port_session.h"

#include "link/bring_up.h"
#include "link/frame.h"
#include "util/settings.h"

namespace test_support {

bool PortSession::Open(std::string_view device_path, std::string& reason) {
  Close();
  port_ = boxlink::OpenBoxPort(1, device_path, util::Settings().BaudRate, reason);
  if (!port_) return false;
  session_.port = port_.get();
  session_.line_speed = port_->Baud();
  boxlink::ForgetLineHistory(session_);
  return true;
}

void PortSession::Close() {
  // Cleared before the port is destroyed, so the session is not left with a dangling pointer.
  session_.port = nullptr;
  if (port_) port_->Close();
  port_.reset();
}

}  // namespace test_support
