#include "link/box_responds.h"

#include <cstdint>

#include "link/frame.h"

namespace boxlink {

namespace {

constexpr std::uint16_t kAnswerSeconds = 1;

}  // namespace

bool BoxResponds(BoxSession& session) {
  LinkFrame frame = MakeFrame({request::kStatus});
  if (SendFrame(session, frame) == LinkOutcome::kOk) GetFrame(session, frame, kAnswerSeconds);
  return session.Ok();
}

}  // namespace boxlink
