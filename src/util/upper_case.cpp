/*
 * Upper-cases bytes through a 256-entry table built at compile time, so each character costs one
 * lookup and a string keeps its length.
 */
#include "util/upper_case.h"

#include <array>

namespace util {

namespace {

// Code page 437 and 865 share these letter pairs; 9Bh/9Dh are ø/Ø in 865 only.
constexpr std::array<std::uint8_t, 256> MakeUpperCaseTable() {
  std::array<std::uint8_t, 256> table{};
  // Starting from identity leaves bytes without a pair, such as digits and capitals, unchanged.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 'A');
  // Each pair is lower case, then upper: byte 0x81 becomes 0x9A.
  constexpr std::uint8_t kNational[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                           {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
                                           {0x94, 0x99}, {0x9B, 0x9D}, {0xA4, 0xA5}};
  for (const auto& pair : kNational) table[pair[0]] = pair[1];
  return table;
}

constexpr std::array<std::uint8_t, 256> kUpperCase = MakeUpperCaseTable();

}  // namespace

std::uint8_t UpCaseChar(std::uint8_t character) { return kUpperCase[character]; }

void UpperCaseStr(std::string& text) {
  for (char& c : text) c = static_cast<char>(UpCaseChar(static_cast<std::uint8_t>(c)));
}

}  // namespace util
