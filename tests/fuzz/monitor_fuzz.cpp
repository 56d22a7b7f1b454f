// The monitor's text wait on an in-memory line with virtual time, against a
// model. The input gives the target, the abort text, the port's flow control,
// echo or none, and the box's text. The wait answers as the model of the
// line since the last carriage return says (abort looked for before each
// character, the target after it, a line past 255 characters given up), and
// takes no character past the one that decided: the rest is still there to
// be read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "link/monitor.h"
#include "platform/serial.h"
#include "screens/run_screen.h"
#include "ui/screen.h"
#include "virtual_box_line.h"

namespace {

// At about a millisecond a byte, all of them come well within the wait.
constexpr std::size_t kMaxText = 600;
constexpr std::uint16_t kWaitSeconds = 3;
constexpr std::size_t kMaxLine = 255;

struct ModelWait {
  bool found = false;
  std::size_t taken = 0;  // characters read before the answer
};

ModelWait Model(std::string_view text, std::string_view target, std::string_view abort) {
  std::string line;
  ModelWait wait;
  // The empty target is there before the first character.
  if (target.empty()) {
    wait.found = true;
    return wait;
  }
  for (;;) {
    if (!abort.empty() && line.find(abort) != std::string::npos) return wait;
    if (wait.taken < text.size()) {
      const char character = text[wait.taken++];
      if (character == '\r') {
        line.clear();
      } else if (line.size() >= kMaxLine) {
        return wait;
      } else {
        line += character;
      }
    }
    if (line.find(target) != std::string::npos) {
      wait.found = true;
      return wait;
    }
    if (wait.taken == text.size()) return wait;  // then the time runs out
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::string target = input.TextUntil(0).substr(0, 16);
  const std::string abort = input.TextUntil(0).substr(0, 16);
  const std::uint8_t flags = input.Byte();
  const auto flow = static_cast<platform::FlowControl>(flags % 3);
  screens::CursorReports at_cursor;
  boxlink::RunObserver* echo = (flags & 0x04) != 0 ? &at_cursor : nullptr;
  const auto rest = input.Bytes(kMaxText);
  std::vector<std::uint8_t> sent(rest.begin(), rest.end());
  // An echoed BEL beeps, and a beep takes its time: echoed text holds none,
  // so that the wait's time cannot run out before the text is in.
  if (echo != nullptr) std::erase(sent, 0x07);

  // A port that obeys XON and XOFF takes them out of what it receives.
  std::string text;
  for (std::uint8_t byte : sent) {
    if (flow == platform::FlowControl::kBothDirections && (byte == 0x11 || byte == 0x13)) continue;
    text += static_cast<char>(byte);
  }
  const ModelWait model = Model(text, target, abort);

  fuzz::VirtualBoxLine line(flow);
  ui::ResetScreen();
  line.Box().SendRaw(sent);
  const bool found = boxlink::WaitForText(&line.Port(), target, abort, kWaitSeconds, echo);
  const auto detail = [&] {
    return "target " + fuzz::Hex(target) + "\nabort " + fuzz::Hex(abort) + "\nflags " +
           std::to_string(flags) + "\ntext " + fuzz::Hex(text);
  };
  fuzz::Check(found == model.found, "the answer the model gives", detail);

  std::string left;
  for (;;) {
    const std::uint8_t byte = line.Port().GetByte(2);
    if (line.Port().Status() % platform::kSerialReportedOffset == platform::kSerialTimeout) break;
    left += static_cast<char>(byte);
    fuzz::Check(left.size() <= text.size(), "the line falls silent");
  }
  fuzz::Check(left == text.substr(model.taken), "nothing is taken past the deciding character",
              detail);
  return 0;
}
