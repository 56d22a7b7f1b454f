/*
 * Holds one string for the whole program, created on first use inside Text().
 */
#include "link/error_text.h"

namespace boxlink {

namespace {

std::string& Text() {
  static std::string text;
  return text;
}

}  // namespace

// The reference is live: a later SetErrorText changes what it shows, so copy the text to keep it.
const std::string& ErrorText() { return Text(); }

void SetErrorText(std::string_view text) { Text().assign(text.substr(0, kMaxErrorText)); }

}  // namespace boxlink
