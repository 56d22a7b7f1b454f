#pragma once
// The in-memory screen read back as text, and marked all over so that a test
// sees which cells a drawing touched.

#include <cstdint>
#include <string>

#include "platform/video.h"

namespace test_support {

// The characters of screen row `row` from column `from` to column `to`.
inline std::string ScreenChars(const platform::VideoState& video, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text.push_back(static_cast<char>(video.CharAt(column, row)));
  }
  return text;
}
inline std::string ScreenChars(int row, int from = 1, int to = platform::kScreenColumns) {
  return ScreenChars(platform::Video(), row, from, to);
}

// The text without its trailing blanks.
inline std::string Trimmed(const std::string& text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A whole row of the screen, its trailing blanks left off.
inline std::string ScreenRow(int row) { return Trimmed(ScreenChars(row)); }

// Every cell of the screen holds this character in this attribute.
inline void FillScreen(std::uint8_t character, std::uint8_t attribute) {
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      platform::Video().Put(column, row, character, attribute);
    }
  }
}

}  // namespace test_support
