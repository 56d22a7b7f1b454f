#pragma once
// The directory scan that fills FileList for the current mode, the info box
// of one file, and the editor of a file's info line.
//
// Flex-mode lists DataDir's *.FLX files, each its own info file: the info
// line is its first line after the "$" that marks it. Flash-mode lists *.HEX
// files, whose info line is the first line of NAME.INF beside them.

#include <cstdint>
#include <string_view>

#include "platform/dos_files.h"
#include "ui/screen.h"

namespace app {

inline constexpr std::string_view kNoInfoFile =
    "There is no information for this file. (No '.INF'-file found)";

enum class ScanResult : std::uint8_t {
  kListed,      // FileList, ListRows and ListCols are filled
  kEndProgram,  // the directory could not be read: the base screen is back,
                // the reason is written, and the program is to end
};

// Lists the files of the current mode in DataDir, at most 112 in name order,
// with their info lines, and fits the grid to their number. Writes its
// progress into the current text window. With more than 112 files it says so
// and waits for one key.
ScanResult ScanDirectory();
// The same over a directory search of the caller's (tests use an in-memory
// one); info files are still read from DataDir.
ScanResult ScanDirectory(platform::DirectorySearch& search);

// The grid of names for a number of listed files.
struct GridSize {
  std::uint16_t columns = 3;
  std::uint16_t rows = 1;
};
GridSize FitGrid(int count);

// The info box on rows 4 to 6 with the file's info line. The text window,
// attribute and cursor are as they were afterwards.
void ShowFileInfo(std::string_view info, std::string_view name, ui::Shadow shadow);

// Edits the info line of FileList entry k (1..Count) on screen and in its
// file (NAME.FLX in Flex-mode, NAME.INF in Flash-mode). The new version of
// the file is written beside it and takes its place only when complete, so
// that the file is never lost; Esc on an existing info line leaves the file
// untouched.
void EditFileInfo(int k);

}  // namespace app
