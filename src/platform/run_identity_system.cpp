/*
 * Answers from POSIX calls who and where a run is, and supplies the random bytes for its id. The
 * user's name and the absolute path each have a fallback, so a failed lookup still gives some
 * text.
 */
#include "platform/run_identity_system.h"
#include "platform/run_identity.h"

#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

std::string StationName() {
  std::array<char, 256> name{};
  // The last byte is held back and stays zero, ending a name that was cut short.
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

std::string UserName() {
  const uid_t user = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit.
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  // An unknown user is no error: the call returns 0 and leaves `found` null.
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && *found->pw_name != '\0') {
    return found->pw_name;
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
  }
  return std::to_string(user);
}

std::size_t SystemRandomBytes(std::span<std::uint8_t> bytes) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t count = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    // A failure ends the filling, and the caller sees the short count.
    if (count <= 0) break;
    got += static_cast<std::size_t>(count);
  }
  return got;
}

std::string AbsolutePath(std::string_view path) {
  if (path.empty()) return {};
  std::error_code error;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::path(path), error);
  if (error) return std::string(path);
  return absolute.lexically_normal().string();
}

}  // namespace platform
