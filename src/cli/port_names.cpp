/*
 * Turns a device path into a file name part, and puts that part between the stem and the extension
 * of an undo path.
 */
#include "cli/port_names.h"

namespace cli {

std::string DeviceNamePart(std::string_view device) {
  const std::size_t slash = device.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? device : device.substr(slash + 1);
  std::string part;
  for (const char character : name) {
    const bool plain =
        (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
        (character >= '0' && character <= '9') || character == '.' || character == '_';
    part += plain ? character : '_';
  }
  return part.empty() ? std::string("port") : part;
}

std::string PortUndoPath(std::string_view undo_path, std::string_view device) {
  const std::size_t slash = undo_path.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  // The last dot may belong to a directory: in "/tmp/a.b/before" it is at 6 and the name starts at
  // 9, so the part goes at the end, "/tmp/a.b/before-ttyUSB0".
  std::size_t dot = undo_path.rfind('.');
  // A name that begins with its only dot has no extension.
  if (dot == std::string_view::npos || dot <= name_start) dot = undo_path.size();
  return std::string(undo_path.substr(0, dot)) + "-" + DeviceNamePart(device) +
         std::string(undo_path.substr(dot));
}

}  // namespace cli
