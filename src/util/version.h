#pragma once
// The version as both programs' usage texts, version lines and the banner
// show it.

#include <string_view>

namespace util {

inline constexpr std::string_view kVersionLine = "Version 1.00 for terminals";
inline constexpr std::string_view kVersionLabel = "Version 1.00";

}  // namespace util
