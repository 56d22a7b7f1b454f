/*
 * Joins two directory trees into one sorted device list. The by-id symlinks are read first into a
 * map keyed by the bare name of the device each leads to; the walk over class/tty then filters the
 * entries and looks each one up there by that name.
 */
#include "platform/serial_devices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace platform {

namespace {

namespace fs = std::filesystem;

// A ttyS port's type 0 is "unknown": no UART answered there.
bool HasUart(const fs::path& tty) {
  std::ifstream type(tty / "type");
  int number = -1;
  // Only a type that reads as 0 rules the port out; a missing or unreadable file counts as a UART.
  return !(type >> number) || number != 0;
}

}  // namespace

std::vector<SerialDeviceEntry> ListSerialDevices(const std::string& sys_root,
                                                 const std::string& dev_root) {
  std::error_code error;
  // By-id names by the device they lead to.
  std::map<std::string, std::vector<std::string>> names;
  const fs::path by_id = fs::path(dev_root) / "serial" / "by-id";
  // With the error code, a directory that cannot be opened gives an empty loop, so devices are
  // still listed without by-id names.
  for (const fs::directory_entry& entry : fs::directory_iterator(by_id, error)) {
    std::error_code link_error;
    const fs::path target = fs::read_symlink(entry.path(), link_error);
    if (link_error) continue;
    // A link to ../../ttyUSB0 in /dev/serial/by-id becomes /dev/ttyUSB0, filed under ttyUSB0.
    const fs::path device = (target.is_absolute() ? target : by_id / target).lexically_normal();
    names[device.filename().string()].push_back(entry.path().string());
  }

  std::vector<SerialDeviceEntry> devices;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(sys_root) / "class" / "tty", error)) {
    const std::string name = entry.path().filename().string();
    std::error_code status_error;
    // Virtual terminals, ptys and the console have no device behind them.
    if (!fs::exists(entry.path() / "device", status_error)) continue;
    if (name.rfind("ttyS", 0) == 0 && !HasUart(entry.path())) continue;
    SerialDeviceEntry device;
    device.path = "/dev/" + name;
    if (const auto found = names.find(name); found != names.end()) {
      device.by_id = found->second;
      std::sort(device.by_id.begin(), device.by_id.end());
    }
    devices.push_back(std::move(device));
  }
  // Directory order is unspecified; comparing as text puts ttyS10 before ttyS2.
  std::sort(devices.begin(), devices.end(),
            [](const SerialDeviceEntry& a, const SerialDeviceEntry& b) { return a.path < b.path; });
  return devices;
}

PortHelpWords SystemPortHelpWords() {
  return {"the serial devices, with their /dev/serial/by-id names",
          "a device\n                      path", "SIGINT, SIGTERM", "$VEXO_COM1..4"};
}

}  // namespace platform
