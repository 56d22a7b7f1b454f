/*
 * Probes the box with one request and one answer, both judged through the shared LinkStatus.
 */
#include "link/box_responds.h"

#include <cstdint>

#include "link/frame.h"
#include "link/link_port.h"

namespace boxlink {

namespace {

constexpr std::uint16_t kAnswerSeconds = 1;

}  // namespace

bool BoxResponds() {
  LinkFrame frame = MakeFrame({request::kStatus});
  SendFrame(LinkPort(), frame);
  // GetFrame starts by replacing LinkStatus, so calling it after a failed send would hide that
  // failure.
  if (LinkStatus() == kLinkOk) GetFrame(LinkPort(), frame, kAnswerSeconds);
  return LinkStatus() == kLinkOk;
}

}  // namespace boxlink
