// Going: the monitor's forms for the callers that have no session and no
// observer of their own yet, echoing at the cursor themselves.

#include <string>

#include "link/link_port.h"
#include "link/monitor.h"
#include "ui/screen.h"

namespace boxlink {

namespace {

class EchoAtCursor : public RunObserver {
 public:
  void Text(std::string_view text) override { ui::Write(text); }
  void Line(std::string_view text) override { ui::WriteLine(text); }
};

RunObserver* EchoFor(Echo echo) {
  static EchoAtCursor at_cursor;
  return echo == Echo::kOn ? &at_cursor : nullptr;
}

}  // namespace

bool WaitForText(platform::SerialPort* port, std::string_view target, std::string_view abort,
                 std::uint16_t timeout_seconds, Echo echo) {
  return WaitForText(port, target, abort, timeout_seconds, EchoFor(echo));
}

bool EnterFlashMode(Echo echo) { return EnterFlashMode(ProgramSession(), EchoFor(echo)); }

}  // namespace boxlink
