/*
 * Writes the command's output: results to standard output, everything else to standard error, each
 * flushed at once through Put.
 */
#include "cli/output.h"

#include <cstdio>

namespace cli {

namespace {

void Put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void Say(std::string_view line) { Put(stdout, std::string(line) + "\n"); }

void Complain(std::string_view text) {
  const std::string plain = PlainLines(text);
  std::string lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = plain.find('\n', start);
    // On the last line end is npos, and the count is still large enough for substr to take the
    // rest. \"a\\nb\" gives two prefixed lines, an empty text one.
    lines += "vexo: " + plain.substr(start, end - start) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  Put(stderr, lines);
}

void Prompt(std::string_view text) { Put(stderr, text); }

std::string PlainLines(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

}  // namespace cli
