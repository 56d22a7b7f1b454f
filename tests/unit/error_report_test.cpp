/*
 * Checks how errors are reported by unit, routine and code. ReportError records the code and,
 * while the mode is interactive and a question procedure is set, hands that procedure the question
 * text. Mode, procedure and last code outlast a call, so the steps within a test build on each
 * other.
 */
#include "util/error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_questions.h"

namespace util {
namespace {

class ErrorReport : public ::testing::Test {
 protected:
  test_support::ErrorQuestions error_questions;
  std::vector<std::string>& questions = error_questions.asked;
};

TEST(ErrorQuestionText, CodeUnitAndRoutine) {
  struct Case {
    const char* unit;
    const char* routine;
    std::uint16_t code;
    const char* text;
  };
  const Case cases[] = {
      {"DirList", "ReadDir", 50, "Error 50 in DirList.ReadDir. Continue (Y/N) "},
      {"DirList", "QuickSort", 20, "Error 20 in DirList.QuickSort. Continue (Y/N) "},
      {"X", "Y", 65535, "Error 65535 in X.Y. Continue (Y/N) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ErrorQuestionText(c.unit, c.routine, c.code), c.text);
  }
}

TEST_F(ErrorReport, AsksOnlyWhileInteractiveAndAlwaysRecords) {
  ReportError("DirList", "ReadDir", 50);
  EXPECT_EQ(LastErrorCode(), 50);
  EXPECT_EQ(questions, (std::vector<std::string>{"Error 50 in DirList.ReadDir. Continue (Y/N) "}));

  SetErrorReportMode(ErrorReporting::kRecordOnly);
  EXPECT_EQ(ErrorReportMode(), ErrorReporting::kRecordOnly);
  ReportError("DirList", "ReadDir", 51);
  EXPECT_EQ(LastErrorCode(), 51);
  EXPECT_EQ(questions.size(), 1U);

  SetErrorReportMode(ErrorReporting::kInteractive);
  // Interactive mode alone does not ask: without a procedure, 52 is recorded and the count of
  // questions stays at 1.
  SetErrorQuestion(nullptr);
  ReportError("DirList", "GetFileInfo", 52);
  EXPECT_EQ(LastErrorCode(), 52);
  EXPECT_EQ(questions.size(), 1U);

  SetErrorCode(0);
  EXPECT_EQ(LastErrorCode(), 0);
}

TEST_F(ErrorReport, AnErrorWhileAskingIsOnlyRecordedAndTheFirstCodeStays) {
  SetErrorQuestion([this](std::string_view question) {
    questions.emplace_back(question);
    // This nested report must not ask, or the procedure would call itself without end. Its 51
    // holds only until the procedure returns; then the outer 50 is back.
    ReportError("DirList", "FilesExist", 51);
    EXPECT_EQ(LastErrorCode(), 51);
  });
  ReportError("DirList", "ReadDir", 50);
  EXPECT_EQ(questions, (std::vector<std::string>{"Error 50 in DirList.ReadDir. Continue (Y/N) "}));
  EXPECT_EQ(LastErrorCode(), 50);
}

}  // namespace
}  // namespace util
