#pragma once
// The serial devices of this machine, for `vexo ports`: each tty that has a
// device behind it (a USB adapter, a UART the kernel found), with the stable
// names udev gives it in /dev/serial/by-id/. Legacy ttyS ports without a UART
// (the kernel reserves them all) are left out.

#include <string>
#include <vector>

namespace platform {

struct SerialDeviceEntry {
  std::string path;                // /dev/ttyUSB0
  std::vector<std::string> by_id;  // /dev/serial/by-id/usb-... (under dev_root), in byte order
};

// What the roots hold: `sys_root` stands for /sys and `dev_root` for /dev
// (tests give directories of their own). In order of the device paths.
std::vector<SerialDeviceEntry> ListSerialDevices(const std::string& sys_root = "/sys",
                                                 const std::string& dev_root = "/dev");

}  // namespace platform
