#include "app/directory_scan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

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

// Fills the next slot from a directory entry; false when a Flex-file is too
// short to be one and is left out.
bool TakeEntry(const util::DirEntry& found, bool flex_mode, FileEntry& entry) {
  entry.Name = found.Name;
  entry.file_name = found.file_name;
  std::string bytes;
  if (ReadInfoBytes(InfoPath(entry, flex_mode), flex_mode, bytes) == InfoRead::kNoFile) {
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
  for (std::size_t i = 1; i <= found; ++i) {
    if (slot <= kCapacity) {
      util::DirEntry entry;
      util::GetFileInfo(list, i, entry);
      if (!TakeEntry(entry, flex_mode, FileList().Entry(static_cast<int>(slot)))) {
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
