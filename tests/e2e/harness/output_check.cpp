/*
 * Splits captured terminal output, in one forward pass, into complete CSI sequences, text and
 * everything else. Both public functions run the same walk and differ only in which callback keeps
 * what it is given, so they agree on where each sequence ends. Nothing is kept between calls: a
 * sequence cut off at the end of the view counts as unfinished.
 */
#include "output_check.h"

#include <cstdio>

namespace e2e {

namespace {

std::string At(std::size_t offset, std::string_view what) {
  char text[96];
  std::snprintf(text, sizeof text, "offset %zu: ", offset);
  return text + std::string(what);
}

std::string Byte(unsigned char byte) {
  char text[16];
  std::snprintf(text, sizeof text, "%02Xh", byte);
  return text;
}

// Walks the output; calls csi(parameters and final) for each complete CSI and
// finding(text) for everything else that is not text.
template <typename OnCsi, typename OnFinding>
void Walk(std::string_view output, OnCsi csi, OnFinding finding) {
  std::size_t i = 0;
  while (i < output.size()) {
    auto byte = static_cast<unsigned char>(output[i]);
    if (byte == 0x1B) {
      if (i + 1 >= output.size() || output[i + 1] != '[') {
        finding(At(i, "ESC that starts no CSI"));
        ++i;
        continue;
      }
      std::size_t end = i + 2;
      while (end < output.size() && static_cast<unsigned char>(output[end]) >= 0x20 &&
             static_cast<unsigned char>(output[end]) <= 0x3F) {
        ++end;
      }
      if (end >= output.size() || static_cast<unsigned char>(output[end]) < 0x40 ||
          static_cast<unsigned char>(output[end]) > 0x7E) {
        finding(At(i, "unfinished CSI"));
        // Resumes at the byte that broke the sequence, not after it, so that an ESC or a control
        // code there is judged on its own.
        i = end;
        continue;
      }
      // The length drops ESC and the bracket but keeps the final byte: for ESC [ 2 J at i = 0, end
      // is 3 and substr(2, 2) gives "2J".
      csi(output.substr(i + 2, end - i - 1));
      i = end + 1;
      continue;
    }
    if (byte == 0x07) {
      finding(At(i, "BEL"));
      ++i;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      finding(At(i, "control code " + Byte(byte)));
      ++i;
      continue;
    }
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // The lead byte's top bits give the length: C3h >> 5 is 6, so two bytes. The C2h bound below
    // rejects C0h and C1h, which could only start overlong forms.
    int length = (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    bool valid = length > 0 && byte >= 0xC2 && i + length <= output.size();
    for (int k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(output[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      finding(At(i, (byte >= 0x80 && byte <= 0x9F ? "C1 code " : "broken UTF-8 at ") + Byte(byte)));
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(length);
  }
}

}  // namespace

std::vector<std::string> StrayControls(std::string_view output) {
  std::vector<std::string> findings;
  Walk(
      output, [](std::string_view) {},
      [&](std::string finding) { findings.push_back(std::move(finding)); });
  return findings;
}

std::vector<std::string> CsiSequences(std::string_view output) {
  std::vector<std::string> sequences;
  Walk(
      output, [&](std::string_view csi) { sequences.emplace_back(csi); },
      [](const std::string&) {});
  return sequences;
}

}  // namespace e2e
