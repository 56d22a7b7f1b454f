#include "platform/program_file.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/wide_text_windows.h"

namespace platform {

std::string ProgramFile(std::string_view argv0) {
  // A program started by its name alone from PATH has no directory in argv0.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) break;
    if (length < name.size()) {
      name.resize(length);
      return Utf8Text(name);
    }
    name.resize(name.size() * 2);
  }
  std::error_code error;
  const std::filesystem::path program =
      std::filesystem::absolute(std::filesystem::path(std::string(argv0)), error);
  return error ? std::string() : program.string();
}

}  // namespace platform
