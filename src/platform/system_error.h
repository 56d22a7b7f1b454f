#pragma once
// Why a system call failed: the call's name, its errno, and the path it was
// given when it names a file.

#include <string>

namespace platform {

struct SystemError {
  const char* call = "";
  int error_number = 0;
  std::string path;
  // "open UNDO.FLX: Permission denied", or "tcgetattr: Bad file descriptor"
  // for a call without a path.
  std::string Text() const;
};

}  // namespace platform
