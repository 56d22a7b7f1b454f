/*
 * Checks the cursor shape calls against the start and end lines held in platform::Video(). Every
 * test begins at shape 3 to 5, already remembered, so that a restore has a known shape to bring
 * back. Tests write a shape straight into the video state, call the cursor functions, then read
 * the state back with Current().
 */
#include "util/cursor.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/video.h"
#include "support/fresh_program.h"

namespace util {
namespace {

struct Shape {
  std::uint8_t start;
  std::uint8_t end;
  friend bool operator==(const Shape&, const Shape&) = default;
};

Shape Current() { return {platform::Video().cursor_start, platform::Video().cursor_end}; }

void SetCurrent(Shape shape) {
  platform::Video().cursor_start = shape.start;
  platform::Video().cursor_end = shape.end;
}

class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrent({3, 5});
    CursorRememberCurrent();
  }
  test_support::FreshProgram fresh_program_;
};

TEST_F(CursorTest, ShapesFollowTheVideoMode) {
  struct Case {
    const char* name;
    void (*change)();
    std::uint8_t mode;
    Shape expected;
  };
  const Case cases[] = {
      {"underline, colour", CursorUnderline, platform::kVideoModeColour, {6, 7}},
      {"block, colour", CursorBlock, platform::kVideoModeColour, {0, 7}},
      {"off, colour", CursorOff, platform::kVideoModeColour, {0x20, 0}},
      {"underline, mode 7", CursorUnderline, platform::kVideoModeMonochrome, {12, 13}},
      {"block, mode 7", CursorBlock, platform::kVideoModeMonochrome, {0, 13}},
      {"off, mode 7", CursorOff, platform::kVideoModeMonochrome, {0x20, 0}},
      // Modes other than 7 are colour modes.
      {"underline, mode 1", CursorUnderline, 1, {6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Video().mode = c.mode;
    // The restore of the turn before left another shape remembered, 6 to 7 after the first case,
    // so 3 to 5 comes back only if the change itself saved it.
    SetCurrent({3, 5});
    c.change();
    EXPECT_EQ(Current(), c.expected);
    // The replaced shape is what a restore brings back.
    CursorRestore();
    EXPECT_EQ(Current(), (Shape{3, 5}));
  }
  platform::Video().mode = platform::kVideoModeColour;
  CursorOff();
  EXPECT_TRUE(platform::Video().CursorHidden());
}

TEST_F(CursorTest, RestoreUndoesTheLastChangeAndTwoRestoresToggle) {
  CursorOff();
  CursorRestore();
  EXPECT_EQ(Current(), (Shape{3, 5}));
  CursorRestore();
  EXPECT_EQ(Current(), (Shape{0x20, 0}));
  CursorRestore();
  EXPECT_EQ(Current(), (Shape{3, 5}));

  // Only the shape just replaced is kept, not a history.
  CursorUnderline();
  // CursorUnderline replaces 3 to 5 and CursorBlock replaces 6 to 7, so one restore gives 6 to 7
  // and the older 3 to 5 is gone.
  CursorBlock();
  CursorRestore();
  EXPECT_EQ(Current(), (Shape{6, 7}));
}

TEST_F(CursorTest, RememberCurrentTakesTheShapeInForceAtStart) {
  SetCurrent({1, 2});
  // Without this call the restore would bring back the 3 to 5 that SetUp remembered.
  CursorRememberCurrent();
  CursorRestore();
  EXPECT_EQ(Current(), (Shape{1, 2}));
}

}  // namespace
}  // namespace util
