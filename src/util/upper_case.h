#pragma once
// Upper case with the national letters of the Nordic code pages.

#include <cstdint>
#include <string>

namespace util {

std::uint8_t UpCaseChar(std::uint8_t character);
void UpperCaseStr(std::string& text);

}  // namespace util
