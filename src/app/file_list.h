#pragma once
// The files the directory scan found for the current mode, as the file
// browser shows them: program-wide, rebuilt by every scan, and between scans
// changed only by the info line editor.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace app {

// The browser's grid holds at most 14 rows of 8 columns.
inline constexpr int kMaxListedFiles = 112;
inline constexpr std::size_t kMaxNameLength = 8;
inline constexpr std::size_t kMaxInfoLength = 70;

struct FileEntry {
  // The name as the browser shows, sorts and type-ahead matches it: its
  // short name (upper case, unique in the directory) before the extension,
  // at most 8 characters.
  std::string Name;
  // At most 70 characters of code page 437.
  std::string Info;
  // The file's own name in the data directory, as the directory gave it. It
  // is what gets opened, so that a name shown by its alias (CUSTOM~1) still
  // opens its own file.
  std::string file_name;
};

struct FileListing {
  std::uint16_t Count = 0;  // 0 .. kMaxListedFiles
  std::array<FileEntry, kMaxListedFiles> Entries{};

  // Entry k, counted from 1 as the browser counts. Precondition: 1 <= k <= 112.
  FileEntry& Entry(int k) { return Entries[static_cast<std::size_t>(k - 1)]; }
  const FileEntry& Entry(int k) const { return Entries[static_cast<std::size_t>(k - 1)]; }
};

FileListing& FileList();

// The grid of names: rows per column and columns. The scan sets them.
std::uint16_t& ListRows();
std::uint16_t& ListCols();

}  // namespace app
