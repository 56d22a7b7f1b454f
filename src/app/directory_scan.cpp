#include "app/directory_scan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/file_info.h"
#include "app/file_list.h"
#include "platform/dos_files.h"
#include "platform/host.h"
#include "platform/process.h"
#include "ui/key_wait.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/dir_list.h"
#include "util/error_report.h"
#include "util/settings.h"

namespace app {

namespace {

constexpr int kGridRows = 14;
constexpr int kMinGridColumns = 3;
constexpr std::size_t kCapacity = kMaxListedFiles;

// Plain files, the archive bit allowed.
constexpr std::uint8_t kListedAttributes = platform::kAttrArchive | util::kAttrPlainFile;

std::string_view ListExtension(bool flex_mode) { return flex_mode ? "FLX" : "HEX"; }

std::string InfoLineOf(std::string_view bytes) {
  const auto end = std::find_if(bytes.begin(), bytes.end(), [](char c) {
    return static_cast<std::uint8_t>(c) < kFirstTextCharacter;
  });
  return std::string(bytes.begin(), end);
}

enum class InfoRead : std::uint8_t { kRead, kNoFile };

// The first bytes of an info file, after the "$" of a Flex-file: at most 70
// of them. A file that is there but cannot be read gives none; a directory
// or anything else that is not a file is no info file.
InfoRead ReadInfoBytes(const std::string& path, bool flex_mode, std::string& bytes) {
  bytes.clear();
  platform::ByteReader reader;
  const platform::FileStatus opened = reader.Open(path);
  if (!opened.Ok()) {
    const int error = opened.Error().error_number;
    const bool no_file = error == ENOENT || error == ENOTDIR || error == EISDIR || error == EINVAL;
    return no_file ? InfoRead::kNoFile : InfoRead::kRead;
  }
  std::array<std::uint8_t, kMaxInfoLength + 1> buffer{};
  const std::size_t skipped = flex_mode ? 1 : 0;
  std::size_t count = 0;
  if (!reader.Read(std::span(buffer.data(), kMaxInfoLength + skipped), count).Ok()) count = 0;
  if (count > skipped) bytes.assign(buffer.begin() + skipped, buffer.begin() + count);
  return InfoRead::kRead;
}

// The description files of the data directory by their names upper-cased,
// listed once in a scan, the first time one is not there as written: a
// name looked up without regard to case would search the whole directory
// again for each Flash-file.
class DescriptionFiles {
 public:
  explicit DescriptionFiles(std::string directory) : directory_(std::move(directory)) {}

  // The path to open for `path`, a file of the data directory: as written
  // when it is there, else the file whose name equals it without regard to
  // case (the first in byte order); nullopt when there is none.
  std::optional<std::string> PathOf(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::symlink_status(path, ignored).type() !=
        std::filesystem::file_type::not_found)
      return path;
    if (!listed_) List();
    const auto found = by_upper_name_.find(UpperCased(path.substr(directory_.size())));
    if (found == by_upper_name_.end()) return std::nullopt;
    return resolved_directory_ + found->second;
  }

 private:
  static std::string UpperCased(std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
  }
  void List() {
    listed_ = true;
    resolved_directory_ = platform::ResolveDosPath(directory_);
    platform::DosDirectorySearch search;
    for (std::uint8_t code = search.FindFirst(directory_ + "*.INF",
                                              platform::kAttrReadOnly | platform::kAttrArchive);
         code == platform::kDosOk; code = search.FindNext()) {
      by_upper_name_.emplace(UpperCased(search.Found().name), search.Found().name);
    }
  }

  std::string directory_;
  std::string resolved_directory_;
  bool listed_ = false;
  std::unordered_map<std::string, std::string> by_upper_name_;
};

// Fills the next slot from a directory entry; false when a Flex-file is too
// short to be one and is left out.
bool TakeEntry(const util::DirEntry& found, bool flex_mode, DescriptionFiles& descriptions,
               FileEntry& entry) {
  entry.Name = found.Name;
  entry.file_name = found.file_name;
  std::string bytes;
  // A Flex-file is its own info file, found by the listing as it is named.
  const std::optional<std::string> path =
      flex_mode ? std::optional<std::string>(InfoPath(entry, flex_mode))
                : descriptions.PathOf(InfoPath(entry, flex_mode));
  if (!path || ReadInfoBytes(*path, flex_mode, bytes) == InfoRead::kNoFile) {
    entry.Info = kNoInfoFile;
    return true;
  }
  if (bytes.size() >= 2) {
    entry.Info = InfoLineOf(bytes);
    return true;
  }
  entry.Info.clear();
  return !flex_mode;
}

// Said on the screen, and kept for the plain screen after the program.
void SayOnWayOut(std::string_view text) {
  ui::WriteLine(text);
  platform::WriteStandardOutput(std::string(text) + "\n");
}

void SayTooManyFiles(std::size_t found) {
  ui::WriteLine("There are " + std::to_string(found) + " files in directory " +
                util::Settings().DataDir + ".");
  ui::WriteLine("The program can only handle the first " + std::to_string(kMaxListedFiles) +
                " files.");
  ui::Write(ui::kPressAnyKey);
  ui::ReadWholeKey();
}

}  // namespace

ScanResult ScanDirectory() {
  platform::DosDirectorySearch search;
  return ScanDirectory(search);
}

ScanResult ScanDirectory(platform::DirectorySearch& search) {
  ListRows() = kGridRows;
  ListCols() = kMaxListedFiles / kGridRows;
  FileList() = FileListing{};
  const bool flex_mode = util::Settings().FlexMode;
  const std::string& directory = util::Settings().DataDir;

  ui::Write("One moment please...");
  platform::CurrentHost().Present();

  util::DirList list;
  util::ReadDir(directory + "*." + std::string(ListExtension(flex_mode)), kListedAttributes, list,
                search);
  const std::uint16_t code = util::LastErrorCode();
  if (code != 0) {
    ui::RestoreBaseScreen();
    if (code == util::kErrorOutOfMemory) {
      SayOnWayOut("To many files in directory " + directory + " ,");
      SayOnWayOut("out of memory. Program terminates.");
    } else {
      SayOnWayOut("Unexpected error! Program terminates.");
    }
    return ScanResult::kEndProgram;
  }

  const std::size_t found = util::DirEntries(list);
  util::DirSortName(list);
  // Files beyond the browser's capacity are counted only.
  std::size_t slot = 1;
  DescriptionFiles descriptions(directory);
  for (std::size_t i = 1; i <= found; ++i) {
    if (slot <= kCapacity) {
      util::DirEntry entry;
      util::GetFileInfo(list, i, entry);
      if (!TakeEntry(entry, flex_mode, descriptions, FileList().Entry(static_cast<int>(slot)))) {
        FileList().Entry(static_cast<int>(slot)) = FileEntry{};
        continue;
      }
    }
    ++slot;
  }
  ui::WriteLine("Done!");
  platform::CurrentHost().Present();
  ui::UpdateMemLow();
  util::FreeDir(list);

  std::size_t count = slot - 1;
  if (count > kCapacity) {
    SayTooManyFiles(found);
    count = kCapacity;
  }
  FileList().Count = static_cast<std::uint16_t>(count);
  const GridSize grid = FitGrid(static_cast<int>(count));
  ListCols() = grid.columns;
  ListRows() = grid.rows;
  return ScanResult::kListed;
}

GridSize FitGrid(int count) {
  // Never fewer than three columns, so that the file box keeps its width.
  int columns = count / kGridRows;
  if (count % kGridRows != 0 || columns == 0) ++columns;
  columns = std::max(columns, kMinGridColumns);
  int rows = count / columns;
  if (count % columns != 0 || rows == 0) ++rows;
  return GridSize{static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows)};
}

}  // namespace app
