#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// An argument holding ESC ] 0; ... BEL would set the terminal's title if it
// reached the terminal as it was typed.
TEST(StandardOutput, ControlsAndCodePageBytesShowAsTheirGlyphs) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"Incorrect parameter:X\n", "Incorrect parameter:X\n"},
      {"Incorrect parameter:\x1b]0;owned\x07\n", "Incorrect parameter:\u2190]0;owned\u2022\n"},
      {"tab\tand CR LF\r\n", "tab\tand CR LF\r\n"},
      {"\x84 \x8E \x7F \x01", "\u00E4 \u00C4 \u2302 \u263A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VisibleText(c.text), c.shown);
    testing::internal::CaptureStdout();
    WriteStandardOutput(c.text);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown);
  }
}

}  // namespace
}  // namespace platform
