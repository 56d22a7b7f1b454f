#include "app/file_info.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/file_list.h"
#include "platform/dos_files.h"
#include "platform/video.h"
#include "ui/colours.h"
#include "ui/input_line.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "util/settings.h"

namespace app {

namespace {

using namespace ui::colours;
constexpr std::string_view kInfoTitle = "File info : ";
constexpr std::string_view kEditTitle = "Info";
constexpr std::string_view kTempExtension = ".$$$";
// The field of the info line: row 5 from column 5, 71 columns, one string.
constexpr int kFieldLeft = 5;
constexpr int kFieldRow = 5;
constexpr std::size_t kFieldWidth = kMaxInfoLength + 1;
constexpr std::size_t kMaxFieldLength = 255;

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

// The whole file, or why it cannot be read.
platform::FileStatus ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  platform::ByteReader reader;
  if (auto opened = reader.Open(path); !opened.Ok()) return opened;
  std::array<std::uint8_t, 65536> buffer{};
  for (;;) {
    std::size_t count = 0;
    if (auto read = reader.Read(buffer, count); !read.Ok()) return read;
    content.append(buffer.begin(), buffer.begin() + count);
    if (count < buffer.size()) return {};
  }
}

// A file's first line as the editor splits it.
struct InfoLineParts {
  bool info_new = true;    // no info line yet: one goes in front of all
  std::string old_text;    // the characters from 20h upward
  std::string terminator;  // the control character that ended them, if any
  std::string rest;        // everything after, kept byte for byte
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
    const std::size_t end =
        std::find_if(content.begin() + static_cast<std::ptrdiff_t>(at), content.end(),
                     [](char c) { return static_cast<std::uint8_t>(c) < kFirstTextCharacter; }) -
        content.begin();
    parts.old_text = content.substr(at, end - at);
    at = end;
    if (at < content.size()) parts.terminator = content.substr(at++, 1);
  }
  parts.rest = content.substr(at);
  return parts;
}

// The rows below the field that a line longer than the field clears (the
// field takes one row for every 71 characters it may hold), kept as they
// were: the box's frame and the screen under it.
class RowsBelowField {
 public:
  RowsBelowField(int left, int right, int first_row, int last_row)
      : left_(left), right_(right), first_row_(first_row), last_row_(last_row) {
    for (int row = first_row_; row <= last_row_; ++row) {
      for (int column = left_; column <= right_; ++column) {
        cells_.emplace_back(platform::Video().CharAt(column, row),
                            platform::Video().AttrAt(column, row));
      }
    }
  }
  // Puts them back, once: the field clears them only when it opens.
  void Restore() {
    if (restored_) return;
    restored_ = true;
    std::size_t i = 0;
    for (int row = first_row_; row <= last_row_; ++row) {
      for (int column = left_; column <= right_; ++column, ++i) {
        platform::Video().Put(column, row, cells_[i].first, cells_[i].second);
      }
    }
  }

 private:
  int left_, right_, first_row_, last_row_;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> cells_;
  bool restored_ = false;
};

// Said in a box of its own under the info box, with the system's reason.
void SayNotChanged(const std::string& path, const platform::SystemError& error) {
  const std::string name = path.substr(path.rfind('/') + 1);
  ui::DrawBox(4, 8, 76, 12, ui::kWorkBox, kEditTitle);
  ui::SetForeground(ui::kWorkTextColour);
  ui::WriteLine("The info line of " + name + " could not be changed:");
  ui::WriteLine(std::strerror(error.error_number));
  ui::PressAnyKey(ui::StandardIdle);
}

}  // namespace

void ShowFileInfo(std::string_view info, std::string_view name, ui::Shadow shadow) {
  const ui::SavedTextState saved;
  ui::DrawBox(4, 4, 76, 6, ui::kNoteBox.WithShadow(shadow),
              std::string(kInfoTitle) + std::string(name));
  ui::WriteAt(1, 1, kWhite, kBlue, info);
}

void EditFileInfo(int k) {
  FileEntry& entry = FileList().Entry(k);
  const bool flex_mode = util::Settings().FlexMode;
  const std::string path = InfoPath(entry, flex_mode);

  const ui::ScreenLevel level;
  ui::SetForeground(kWhite);
  ui::DrawBox(4, 4, 76, 6, ui::kNoteBox, kEditTitle);

  std::string content;
  const platform::FileStatus read = ReadWholeFile(path, content);
  // A file that is there but cannot be read is never written over.
  if (!read.Ok() && read.Error().error_number != ENOENT) {
    SayNotChanged(path, read.Error());
    return;
  }
  InfoLineParts parts = SplitInfoLine(content, read.Ok(), flex_mode);

  // The whole first line is edited, as far as a field holds; what lies
  // beyond that stays behind the edited text.
  const std::size_t field_length =
      std::clamp(parts.old_text.size(), kMaxInfoLength, kMaxFieldLength);
  const std::string offered = parts.old_text.substr(0, field_length);
  const std::string beyond_field = parts.old_text.substr(offered.size());
  std::string text = offered;
  const int field_rows = static_cast<int>((field_length + kFieldWidth - 1) / kFieldWidth);
  RowsBelowField below(kFieldLeft, kFieldLeft + kFieldWidth - 1, kFieldRow + 1,
                       kFieldRow + field_rows - 1);
  const ui::IdleProcedure idle = [&below] {
    below.Restore();
    ui::StandardIdle();
  };
  const int code =
      ui::InputLine(static_cast<int>(field_length), kBlack, text, ui::Interactive::kYes,
                    ui::UpperCase::kNo, ui::CommaToPoint::kNo, idle);
  below.Restore();
  // Esc leaves the file as it was, one without an info line too.
  if (code != ui::kInputAccepted) return;
  text += beyond_field;

  // An unchanged line stays as it is, however long it is.
  if (parts.info_new || text != parts.old_text) {
    std::string first_line = flex_mode ? std::string(1, kInfoMark) + text : text;
    if (parts.info_new) first_line += "\r\n";
    const platform::FileStatus written =
        platform::ReplaceFile(path, first_line + parts.terminator + parts.rest, kTempExtension);
    if (!written.Ok()) {
      SayNotChanged(path, written.Error());
      return;
    }
  }
  entry.Info = text.substr(0, kMaxInfoLength);
}

}  // namespace app
