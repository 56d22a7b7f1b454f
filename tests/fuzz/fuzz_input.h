#pragma once
// What every fuzz target shares: the input taken apart into the values a
// check needs, and the failure of a check. A failed check prints what broke
// and aborts, so that libFuzzer keeps the input (and the replay of the corpus
// fails with the same text).

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fuzz {

[[noreturn]] inline void Fail(std::string_view property, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(property.size()),
               property.data());
  if (!detail.empty())
    std::fprintf(stderr, "%.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void Check(bool holds, std::string_view property) {
  if (!holds) Fail(property);
}
// The detail is worked out only when the check fails.
template <typename Detail>
requires std::is_invocable_r_v<std::string, Detail>
void Check(bool holds, std::string_view property, const Detail& detail) {
  if (!holds) Fail(property, detail());
}

// The input read from the front; once it is used up every value is 0 or empty.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

  bool Empty() const { return bytes_.empty(); }
  std::size_t Left() const { return bytes_.size(); }

  std::uint8_t Byte() {
    if (bytes_.empty()) return 0;
    const std::uint8_t byte = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return byte;
  }
  bool Bit() { return (Byte() & 1) != 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }

  std::span<const std::uint8_t> Bytes(std::size_t count) {
    count = std::min(count, bytes_.size());
    const auto taken = bytes_.first(count);
    bytes_ = bytes_.subspan(count);
    return taken;
  }
  // A piece of text: a length byte (at most max_length), then that many bytes.
  std::string Text(std::size_t max_length) {
    const auto taken = Bytes(std::min<std::size_t>(Byte(), max_length));
    return {taken.begin(), taken.end()};
  }
  // Text up to the next byte `end` (not included) or the end of the input.
  std::string TextUntil(std::uint8_t end) {
    const auto stop = std::find(bytes_.begin(), bytes_.end(), end);
    std::string text(bytes_.begin(), stop);
    bytes_ = bytes_.subspan(std::min(text.size() + 1, bytes_.size()));
    return text;
  }
  std::span<const std::uint8_t> Rest() { return Bytes(bytes_.size()); }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Bytes as hexadecimal pairs, for the detail of a failure.
inline std::string Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
    text += ' ';
  }
  return text;
}
inline std::string Hex(std::string_view text) {
  return Hex(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                           text.size()));
}

// A path in a directory of this process's own, made on first use and removed
// when the process ends.
inline std::string ScratchPath(std::string_view name) {
  static const std::string directory = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexo_fuzz.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("a scratch directory is made", pattern);
    static const std::string made = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(made, ignored);
    });
    return pattern;
  }();
  return directory + "/" + std::string(name);
}

inline void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  Check(out.good(), "a scratch file is written", [&] { return path; });
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
