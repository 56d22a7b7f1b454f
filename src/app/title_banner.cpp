/*
 * Builds the banner from three blank lines of fixed width by overwriting parts of them in place,
 * then hands them to ui::DrawBanner on a cleared blue screen. Pieces on the same line must not
 * overlap, since a later one replaces what stands there.
 */
#include "app/title_banner.h"

#include <cstddef>

#include "platform/video.h"
#include "ui/colours.h"
#include "ui/screen.h"

namespace app {

namespace {

constexpr std::size_t kBannerWidth = 58;
constexpr std::size_t kLastBannerWidth = 57;
// The product name drawn in double-line pieces, text columns 15 to 37.
constexpr std::size_t kNameColumn = 15;
constexpr std::string_view kName[3] = {
    "\xBA   \xBA \xC9\xCD\xCD\xCD\xCD \xC8\xBB \xC9\xBC \xC9\xCD\xCD\xCD\xBB",
    "\xC8\xBB \xC9\xBC \xCC\xCD\xCD\xCD    \xCE   \xBA   \xBA",
    " \xC8\xCD\xBC  \xC8\xCD\xCD\xCD\xCD \xC9\xBC \xC8\xBB \xC8\xCD\xCD\xCD\xBC",
};
constexpr std::size_t kMakerColumn = 5;
constexpr std::size_t kRoleColumn = 40;

// Columns count from 1. As many characters are replaced as the text has, so the line keeps its
// width as long as the text ends within it.
void Place(std::string& line, std::size_t column, std::string_view text) {
  line.replace(column - 1, text.size(), text);
}

}  // namespace

BannerLines TitleBanner() {
  BannerLines banner{std::string(kBannerWidth, ' '), std::string(kBannerWidth, ' '),
                     std::string(kLastBannerWidth, ' ')};
  Place(banner.line1, kNameColumn, kName[0]);
  Place(banner.line2, kNameColumn, kName[1]);
  Place(banner.line3, kNameColumn, kName[2]);
  Place(banner.line2, kMakerColumn, "Korvanta");
  Place(banner.line2, kRoleColumn, "Controller");
  // Leaves two blanks at the right: 57 - 2 - 12 + 1 = 44, so the 12 characters fill columns 44 to
  // 55.
  Place(banner.line3, kLastBannerWidth - 2 - kVersionLabel.size() + 1, kVersionLabel);
  return banner;
}

void DrawTitleBanner() {
  ui::SetWindow(1, 1, platform::kScreenColumns, platform::kScreenRows);
  ui::SetBackground(ui::colours::kBlue);
  ui::ClearScreen();
  BannerLines banner = TitleBanner();
  ui::DrawBanner(banner.line1, banner.line2, banner.line3);
}

}  // namespace app
