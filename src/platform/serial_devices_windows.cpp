#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/serial_devices.h"
#include "platform/wide_text_windows.h"

namespace platform {

// The COM ports that Windows knows by name (its DOS device names), in the
// order of their numbers. Windows has no by-id names; the roots are POSIX's.
std::vector<SerialDeviceEntry> ListSerialDevices(const std::string&, const std::string&) {
  std::vector<wchar_t> names(65536);
  DWORD length = 0;
  while ((length = ::QueryDosDeviceW(nullptr, names.data(), static_cast<DWORD>(names.size()))) ==
             0 &&
         ::GetLastError() == ERROR_INSUFFICIENT_BUFFER && names.size() < (1U << 22)) {
    names.resize(names.size() * 2);
  }
  std::vector<std::pair<int, std::string>> ports;
  for (const wchar_t* name = names.data(); name < names.data() + length && *name != L'\0';
       name += std::wcslen(name) + 1) {
    const std::string text = Utf8Text(name);
    if (text.size() < 4 || text.compare(0, 3, "COM") != 0) continue;
    if (!std::all_of(text.begin() + 3, text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    ports.emplace_back(std::stoi(text.substr(3)), text);
  }
  std::sort(ports.begin(), ports.end());
  std::vector<SerialDeviceEntry> devices;
  for (auto& [number, name] : ports) devices.push_back(SerialDeviceEntry{name, {}});
  return devices;
}

PortHelpWords SystemPortHelpWords() {
  return {"the COM ports that Windows knows", "a name\n                      (COM7)",
          "Ctrl+C, Ctrl+Break", "%VEXO_COM1%..4"};
}

}  // namespace platform
