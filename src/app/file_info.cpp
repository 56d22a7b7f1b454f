#include "app/file_info.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/file_list.h"
#include "platform/dos_files.h"
#include "ui/colours.h"
#include "ui/input_line.h"
#include "ui/key_wait.h"
#include "util/settings.h"

namespace app {

namespace {

using namespace ui::colours;
constexpr std::uint8_t kSingleFrame = 0;
constexpr std::string_view kInfoTitle = "File info : ";
constexpr std::string_view kEditTitle = "Info";
constexpr std::string_view kTempExtension = ".$$$";

// The file's name without its extension: NAME of NAME.HEX. A name that does
// not fit 8.3 keeps all of itself here.
std::string Stem(const std::string& file_name) {
  return std::string(platform::SplitDosName(file_name).name);
}

}  // namespace

std::string InfoPath(const FileEntry& entry, bool flex_mode) {
  const std::string& directory = util::Settings().DataDir;
  if (flex_mode) return directory + entry.file_name;
  return directory + Stem(entry.file_name) + ".INF";
}

namespace {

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
