/*
 * Checks the yes/no question box: its place and colours, the keys that answer it, and the return
 * of the screen, window, text attribute and cursor afterwards. The box is on the screen only while
 * AskQuestion runs, so a test queues its keys on the fake host first and then examines a copy of
 * the screen that the idle procedure took during the call. The fixture's known background and
 * cursor shape make both the box's edges and the restored state recognisable.
 */
#include "ui/question.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/fake_host.h"
#include "support/fresh_program.h"
#include "support/screen_text.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/settings.h"

namespace ui {
namespace {

using platform::BiosKey;
using platform::Video;

constexpr std::int64_t kOneSecond = 1'000'000;
constexpr std::string_view kRamQuestion =
    "There is allready code downloaded into VEXO's RAM.\r\nDo you want to overwrite this code ?";

using test_support::FillScreen;
using test_support::ScreenChars;

class QuestionTest : public test_support::FreshProgramTest<platform::FakeHost> {
 protected:
  void SetUp() override {
    FreshProgramTest::SetUp();
    FillScreen('.', 0x1F);
    Video().cursor_start = 3;
    Video().cursor_end = 5;
    util::CursorRememberCurrent();
    platform::SetLargestFreeBlockOverride(1'000'000);
  }

  // Asks with keys that arrive a second later, and keeps the screen as the
  // idle procedure first saw it.
  bool Ask(std::string_view question, DefaultAnswer default_answer,
           const std::vector<BiosKey>& keys) {
    // The delay leaves the keyboard empty at first, so the idle procedure runs while the box
    // waits; with keys ready at once there might be no picture to check.
    for (const BiosKey& key : keys) host().TypeKey(key, kOneSecond);
    shown_.reset();
    return AskQuestion(question, default_answer, [this] {
      // Only the first call copies the screen; later calls must not replace that picture.
      if (!shown_) shown_ = Video();
    });
  }

  // Empty when the idle procedure never ran during the last Ask, so tests assert it before they
  // dereference it.
  std::optional<platform::VideoState> shown_;
};

TEST_F(QuestionTest, TwoLineQuestionBoxAtColumns12To65Rows7To11) {
  // None of these is a full-screen default, so the checks at the end can tell restored from reset.
  // The box itself is placed by screen columns, not relative to this window.
  SetWindow(3, 3, 60, 20);
  SetTextAttribute(0x5A);
  GotoXY(4, 5);
  const auto before = Video();

  EXPECT_TRUE(Ask(kRamQuestion, DefaultAnswer::kYes, {{0x0D, 0x1C}}));
  ASSERT_TRUE(shown_);
  const platform::VideoState& box = *shown_;

  // The longest line has 50 characters, so the left edge is 40 - 25 - 3 = 12 and the right edge 12
  // + 50 + 3 = 65. Two text lines and the answer line fill rows 8 to 10 between the frame rows 7
  // and 11.
  EXPECT_EQ(box.CharAt(12, 7), 0xC9);
  EXPECT_EQ(box.CharAt(65, 7), 0xBB);
  EXPECT_EQ(box.CharAt(12, 11), 0xC8);
  EXPECT_EQ(box.CharAt(65, 11), 0xBC);
  EXPECT_EQ(box.CharAt(11, 9), '.');
  EXPECT_EQ(box.CharAt(66, 9), '.');
  EXPECT_EQ(box.AttrAt(12, 7), 0x0E);  // yellow frame on black
  // The shadow is two columns wide and one row deep, and changes attributes only: the dot at
  // column 66 is still there.
  EXPECT_EQ(box.AttrAt(66, 8), 0x07);  // shadow
  EXPECT_EQ(box.AttrAt(67, 12), 0x07);
  EXPECT_EQ(box.AttrAt(68, 12), 0x1F);
  // "Question:" centred: 12 + 53 div 2 - 9 div 2 = 34.
  EXPECT_EQ(ScreenChars(box, 7, 33, 43), "\xCDQuestion:\xCD");
  EXPECT_EQ(box.AttrAt(34, 7), 0x0F);

  // Text one column in from the frame.
  EXPECT_EQ(ScreenChars(box, 8, 13, 64), " There is allready code downloaded into VEXO's RAM. ");
  EXPECT_EQ(ScreenChars(box, 9, 13, 50), " Do you want to overwrite this code ? ");
  EXPECT_EQ(ScreenChars(box, 10, 13, 22), " (Y/N): Y ");
  EXPECT_EQ(box.AttrAt(14, 8), 0x07);
  EXPECT_EQ(box.AttrAt(20, 10), 0x07);
  EXPECT_EQ(box.AttrAt(21, 10), 0x0F);
  // The cursor fields count from 0 while CharAt and AttrAt count from 1, so 20 and 9 mean column
  // 21, row 10.
  EXPECT_EQ(box.cursor_column, 20);  // on the default letter
  EXPECT_EQ(box.cursor_row, 9);
  EXPECT_EQ(box.cursor_start, 6);
  EXPECT_EQ(box.cursor_end, 7);

  EXPECT_EQ(ScreenChars(box, 24, 1, 80), std::string(80, ' '));
  EXPECT_EQ(box.AttrAt(1, 24) >> 4, 7);
  EXPECT_EQ(ScreenChars(box, 25, 1, 27), "Please answer the question ");
  EXPECT_EQ(box.AttrAt(1, 25), 0x1F);

  ASSERT_FALSE(host().beeps().empty());
  EXPECT_EQ(host().beeps().front(), (std::pair<int, int>{500, 50}));

  // Everything is as it was, the cursor shape included.
  EXPECT_EQ(Video().memory, before.memory);
  EXPECT_EQ(ScreenDepth(), 0);
  EXPECT_EQ(CurrentWindow().left, 3);
  EXPECT_EQ(CurrentWindow().bottom, 20);
  EXPECT_EQ(TextAttribute(), 0x5A);
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(Video().cursor_start, 3);
  EXPECT_EQ(Video().cursor_end, 5);
}

TEST_F(QuestionTest, AnswersAndIgnoredKeys) {
  struct Case {
    const char* name;
    DefaultAnswer default_answer;
    std::vector<BiosKey> keys;
    bool expected;
    // Catches what the answer alone would miss: an extended 4Eh taken for "N" also returns false,
    // but leaves the keys after it unread.
    int keys_left;
  };
  const BiosKey enter{0x0D, 0x1C};
  const Case cases[] = {
      {"Enter takes the default yes", DefaultAnswer::kYes, {enter}, true, 0},
      {"Enter takes the default no", DefaultAnswer::kNo, {enter}, false, 0},
      {"lower-case y", DefaultAnswer::kNo, {{'y', 0x15}}, true, 0},
      {"lower-case n", DefaultAnswer::kYes, {{'n', 0x31}}, false, 0},
      {"upper-case Y", DefaultAnswer::kNo, {{'Y', 0x15}}, true, 0},
      {"other keys are ignored",
       DefaultAnswer::kYes,
       {{'x', 0x2D}, {'1', 0x02}, {' ', 0x39}, {0x1B, 0x01}, {0x0A, 0x1C}, {'N', 0x31}},
       false,
       0},
      // Shift+F6 has scan code 59h ("Y"), Alt+Gray+ has 4Eh ("N").
      {"extended keys are ignored",
       DefaultAnswer::kNo,
       {{0, 0x59}, {0, 0x4E}, {0, 0x3B}, enter},
       false,
       0},
      {"the first answer ends the question",
       DefaultAnswer::kYes,
       {{'n', 0x31}, {'y', 0x15}},
       false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty keyboard, so a key left by another case can neither answer
    // its question nor spoil its count.
    platform::Keyboard().Clear();
    EXPECT_EQ(Ask("Go on?", c.default_answer, c.keys), c.expected);
    ASSERT_TRUE(shown_);
    const int letter_column = shown_->cursor_column + 1;
    const int letter_row = shown_->cursor_row + 1;
    EXPECT_EQ(shown_->CharAt(letter_column, letter_row),
              c.default_answer == DefaultAnswer::kYes ? 'Y' : 'N');
    int left = 0;
    while (platform::Keyboard().HasKey()) {
      platform::Keyboard().ReadEntry();
      ++left;
    }
    EXPECT_EQ(left, c.keys_left);
    EXPECT_EQ(ScreenDepth(), 0);
  }
}

TEST_F(QuestionTest, BoxFitsTheLongestLine) {
  // W = 8 (CR and LF take no column), L = 3: X1 = 40 - 4 - 3 = 33, X2 = 44,
  // rows 7 to 12.
  Ask("ab\r\nabcdefgh\r\nabc", DefaultAnswer::kNo, {{'n', 0x31}});
  ASSERT_TRUE(shown_);
  EXPECT_EQ(shown_->CharAt(33, 7), 0xC9);
  EXPECT_EQ(shown_->CharAt(44, 12), 0xBC);
  // A short line is padded to the width of the longest plus a blank on each side, 10 columns here.
  EXPECT_EQ(ScreenChars(*shown_, 8, 34, 43), " ab       ");
  EXPECT_EQ(ScreenChars(*shown_, 9, 34, 43), " abcdefgh ");
  EXPECT_EQ(ScreenChars(*shown_, 11, 34, 43), " (Y/N): N ");
  EXPECT_EQ(shown_->CharAt(44, 11), 0xBA);
}

}  // namespace
}  // namespace ui
