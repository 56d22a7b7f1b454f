#include "link/frame.h"

#include <algorithm>

#include "link/link_port.h"
#include "platform/keyboard.h"

namespace boxlink {

bool LinkFrame::SetContent(std::span<const std::uint8_t> content) {
  if (content.size() > kMaxContent) {
    bytes[1] = 0;
    return false;
  }
  bytes[1] = static_cast<std::uint8_t>(content.size());
  std::copy(content.begin(), content.end(), bytes.begin() + 2);
  return true;
}

LinkFrame MakeFrame(std::initializer_list<std::uint8_t> content) {
  LinkFrame frame;
  frame.SetContent(content);
  return frame;
}

std::int16_t& LinkStatus() {
  static std::int16_t status = 0;
  return status;
}

std::uint8_t FrameChecksum(const LinkFrame& frame) {
  std::uint8_t sum = kStx;
  for (std::size_t i = 1; i <= std::size_t{frame.Len()} + 1; ++i) sum ^= frame[i];
  return sum;
}

void SendFrame(platform::SerialPort*, LinkFrame) { LinkStatus() = 2; }

void GetFrame(platform::SerialPort*, LinkFrame& frame, std::uint16_t) {
  frame[1] = 0;
  LinkStatus() = 2;
}

bool IsLineErrorCode(std::uint16_t status) {
  return status != 0 && status % platform::kSerialReportedOffset != platform::kSerialFramingError;
}

bool LineError(const platform::SerialPort* port) {
  return port == nullptr || IsLineErrorCode(port->Status());
}

bool LineError() { return LineError(LinkPort()); }

bool EscPressed() { return platform::LastKeyIsEsc(); }

}  // namespace boxlink
