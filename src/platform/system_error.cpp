/*
 * Formats a failed system call as one line, inserting the path only when one is set.
 */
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
  text += std::strerror(error_number);
  return text;
}

}  // namespace platform
