/*
 * Reads the running program's path from the /proc/self/exe link, or else resolves argv0 against
 * the current directory.
 */
#include "platform/program_file.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string ProgramFile(std::string_view argv0) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) {
    // Success here clears the link's error, so the return tests only the last attempt.
    program = std::filesystem::absolute(std::filesystem::path(std::string(argv0)), error);
  }
  return error ? std::string() : program.string();
}

}  // namespace platform
