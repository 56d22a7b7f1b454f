#pragma once
// Upper-case hexadecimal text of the low 4, 8 or 16 bits of a number.

#include <cstdint>
#include <string>

namespace util {

std::string HexDigit(std::uint32_t number);
std::string HexByte(std::uint32_t number);
std::string HexWord(std::uint32_t number);

}  // namespace util
