#pragma once
// The serial devices of this machine, for `vexo ports`: each tty that has a
// device behind it (a USB adapter, a UART the kernel found), with the stable
// names udev gives it in /dev/serial/by-id/. Legacy ttyS ports without a UART
// (the kernel reserves them all) are left out.

#include <string>
#include <string_view>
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

// How vexo's help names this system's ports and the signals that interrupt
// it, one line each at most.
struct PortHelpWords {
  std::string_view listed;      // what `vexo ports` lists
  std::string_view other_port;  // how a port beyond COM1..COM4 is named
  std::string_view interrupts;  // what ends a run as an interrupt
  std::string_view variables;   // the variables that name COM1..COM4's devices
};
PortHelpWords SystemPortHelpWords();

}  // namespace platform
