#include "app/directory_scan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/file_list.h"
#include "platform/dos_files.h"
#include "platform/host.h"
#include "platform/process.h"
#include "ui/colours.h"
#include "ui/input_line.h"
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

using namespace ui::colours;
constexpr std::uint8_t kSingleFrame = 0;
constexpr std::string_view kInfoTitle = "File info : ";
constexpr std::string_view kEditTitle = "Info";

// Plain files, the archive bit allowed.
constexpr std::uint8_t kListedAttributes = platform::kAttrArchive | util::kAttrPlainFile;

// A Flex-file's info line follows the "$" that marks it.
constexpr char kInfoMark = '$';
// The info line ends at the first control character, normally its CR.
constexpr std::uint8_t kFirstTextCharacter = 0x20;
constexpr std::string_view kTempExtension = ".$$$";

std::string_view ListExtension(bool flex_mode) { return flex_mode ? "FLX" : "HEX"; }

// The file's name without its extension: NAME of NAME.HEX. A name that does
// not fit 8.3 keeps all of itself here.
std::string Stem(const std::string& file_name) {
  return std::string(platform::SplitDosName(file_name).name);
}

// The file that holds an entry's info line, in DataDir.
std::string InfoPath(const FileEntry& entry, bool flex_mode) {
  const std::string& directory = util::Settings().DataDir;
  if (flex_mode) return directory + entry.file_name;
  return directory + Stem(entry.file_name) + ".INF";
}

std::string InfoLineOf(std::string_view bytes) {
  const auto end = std::find_if(bytes.begin(), bytes.end(), [](char c) {
    return static_cast<std::uint8_t>(c) < kFirstTextCharacter;
  });
  return std::string(bytes.begin(), end);
}

enum class InfoRead : std::uint8_t { kRead, kNoFile };

// The first bytes of an info file, after the "$" of a Flex-file: at most 70
// of them. A file that is there but cannot be read gives none.
InfoRead ReadInfoBytes(const std::string& path, bool flex_mode, std::string& bytes) {
  bytes.clear();
  platform::ByteReader reader;
  const platform::FileStatus opened = reader.Open(path);
  if (!opened.Ok()) {
    const int error = opened.Error().error_number;
    return error == ENOENT || error == ENOTDIR ? InfoRead::kNoFile : InfoRead::kRead;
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

void SayTooManyFiles(int found) {
  ui::WriteLine("There are " + std::to_string(found) + " files in directory " +
                util::Settings().DataDir + ".");
  ui::WriteLine("The program can only handle the first " + std::to_string(kMaxListedFiles) +
                " files.");
  ui::Write(ui::kPressAnyKey);
  ui::ReadWholeKey();
}

// --- The info line editor --------------------------------------------------

// The whole file, or nothing when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  platform::ByteReader reader;
  if (!reader.Open(path).Ok()) return false;
  std::array<std::uint8_t, 65536> buffer{};
  for (;;) {
    std::size_t count = 0;
    if (!reader.Read(buffer, count).Ok()) return false;
    content.append(buffer.begin(), buffer.begin() + count);
    if (count < buffer.size()) return true;
  }
}

// A file's first line as the editor splits it.
struct InfoLineParts {
  bool info_new = true;     // no info line yet: one goes in front of all
  std::string old_text;     // the characters from 20h upward
  std::string terminator;   // the control character that ended them, if any
  std::string rest;         // everything after, kept byte for byte
};

InfoLineParts SplitInfoLine(const std::string& content, bool found, bool flex_mode) {
  InfoLineParts parts;
  parts.info_new = !found || content.empty();
  std::size_t at = 0;
  if (flex_mode) {
    if (!content.empty() && content[0] == kInfoMark) {
      at = 1;
    } else {
      parts.info_new = true;
    }
  }
  if (!parts.info_new) {
    const std::size_t end = std::find_if(content.begin() + static_cast<std::ptrdiff_t>(at),
                                         content.end(),
                                         [](char c) {
                                           return static_cast<std::uint8_t>(c) < kFirstTextCharacter;
                                         }) -
                            content.begin();
    parts.old_text = content.substr(at, end - at);
    at = end;
    if (at < content.size()) parts.terminator = content.substr(at++, 1);
  }
  parts.rest = content.substr(at);
  return parts;
}

// Puts content in place of the file at path in one step: written beside it
// first, then renamed over it, so that at every moment one whole version of
// the file exists. Nothing is reported; on a failure the old file stays.
void ReplaceFile(const std::string& path, const std::string& content) {
  const std::string target = platform::ResolveDosPath(path);
  const std::filesystem::path target_path(target);
  const std::string temp =
      (target_path.parent_path() / (Stem(target_path.filename().string()) + std::string(kTempExtension)))
          .string();
  platform::TextWriter writer;
  bool written = writer.Create(temp).Ok() && writer.Write(content).Ok();
  written = writer.Close().Ok() && written;
  std::error_code error;
  if (written) {
    const std::filesystem::file_status old_status = std::filesystem::status(target_path, error);
    if (!error && std::filesystem::exists(old_status)) {
      std::filesystem::permissions(temp, old_status.permissions(), error);
    }
    std::filesystem::rename(temp, target_path, error);
    if (!error) return;
  }
  (void)platform::EraseFile(temp);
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

  const std::uint16_t found = util::DirEntries(list);
  util::DirSortName(list);
  int slot = 1;
  for (std::uint16_t i = 1; i <= found; ++i) {
    if (slot <= kMaxListedFiles) {
      util::DirEntry entry;
      util::GetFileInfo(list, i, entry);
      if (!TakeEntry(entry, flex_mode, FileList().Entry(slot))) {
        FileList().Entry(slot) = FileEntry{};
        continue;
      }
    }
    ++slot;
  }
  ui::WriteLine("Done!");
  platform::CurrentHost().Present();
  ui::UpdateMemLow();
  util::FreeDir(list);

  int count = slot - 1;
  if (count > kMaxListedFiles) {
    SayTooManyFiles(found);
    count = kMaxListedFiles;
  }
  FileList().Count = static_cast<std::uint16_t>(count);
  const GridSize grid = FitGrid(count);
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

void ShowFileInfo(std::string_view info, std::string_view name, ui::Shadow shadow) {
  const ui::SavedTextState saved;
  ui::DrawBox(4, 4, 76, 6, kLightBlue, kLightGrey, kBlue, std::string(kInfoTitle) + std::string(name),
              kSingleFrame, shadow);
  ui::WriteAt(1, 1, kWhite, kBlue, info);
}

void EditFileInfo(int k) {
  FileEntry& entry = FileList().Entry(k);
  const bool flex_mode = util::Settings().FlexMode;
  const std::string path = InfoPath(entry, flex_mode);

  const ui::ScreenLevel level;
  ui::SetForeground(kWhite);
  ui::DrawBox(4, 4, 76, 6, kLightBlue, kLightGrey, kBlue, kEditTitle, kSingleFrame,
              ui::Shadow::kDrop);

  std::string content;
  const bool found = ReadWholeFile(path, content);
  InfoLineParts parts = SplitInfoLine(content, found, flex_mode);

  // The field holds 70 characters; a longer first line is offered cut.
  const std::string offered = parts.old_text.substr(0, kMaxInfoLength);
  std::string text = offered;
  const int code = ui::InputLine(static_cast<int>(kMaxInfoLength), kBlack, text, ui::Interactive::kYes,
                                 ui::UpperCase::kNo, ui::CommaToPoint::kNo, ui::StandardIdle);
  if (code != ui::kInputAccepted) text = offered;
  entry.Info = text.substr(0, kMaxInfoLength);

  // An unchanged line stays as it is, however long it is.
  if (parts.info_new || text != offered) {
    std::string first_line = flex_mode ? std::string(1, kInfoMark) + text : text;
    if (parts.info_new) first_line += "\r\n";
    ReplaceFile(path, first_line + parts.terminator + parts.rest);
  }
}

}  // namespace app
