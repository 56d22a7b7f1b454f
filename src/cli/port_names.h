#pragma once
// What names the files of one port of several, so that two boxes never
// share one.

#include <string>
#include <string_view>

namespace cli {

// The last part of a device's path for a file name: every character but
// letters, digits, "." and "_" as "_" (/dev/ttyUSB0: ttyUSB0).
std::string DeviceNamePart(std::string_view device);
// The undo file of the port's radio when --undo names one for several
// ports: the port's part before the extension (before.flx on /dev/ttyUSB0:
// before-ttyUSB0.flx).
std::string PortUndoPath(std::string_view undo_path, std::string_view device);

}  // namespace cli
