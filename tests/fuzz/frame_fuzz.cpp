// The frame receiver on an in-memory line with virtual time. The box sends
// the input as it stands, and GetFrame is called until it finds no STX: each
// call gives what a model of the frame says of the bytes (noise before STX
// passed over; LEN, LEN content bytes, CS; the byte in the ETX position taken
// unseen; a frame is good when its checksum is right), leaves the buffer
// beyond the bytes it received as it was, and the PC answers exactly the good
// frames, each with one ACK.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "link/frame.h"
#include "virtual_box_line.h"

namespace {

using boxlink::LinkFrame;
using boxlink::LinkOutcome;

constexpr std::uint8_t kFill = 0xAA;
// Bytes arrive at about a millisecond each at 9600 baud: all of them come
// within the second GetFrame waits for STX.
constexpr std::size_t kMaxInput = 600;

// What one GetFrame makes of the bytes from `at` on.
struct ModelFrame {
  LinkOutcome status = LinkOutcome::kNoReply;
  std::vector<std::uint8_t> content;  // a good frame's
  std::size_t next = 0;               // where the next call begins
  std::size_t received = 0;           // bytes after STX stored in the buffer
  bool drops_the_rest = false;        // LEN 0: the rest of the line is thrown away
};

ModelFrame Model(std::span<const std::uint8_t> bytes, std::size_t at) {
  ModelFrame frame;
  while (at < bytes.size() && bytes[at] != boxlink::kStx) ++at;
  frame.next = bytes.size();
  if (at == bytes.size()) return frame;  // no STX: no reply
  const std::span<const std::uint8_t> body = bytes.subspan(at + 1);
  if (body.empty()) return frame;  // nothing after STX: no reply either
  const std::size_t len = body[0];
  if (len == 0) {
    frame.status = LinkOutcome::kBadFrame;
    frame.received = 1;
    frame.drops_the_rest = true;
    return frame;
  }
  // LEN, the content, CS and the byte in the ETX position, or what came.
  frame.received = std::min(body.size(), len + 3);
  frame.next = at + 1 + frame.received;
  frame.status = LinkOutcome::kBadFrame;
  if (body.size() < len + 2) return frame;  // CS never came
  std::uint8_t sum = boxlink::kStx;
  for (std::size_t i = 0; i <= len + 1; ++i) sum ^= body[i];
  if (sum != 0) return frame;
  frame.status = LinkOutcome::kOk;
  frame.content.assign(body.begin() + 1, body.begin() + 1 + static_cast<std::ptrdiff_t>(len));
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  size = std::min(size, kMaxInput);
  const std::span<const std::uint8_t> bytes(data, size);
  fuzz::VirtualBoxLine line;
  line.Box().SendRaw({bytes.begin(), bytes.end()});
  boxlink::BoxSession session(&line.Port());

  std::size_t at = 0;
  std::size_t good = 0;
  for (int call = 0;; ++call) {
    fuzz::Check(call <= static_cast<int>(size) + 1, "the frames come to an end");
    const ModelFrame model = Model(bytes, at);
    LinkFrame frame;
    frame.bytes.fill(kFill);
    const LinkOutcome outcome = boxlink::GetFrame(session, frame, 1);
    const auto detail = [&] {
      return "call " + std::to_string(call) + " from byte " + std::to_string(at) + " status " +
             std::to_string(boxlink::OutcomeNumber(outcome)) + " (model " +
             std::to_string(boxlink::OutcomeNumber(model.status)) + ")\n" + fuzz::Hex(bytes);
    };
    fuzz::Check(outcome == model.status, "the status the model gives", detail);
    if (model.status == LinkOutcome::kOk) {
      ++good;
      const auto content = frame.ContentBytes();
      fuzz::Check(std::vector<std::uint8_t>(content.begin(), content.end()) == model.content,
                  "a good frame's content", detail);
    } else {
      fuzz::Check(frame.Len() == 0, "LEN 0 after a failure", detail);
    }
    fuzz::Check(frame[0] == kFill, "the STX slot is left alone", detail);
    // Byte 1 is LEN; the bytes received after STX go from byte 1 on.
    for (std::size_t i = std::max<std::size_t>(2, model.received + 1); i < boxlink::kFrameSize;
         ++i) {
      fuzz::Check(frame[i] == kFill, "the buffer beyond what came keeps its bytes", detail);
    }
    if (model.status == LinkOutcome::kNoReply || model.drops_the_rest) break;
    at = model.next;
  }

  // The PC's answers: one ACK a good frame (XON and XOFF are its own flow
  // control's).
  std::vector<std::uint8_t> answers;
  for (std::uint8_t byte : line.Box().Log().Bytes(sim::Direction::kPcToBox)) {
    if (byte != boxlink::kXon && byte != boxlink::kXoff) answers.push_back(byte);
  }
  fuzz::Check(answers == std::vector<std::uint8_t>(good, boxlink::kAck),
              "one ACK for each good frame and nothing else",
              [&] { return fuzz::Hex(answers) + "\n" + fuzz::Hex(bytes); });
  return 0;
}
