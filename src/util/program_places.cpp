/*
 * Finds the data directory from the program's own location; the "/" that the first function leaves
 * at the end lets the second recognise a bin directory.
 */
#include "util/program_places.h"

#include <filesystem>
#include <system_error>

#include "platform/program_file.h"

namespace util {

std::string ProgramDirectory(std::string_view argv0) {
  const std::filesystem::path program(platform::ProgramFile(argv0));
  std::string directory = program.parent_path().string();
  // A program in the root has the parent "/", which gets no second slash.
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
    // A help file under share wins; without one, share must exist and the program's directory must
    // hold none. Lookup errors count as absent, not thrown.
    if (std::filesystem::is_regular_file(shared / "VEXOCTRL.HLP", error) ||
        (!std::filesystem::exists(program / "VEXOCTRL.HLP", error) &&
         std::filesystem::is_directory(shared, error))) {
      return shared.string() + "/";
    }
  }
  return std::string(program_directory);
}

}  // namespace util
