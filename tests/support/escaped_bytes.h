#pragma once
// Bytes for a terminal with their controls spelled out (\e, \x0E), for
// failure messages.

#include <cstdio>
#include <string>
#include <string_view>

namespace test_support {

inline std::string EscapedBytes(std::string_view bytes) {
  std::string out;
  for (unsigned char byte : bytes) {
    if (byte == 0x1B) {
      out += "\\e";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

}  // namespace test_support
