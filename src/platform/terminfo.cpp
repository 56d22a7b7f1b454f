/*
 * Finds the compiled terminfo entry of a terminal type and reads its colour count. TerminalColours
 * builds the list of directories in search order, reads each candidate file with ReadSmallFile and
 * hands the bytes to TerminfoColours. A file that cannot be read or parsed does not end the
 * search; the first valid entry does, even if it announces no colours.
 */
#include "platform/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

constexpr int kLegacyMagic = 0432;
constexpr int kExtendedMagic = 01036;  // 32-bit numbers
constexpr std::size_t kHeaderBytes = 12;
// max_colors is number 13 of the standard numeric capabilities.
constexpr int kMaxColoursIndex = 13;
constexpr std::size_t kMaxEntryBytes = 1 << 16;

int Short(std::span<const std::uint8_t> bytes, std::size_t at) {
  // Little-endian and signed: the bytes FF FF give 65535 - 65536 = -1. The caller makes sure that
  // at + 1 is inside the span.
  const int value = bytes[at] | bytes[at + 1] << 8;
  return value >= 0x8000 ? value - 0x10000 : value;
}

// A regular file only: nothing that could block is opened.
std::optional<std::vector<std::uint8_t>> ReadSmallFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOCTTY keeps a terminal device from
  // becoming the controlling terminal. The type is then checked on the open descriptor, so the
  // file checked is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::vector<std::uint8_t> bytes;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    bytes.resize(kMaxEntryBytes);
    std::size_t count = 0;
    while (count < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + count, bytes.size() - count);
      // End of file and a read error both stop here, and what has been read so far is kept.
      // Content beyond 65536 bytes is ignored.
      if (got <= 0) break;
      count += static_cast<std::size_t>(got);
    }
    bytes.resize(count);
  }
  ::close(fd);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

std::string Hex2(unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The high digit comes first: 'x' is 0x78 and gives "78".
  return {kDigits[c >> 4], kDigits[c & 0x0F]};
}

}  // namespace

std::optional<int> TerminfoColours(std::span<const std::uint8_t> entry) {
  if (entry.size() < kHeaderBytes) return std::nullopt;
  const int magic = Short(entry, 0);
  if (magic != kLegacyMagic && magic != kExtendedMagic) return std::nullopt;
  const int names_size = Short(entry, 2);
  const int booleans = Short(entry, 4);
  const int numbers = Short(entry, 6);
  if (names_size < 0 || booleans < 0 || numbers < 0) return std::nullopt;
  std::size_t at = kHeaderBytes + static_cast<std::size_t>(names_size + booleans);
  // Numbers start on an even byte.
  if (at % 2 != 0) ++at;
  // The entry may stop before this capability: 13 numbers cover only the indexes 0 to 12.
  if (numbers <= kMaxColoursIndex) return 0;
  const std::size_t width = magic == kExtendedMagic ? 4 : 2;
  // With 10 name bytes and 3 booleans the numbers start at 12 + 13 = 25, rounded up to 26. The
  // value is then at 26 + 2 * 13 = 52 in the legacy format and at 26 + 4 * 13 = 78 in the extended
  // one.
  const std::size_t position = at + width * kMaxColoursIndex;
  if (position + width > entry.size()) return std::nullopt;
  long value = Short(entry, position);
  if (width == 4) {
    // The top byte is made unsigned before the shift so that it does not run into the sign bit of
    // an int. FF FF FF FF becomes -1, which is returned as 0.
    value = static_cast<std::int32_t>(entry[position] | entry[position + 1] << 8 |
                                      entry[position + 2] << 16 |
                                      static_cast<std::uint32_t>(entry[position + 3]) << 24);
  }
  return value < 0 ? 0 : static_cast<int>(value);
}

std::optional<int> TerminalColours(std::string_view term) {
  // The name becomes the last part of a path, so a slash or a dot name would lead out of the
  // letter directory.
  if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == "..") {
    return std::nullopt;
  }
  std::vector<std::string> directories;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') {
    directories.emplace_back(own);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    directories.push_back(std::string(home) + "/.terminfo");
  }
  if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      // Without a colon this takes the whole rest. "a::b" gives a, the system directory, then b.
      std::string_view one = rest.substr(0, colon);
      // An empty element stands for the system's own place.
      directories.emplace_back(one.empty() ? "/usr/share/terminfo" : std::string(one));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) {
    directories.emplace_back(system);
  }
  const std::string name(term);
  for (const std::string& directory : directories) {
    for (const std::string& letter :
         {std::string(1, name[0]), Hex2(static_cast<unsigned char>(name[0]))}) {
      if (auto bytes = ReadSmallFile(directory + "/" + letter + "/" + name)) {
        // Tests whether there is a value, not whether it is zero: an entry without colours returns
        // 0 here.
        if (auto colours = TerminfoColours(*bytes)) return colours;
      }
    }
  }
  return std::nullopt;
}

}  // namespace platform
