#include "app/directory_scan.h"

#include "app/file_list.h"

namespace app {

ScanResult ScanDirectory() { return ScanResult::kListed; }

GridSize FitGrid(int count) {
  GridSize grid;
  (void)count;
  return grid;
}

void ShowFileInfo(std::string_view, std::string_view, ui::Shadow) {}

void EditFileInfo(int) {}

}  // namespace app
