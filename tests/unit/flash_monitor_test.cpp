// The matchers of the box's two notices, fed one character at a time as the
// idle procedure offers them.

#include "flash/flash_monitor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace flash {
namespace {

// Indices count from 0, so a 25-character notice at the very start of the stream is completed at
// index 24.
struct Matches {
  std::vector<std::size_t> flashing;  // index of the character that completed it
  std::vector<std::size_t> request;
  friend bool operator==(const Matches&, const Matches&) = default;
};

// Two finds give "{ 24 49 }" and none gives "{ }", so a failed EXPECT_EQ prints positions that can
// be compared by eye.
std::string Describe(const std::vector<std::size_t>& at) {
  std::string text = "{";
  for (std::size_t index : at) text += " " + std::to_string(index);
  return text + " }";
}

// Both matchers on one stream, as FlashNotices runs them.
Matches Feed(const std::string& stream) {
  NoticeMatcher flashing(kFlashingNotice);
  NoticeMatcher request(kFlashRequestNotice);
  Matches matches;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    // The cast gives a value of 0 to 255 even where char is signed.
    const auto character = static_cast<std::uint8_t>(stream[i]);
    // Each matcher gets every character, also those of the other's notice, and is not reset after
    // a find: to find a second notice it has to start over by itself.
    if (flashing.Offer(character)) matches.flashing.push_back(i);
    if (request.Offer(character)) matches.request.push_back(i);
  }
  return matches;
}

TEST(NoticeMatcherTest, FindsEveryNoticeInTheBoxsText) {
  const std::string flashing(kFlashingNotice);
  const std::string request(kFlashRequestNotice);
  struct Case {
    const char* name;
    std::string stream;
    Matches expected;
  };
  const Case cases[] = {
      {"flashing alone", flashing, {{29}, {}}},
      {"request alone", request, {{}, {24}}},
      {"between line ends", "\r\n" + request + "\r\n", {{}, {26}}},
      {"twice in a row", request + request, {{}, {24, 49}}},
      {"a broken start, then the notice", "Mobile req" + request, {{}, {34}}},
      {"its first letter doubled", "MM" + request.substr(1), {{}, {25}}},
      {"P twice before the flashing notice", "P" + flashing, {{30}, {}}},
      {"lower case is not the notice", "mobile requests flashing.", {{}, {}}},
      {"one letter different", "Mobile requests Flashing.", {{}, {}}},
      {"full stop missing", "Mobile requests flashing\r\n", {{}, {}}},
      {"the flashing notice gives way to a request", "Programming FLASH in " + request, {{}, {45}}},
      {"prompt and progress after the notice", "\r\n" + flashing + "..... OK\r\n>", {{31}, {}}},
      {"both, one after the other", flashing + "\r\n" + request, {{29}, {56}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": \"" + c.stream + "\"");
    const Matches got = Feed(c.stream);
    EXPECT_EQ(Describe(got.flashing), Describe(c.expected.flashing));
    EXPECT_EQ(Describe(got.request), Describe(c.expected.request));
  }
}

TEST(NoticeMatcherTest, PositionCountsWhatIsMatchedAndResetStartsOver) {
  NoticeMatcher matcher(kFlashRequestNotice);
  for (char character : std::string("Mobile req"))
    matcher.Offer(static_cast<std::uint8_t>(character));
  EXPECT_EQ(matcher.position(), 10u);
  matcher.Reset();
  EXPECT_EQ(matcher.position(), 0u);
  // After a reset the rest of the notice alone is no match.
  bool matched = false;
  for (char character : std::string("uests flashing.")) {
    matched = matched || matcher.Offer(static_cast<std::uint8_t>(character));
  }
  EXPECT_FALSE(matched);
  EXPECT_EQ(matcher.position(), 0u);
}

}  // namespace
}  // namespace flash
