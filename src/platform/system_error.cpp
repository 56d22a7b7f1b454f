#include "platform/system_error.h"

#include <cstring>

namespace platform {

std::string SystemError::Text() const {
  std::string text = call;
  if (!path.empty()) {
    text += ' ';
    text += path;
  }
  text += ": ";
  text += refusal.empty() ? std::string(std::strerror(error_number)) : refusal;
  return text;
}

}  // namespace platform
