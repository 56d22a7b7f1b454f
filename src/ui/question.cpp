#include "ui/question.h"

#include <algorithm>

#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/key_bar.h"
#include "ui/keys.h"
#include "ui/look.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/upper_case.h"

namespace ui {

namespace {

constexpr int kLeftLimit = 20;
constexpr int kRightLimit = 60;
constexpr int kTopRow = 7;
constexpr int kTextColour = colours::kLightGrey;
constexpr int kDefaultLetterColour = colours::kWhite;
using keys::kEnter;

struct QuestionSize {
  int width = 0;  // the longest line
  int lines = 1;
};

// Line feeds start lines; neither they nor carriage returns take a column.
QuestionSize Measure(std::string_view question) {
  QuestionSize size;
  int line_length = 0;
  for (char c : question) {
    if (c == '\n') {
      ++size.lines;
      line_length = 0;
    } else if (c != '\r') {
      size.width = std::max(size.width, ++line_length);
    }
  }
  return size;
}

// The box and its answer line on a level of its own; the answer.
bool AskInBox(std::string_view question, bool default_yes, const IdleProcedure& idle) {
  ShowKeyBar(key_bars::Empty(), "Please answer the question");
  const QuestionSize size = Measure(question);
  BeepError();

  int x1 = (kLeftLimit + kRightLimit) / 2 - size.width / 2 - 3;
  const int x2 = x1 + size.width + 3;
  int y1 = kTopRow;
  const int y2 = y1 + size.lines + 2;
  x1 = std::clamp(x1, 1, 80);
  y1 = std::clamp(y1, 1, 25);
  DrawBox(x1, y1, x2, y2, kQuestionBox, "Question:");

  const TextWindow inside = CurrentWindow();
  SetWindow(inside.left + 1, inside.top, inside.right, inside.bottom);
  SetForeground(kTextColour);
  Write(question);
  WriteLine();
  Write("(Y/N): ");
  SetForeground(kDefaultLetterColour);
  Write(default_yes ? "Y" : "N");
  GotoXY(CursorColumn() - 1, CursorRow());
  util::CursorUnderline();

  // Whole keys: an extended key's scan code would otherwise be read as a
  // letter (Shift+F6 is 59h, "Y").
  std::uint8_t key = 0;
  do {
    key = util::UpCaseChar(WaitWholeKey(ReturnOnShift::kNo, idle).character);
  } while (key != kEnter && key != 'Y' && key != 'N');

  bool answer = default_yes;
  if (key != kEnter) {
    Write(key == 'Y' ? "Y" : "N");
    answer = key == 'Y';
  }
  return answer;
}

}  // namespace

bool AskQuestion(std::string_view question, DefaultAnswer default_answer,
                 const IdleProcedure& idle) {
  bool answer = false;
  {
    const ScreenLevel level;
    answer = AskInBox(question, default_answer == DefaultAnswer::kYes, idle);
  }
  util::CursorRestore();
  return answer;
}

}  // namespace ui
