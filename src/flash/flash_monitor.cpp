#include "flash/flash_monitor.h"

#include "link/monitor.h"
#include "platform/host.h"
#include "platform/serial.h"

namespace flash {

namespace {

// The box prints its prompt when the radio is done.
constexpr std::uint16_t kFlashingPromptSeconds = 60;

}  // namespace

bool NoticeMatcher::Offer(std::uint8_t character) {
  ++position_;
  if (static_cast<std::uint8_t>(text_[position_ - 1]) == character) {
    if (position_ < text_.size()) return false;
    position_ = 0;
    return true;
  }
  position_ = static_cast<std::uint8_t>(text_[0]) == character ? 1 : 0;
  return false;
}

void FlashNotices::Offer(std::uint8_t character) {
  if (flashing_.Offer(character)) flashing_started_ = true;
  if (request_.Offer(character)) flash_requested_ = true;
}

void FlashNotices::WatchOne(boxlink::BoxSession& session) {
  platform::SerialPort* port = session.port;
  if (port == nullptr || !port->ByteReady()) return;
  Offer(port->GetByte());
}

void FlashNotices::WatchWaiting(boxlink::BoxSession& session) {
  platform::SerialPort* port = session.port;
  while (port != nullptr && !Pending() && port->ByteReady()) Offer(port->GetByte());
}

void FlashNotices::WatchLine(boxlink::BoxSession& session, int wait_ms) {
  platform::SerialPort* port = session.port;
  if (port != nullptr && port->ByteReady()) {
    Offer(port->GetByte());
  } else if (port != nullptr) {
    port->WaitInput(wait_ms);
  } else {
    platform::CurrentHost().Wait(wait_ms);
  }
}

void FlashNotices::Reset() {
  flashing_.Reset();
  request_.Reset();
  flashing_started_ = false;
  flash_requested_ = false;
}

bool AwaitFlashingEnd(boxlink::BoxSession& session, boxlink::RunObserver& echo) {
  return boxlink::WaitForText(session, boxlink::kMonitorPrompt, {}, kFlashingPromptSeconds, &echo);
}

}  // namespace flash
