#include "util/program_places.h"

#include <filesystem>
#include <system_error>

namespace util {

std::string ProgramDirectory(std::string_view argv0) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) {
    program = std::filesystem::absolute(std::filesystem::path(std::string(argv0)), error);
  }
  std::string directory = program.parent_path().string();
  if (directory.empty() || directory.back() != '/') directory.push_back('/');
  return directory;
}

std::string DefaultDataDirectory(std::string_view program_directory) {
  const std::filesystem::path program(program_directory);
  // "<prefix>/bin/" has the parent path "<prefix>/bin"; its parent is the prefix.
  const std::filesystem::path bin = program.parent_path();
  if (bin.filename() == "bin") {
    const std::filesystem::path shared = bin.parent_path() / "share" / "vexoctrl";
    std::error_code error;
    if (std::filesystem::is_regular_file(shared / "VEXOCTRL.HLP", error) ||
        (!std::filesystem::exists(program / "VEXOCTRL.HLP", error) &&
         std::filesystem::is_directory(shared, error))) {
      return shared.string() + "/";
    }
  }
  return std::string(program_directory);
}

}  // namespace util
