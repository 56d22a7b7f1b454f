/*
 * Keeps the listing and its grid size in function-local statics; the starting 14 by 8 grid matches
 * kMaxListedFiles.
 */
#include "app/file_list.h"

namespace app {

FileListing& FileList() {
  static FileListing list;
  return list;
}

std::uint16_t& ListRows() {
  static std::uint16_t rows = 14;
  return rows;
}

std::uint16_t& ListCols() {
  static std::uint16_t columns = 8;
  return columns;
}

}  // namespace app
