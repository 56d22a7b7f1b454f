// The files of one port of several are named after its device.

#include "cli/port_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

// The device's last path component goes in front of the extension, with its hyphens turned into
// underscores. A dot in a directory name or at the start of the file name begins no extension, and
// a device path ending in a slash gives "port".
TEST(PortNames, EachPortsUndoFileIsNamedAfterItsDevice) {
  struct Case {
    std::string undo, device, expected;
  };
  const std::vector<Case> cases = {
      {"before.flx", "/dev/ttyUSB0", "before-ttyUSB0.flx"},
      {"kept/before.FLX", "/dev/pts/3", "kept/before-3.FLX"},
      {"/srv/a.b/undo", "/dev/ttyS1", "/srv/a.b/undo-ttyS1"},
      {".undo", "/dev/ttyS1", ".undo-ttyS1"},
      {"u.flx", "/dev/serial/by-id/usb-FTDI_A5-if00-port0", "u-usb_FTDI_A5_if00_port0.flx"},
      {"u.flx", "/dev/", "u-port.flx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.undo + " on " + c.device);
    EXPECT_EQ(PortUndoPath(c.undo, c.device), c.expected);
  }
}

}  // namespace
}  // namespace cli
