// The key decoder takes the terminal's bytes in any chunking: fed whole, byte
// by byte or in pieces cut by the input itself, it gives the same keys in the
// same order, appends them after what the caller holds, has nothing pending
// once the wait for more has run out, and types plain printable ASCII as
// itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "platform/key_decoder.h"

namespace {

using platform::KeyDecoder;
using platform::KeyEvent;

const KeyEvent kSentinel{
    KeyEvent::Kind::kDeviceAttributes, {}, platform::Modifier::kLeftShift, -12345};

std::vector<KeyEvent> Decode(std::span<const std::uint8_t> input,
                             std::size_t (*piece)(std::span<const std::uint8_t>, std::size_t)) {
  KeyDecoder decoder;
  std::vector<KeyEvent> events{kSentinel};
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t length = std::min(piece(input, at), input.size() - at);
    decoder.Feed(input.subspan(at, length), events);
    at += length;
  }
  decoder.Expire(events);
  fuzz::Check(!decoder.Pending(), "nothing is pending after the wait ran out",
              [&] { return fuzz::Hex(input); });
  fuzz::Check(!events.empty() && events.front() == kSentinel, "events are appended",
              [&] { return fuzz::Hex(input); });
  events.erase(events.begin());
  return events;
}

std::size_t Whole(std::span<const std::uint8_t> input, std::size_t) { return input.size(); }
std::size_t OneByte(std::span<const std::uint8_t>, std::size_t) { return 1; }
// 1 to 7 bytes, as the byte at the cut says: sequences split at every point.
std::size_t ByInput(std::span<const std::uint8_t> input, std::size_t at) {
  return 1 + input[at] % 7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::vector<KeyEvent> whole = Decode(input, Whole);
  fuzz::Check(Decode(input, OneByte) == whole, "byte by byte as whole",
              [&] { return fuzz::Hex(input); });
  fuzz::Check(Decode(input, ByInput) == whole, "in pieces as whole",
              [&] { return fuzz::Hex(input); });

  const bool plain = std::all_of(input.begin(), input.end(),
                                 [](std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; });
  if (plain) {
    fuzz::Check(whole.size() == input.size(), "one key per printable character",
                [&] { return fuzz::Hex(input); });
    for (std::size_t i = 0; i < whole.size(); ++i) {
      fuzz::Check(whole[i].kind == KeyEvent::Kind::kKey && whole[i].key.character == input[i],
                  "a printable character types itself", [&] { return fuzz::Hex(input); });
    }
  }
  return 0;
}
