/*
 * Builds each width from two halves, high half first: 0x1A2F gives "1A2F", and the digit mask
 * drops higher bits.
 */
#include "util/hex_text.h"

namespace util {

std::string HexDigit(std::uint32_t number) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string(1, kDigits[number & 0x0F]);
}

std::string HexByte(std::uint32_t number) { return HexDigit(number >> 4) + HexDigit(number); }

std::string HexWord(std::uint32_t number) { return HexByte(number >> 8) + HexByte(number); }

}  // namespace util
