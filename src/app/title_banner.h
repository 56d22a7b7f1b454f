#pragma once
// The program's title: the version texts and the three banner lines.

#include <string>
#include <string_view>

#include "util/version.h"

namespace app {

using util::kVersionLabel;
using util::kVersionLine;

// The three banner lines: 58, 58 and 57 characters of code page 437.
struct BannerLines {
  std::string line1, line2, line3;
};
BannerLines TitleBanner();
// Blue screen, banner on rows 1 to 3.
void DrawTitleBanner();

}  // namespace app
