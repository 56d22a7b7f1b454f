#include "cli/data_file.h"

#include <filesystem>
#include <system_error>

#include "platform/dos_files.h"

namespace cli {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto upper = [](char c) {
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The entry as the browser lists it (without the extension) or as it is
// called, either with its extension or without.
bool Names(const platform::FoundEntry& entry, std::string_view file) {
  // Customers.flx with the alias CUSTOM~1.FLX is matched by custom~1, custom~1.flx, customers and
  // customers.flx.
  for (const std::string& name : {entry.short_name, entry.name}) {
    if (name.empty()) continue;
    if (SameIgnoringCase(name, file)) return true;
    const std::string_view stem = platform::SplitDosName(name).name;
    if (SameIgnoringCase(stem, file)) return true;
  }
  return false;
}

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

std::string FindDataFile(std::string_view file, std::string_view data_directory,
                         std::string_view extension) {
  if (file.empty()) return {};
  if (file.find('/') == std::string_view::npos) {
    platform::DosDirectorySearch search;
    const std::string mask = std::string(data_directory) + "*" + std::string(extension);
    for (std::uint8_t code = search.FindFirst(mask, 0); code == platform::kDosOk;
         code = search.FindNext()) {
      if (Names(search.Found(), file)) return std::string(data_directory) + search.Found().name;
    }
  }
  // A name without a slash that matched nothing also ends here, relative to the current directory.
  const std::string path(file);
  return IsRegularFile(path) ? path : std::string();
}

}  // namespace cli
