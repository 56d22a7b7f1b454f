#pragma once
// The directory scan that fills FileList for the current mode with each
// file's info line (app/file_info.h).
//
// Flex-mode lists DataDir's *.FLX files, each its own info file: the info
// line is its first line after the "$" that marks it. Flash-mode lists *.HEX
// files, whose info line is the first line of NAME.INF beside them.

#include <cstdint>
#include <string_view>

#include "platform/dos_files.h"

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

}  // namespace app
