#pragma once
// The info line of a listed file: the file that holds it, the info box that
// shows it and the editor that changes it.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/screen.h"

namespace app {

struct FileEntry;

// A Flex-file's info line follows the "$" that marks it.
inline constexpr char kInfoMark = '$';
// The info line ends at the first control character, normally its CR.
inline constexpr std::uint8_t kFirstTextCharacter = 0x20;

// The file that holds an entry's info line, in DataDir: the Flex-file itself,
// or NAME.INF beside the Flash-file NAME.HEX.
std::string InfoPath(const FileEntry& entry, bool flex_mode);

// The info box on rows 4 to 6 with the file's info line. The text window,
// attribute and cursor are as they were afterwards.
void ShowFileInfo(std::string_view info, std::string_view name, ui::Shadow shadow);

// Edits the info line of FileList entry k (1..Count) on screen and in its
// file (NAME.FLX in Flex-mode, NAME.INF in Flash-mode). The whole first line
// is edited (up to 255 characters; a longer one keeps the rest). The new
// version of the file is written beside it and takes its place only when
// complete, so that the file is never lost; a symbolic link is followed and
// stays. Esc on an existing info line leaves the file untouched. A file that
// cannot be read or written (a directory shared read-only) is said so in a
// box of its own, and neither it nor the entry changes.
void EditFileInfo(int k);

}  // namespace app
