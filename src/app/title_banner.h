#pragma once
// The program's title: the version texts and the three banner lines.

#include <string>
#include <string_view>

namespace app {

// The version as the usage text and the banner show it.
inline constexpr std::string_view kVersionLine = "Version 1.00 for terminals";
inline constexpr std::string_view kVersionLabel = "Version 1.00";

// The three banner lines: 58, 58 and 57 characters of code page 437.
struct BannerLines {
  std::string line1, line2, line3;
};
BannerLines TitleBanner();
// Blue screen, banner on rows 1 to 3.
void DrawTitleBanner();

}  // namespace app
