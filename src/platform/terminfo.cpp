#include "platform/terminfo.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <vector>

#ifdef _WIN32
#include "platform/posix_files_windows.h"
#endif

namespace platform {

namespace {

constexpr int kLegacyMagic = 0432;
constexpr int kExtendedMagic = 01036;  // 32-bit numbers
constexpr std::size_t kHeaderBytes = 12;
// back_color_erase (bce) is number 28 of the standard booleans.
constexpr int kBackColourEraseIndex = 28;
// max_colors is number 13 of the standard numeric capabilities.
constexpr int kMaxColoursIndex = 13;
constexpr std::size_t kMaxEntryBytes = 1 << 16;
// Numbers of the standard string capabilities.
constexpr int kEnterAltCharsetIndex = 25;    // smacs
constexpr int kExitAltCharsetIndex = 38;     // rmacs
constexpr int kAltCharsetPairsIndex = 146;   // acsc
constexpr int kEnableAltCharsetIndex = 155;  // enacs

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

// The header of a compiled entry and where its sections start.
struct EntryLayout {
  std::size_t number_width = 2;
  int booleans = 0;
  std::size_t booleans_at = 0;
  int numbers = 0;
  int strings = 0;
  std::size_t numbers_at = 0;
  std::size_t string_offsets_at = 0;
  std::size_t string_table_at = 0;
  std::size_t string_table_size = 0;
};

std::optional<EntryLayout> ReadLayout(std::span<const std::uint8_t> entry) {
  if (entry.size() < kHeaderBytes) return std::nullopt;
  const int magic = Short(entry, 0);
  if (magic != kLegacyMagic && magic != kExtendedMagic) return std::nullopt;
  const int names_size = Short(entry, 2);
  const int booleans = Short(entry, 4);
  const int numbers = Short(entry, 6);
  const int strings = Short(entry, 8);
  const int table_size = Short(entry, 10);
  if (names_size < 0 || booleans < 0 || numbers < 0 || strings < 0 || table_size < 0) {
    return std::nullopt;
  }
  EntryLayout layout;
  layout.number_width = magic == kExtendedMagic ? 4 : 2;
  layout.numbers = numbers;
  layout.strings = strings;
  layout.booleans = booleans;
  layout.booleans_at = kHeaderBytes + static_cast<std::size_t>(names_size);
  layout.numbers_at = kHeaderBytes + static_cast<std::size_t>(names_size + booleans);
  // Numbers start on an even byte.
  if (layout.numbers_at % 2 != 0) ++layout.numbers_at;
  layout.string_offsets_at =
      layout.numbers_at + static_cast<std::size_t>(numbers) * layout.number_width;
  layout.string_table_at = layout.string_offsets_at + 2 * static_cast<std::size_t>(strings);
  layout.string_table_size = static_cast<std::size_t>(table_size);
  return layout;
}

std::string Hex2(unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // The high digit comes first: 'x' is 0x78 and gives "78".
  return {kDigits[c >> 4], kDigits[c & 0x0F]};
}

}  // namespace

std::optional<int> TerminfoColours(std::span<const std::uint8_t> entry) {
  const std::optional<EntryLayout> layout = ReadLayout(entry);
  if (!layout) return std::nullopt;
  if (layout->numbers <= kMaxColoursIndex) return 0;
  const std::size_t width = layout->number_width;
  const std::size_t position = layout->numbers_at + width * kMaxColoursIndex;
  if (position + width > entry.size()) return std::nullopt;
  long value = Short(entry, position);
  if (width == 4) {
    value = static_cast<std::int32_t>(entry[position] | entry[position + 1] << 8 |
                                      entry[position + 2] << 16 |
                                      static_cast<std::uint32_t>(entry[position + 3]) << 24);
  }
  return value < 0 ? 0 : static_cast<int>(value);
}

std::optional<bool> TerminfoErasesWithColours(std::span<const std::uint8_t> entry) {
  const std::optional<EntryLayout> layout = ReadLayout(entry);
  if (!layout) return std::nullopt;
  if (layout->booleans <= kBackColourEraseIndex) return false;
  const std::size_t position = layout->booleans_at + kBackColourEraseIndex;
  if (position >= entry.size()) return std::nullopt;
  return entry[position] == 1;
}

namespace {

// The directories the terminfo library looks in, in its order.
std::vector<std::string> TerminfoDirectories() {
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
  return directories;
}

// What `read` makes of the first entry of the type that it can read.
template <typename Read>
auto FindInEntry(std::string_view term, Read read)
    -> decltype(read(std::span<const std::uint8_t>())) {
  if (term.empty() || term.find('/') != std::string_view::npos || term == "." || term == "..") {
    return std::nullopt;
  }
  const std::string name(term);
  for (const std::string& directory : TerminfoDirectories()) {
    for (const std::string& letter :
         {std::string(1, name[0]), Hex2(static_cast<unsigned char>(name[0]))}) {
      if (auto bytes = ReadSmallFile(directory + "/" + letter + "/" + name)) {
        if (auto found = read(std::span<const std::uint8_t>(*bytes))) return found;
      }
    }
  }
  return std::nullopt;
}

// String capability `index` of an entry, without padding; empty when absent.
std::string StringCapability(std::span<const std::uint8_t> entry, std::size_t offsets_at, int count,
                             std::size_t table_at, std::size_t table_size, int index) {
  if (index >= count) return {};
  const int offset = Short(entry, offsets_at + 2 * static_cast<std::size_t>(index));
  if (offset < 0 || static_cast<std::size_t>(offset) >= table_size) return {};
  std::string value;
  for (std::size_t at = table_at + static_cast<std::size_t>(offset);
       at < table_at + table_size && entry[at] != 0; ++at) {
    value.push_back(static_cast<char>(entry[at]));
  }
  // $<5> and $<2*/> are delays for terminals of old; nothing waits here.
  for (std::size_t start = value.find("$<"); start != std::string::npos;
       start = value.find("$<", start)) {
    const std::size_t end = value.find('>', start);
    if (end == std::string::npos) break;
    value.erase(start, end - start + 1);
  }
  return value;
}

}  // namespace

std::optional<int> TerminalColours(std::string_view term) {
  return FindInEntry(term,
                     [](std::span<const std::uint8_t> entry) { return TerminfoColours(entry); });
}

std::optional<LineDrawing> TerminfoLineDrawing(std::span<const std::uint8_t> entry) {
  const std::optional<EntryLayout> layout = ReadLayout(entry);
  if (!layout || layout->string_table_at + layout->string_table_size > entry.size()) {
    return std::nullopt;
  }
  auto capability = [&](int index) {
    return StringCapability(entry, layout->string_offsets_at, layout->strings,
                            layout->string_table_at, layout->string_table_size, index);
  };
  return LineDrawing{capability(kAltCharsetPairsIndex), capability(kEnterAltCharsetIndex),
                     capability(kExitAltCharsetIndex), capability(kEnableAltCharsetIndex)};
}

bool TerminalErasesWithColours(std::string_view term) {
  return FindInEntry(
             term,
             [](std::span<const std::uint8_t> entry) { return TerminfoErasesWithColours(entry); })
      .value_or(false);
}

std::optional<LineDrawing> TerminalLineDrawing(std::string_view term) {
  return FindInEntry(
      term, [](std::span<const std::uint8_t> entry) { return TerminfoLineDrawing(entry); });
}

}  // namespace platform
