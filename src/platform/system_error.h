#pragma once
// Why a system call failed: the call's name, its errno, and the path it was
// given when it names a file.

#include <string>
#include <utility>

namespace platform {

struct SystemError {
  SystemError() = default;
  SystemError(const char* call_name, int number, std::string file = {}, std::string refused = {})
      : call(call_name), error_number(number), path(std::move(file)), refusal(std::move(refused)) {}

  const char* call = "";
  int error_number = 0;
  std::string path;
  // Set where the program refused the file itself (a symbolic link, a FIFO)
  // and the system's text for error_number would mislead; said instead of it.
  std::string refusal;
  // "open UNDO.FLX: Permission denied", or "tcgetattr: Bad file descriptor"
  // for a call without a path.
  std::string Text() const;
};

}  // namespace platform
