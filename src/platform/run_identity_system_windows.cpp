/*
 * Answers from Windows calls who and where a run is, and supplies the random bytes for its id.
 * Names and paths are handled as wide text and returned in UTF-8.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/run_identity.h"
#include "platform/run_identity_system.h"
#include "platform/wide_text_windows.h"

namespace platform {

std::string StationName() {
  std::array<wchar_t, 256> name{};
  DWORD size = static_cast<DWORD>(name.size());
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
  // On success the size leaves out the terminating zero, unlike GetUserNameW's below.
  return Utf8Text(std::wstring_view(name.data(), size));
}

std::string UserName() {
  std::array<wchar_t, 257> name{};
  DWORD size = static_cast<DWORD>(name.size());
  // The size counts the terminating zero, so 1 means an empty name and "anna" gives 5.
  if (::GetUserNameW(name.data(), &size) && size > 1) {
    return Utf8Text(std::wstring_view(name.data(), size - 1));
  }
  if (const wchar_t* value = ::_wgetenv(L"USERNAME"); value != nullptr && *value != L'\0') {
    return Utf8Text(value);
  }
  return "unknown";
}

// All or nothing: a failure reports 0 bytes, never a part.
std::size_t SystemRandomBytes(std::span<std::uint8_t> bytes) {
  if (::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    return 0;
  }
  return bytes.size();
}

std::string AbsolutePath(std::string_view path) {
  if (path.empty()) return {};
  // Through the wide form: the library takes a narrow path in the ANSI code
  // page, not in UTF-8.
  std::error_code error;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::path(WideText(path)), error);
  if (error) return std::string(path);
  // Normalizing works on the text alone: "C:\a\..\b" becomes "C:\b" whether or not "a" exists.
  return Utf8Text(absolute.lexically_normal().wstring());
}

}  // namespace platform
