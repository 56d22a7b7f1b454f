/*
 * Checks the question box that the application shows for a reported error. InstallErrorQuestion
 * connects ReportError to the box, and ReportError then waits for an answer, so each test queues
 * its key first. Y returns to the caller, N ends the program.
 */
#include <gtest/gtest.h>

#include "app/startup.h"
#include "app_screen_test.h"
#include "platform/process.h"
#include "util/error_report.h"

namespace app_test {
namespace {

class ErrorQuestionTest : public AppScreenTest {
 protected:
  void SetUp() override {
    AppScreenTest::SetUp();
    util::SetErrorReportMode(util::ErrorReporting::kInteractive);
    app::InstallErrorQuestion();
  }
  void TearDown() override {
    util::SetErrorQuestion({});
    AppScreenTest::TearDown();
  }

  // The question box as it stands while the technician is asked.
  std::string AskedText() {
    std::string seen;
    host().at_wait = [&seen] {
      for (int row = 7; row <= 11 && seen.empty(); ++row) {
        std::string line = ScreenChars(row, 1, 80);
        if (line.find("Error 50") != std::string::npos) seen = line;
      }
    };
    util::ReportError("DirList", "ReadDir", 50);
    // The hook holds a reference to the local text, so it must be gone before this method returns.
    host().at_wait = nullptr;
    return seen;
  }
};

TEST_F(ErrorQuestionTest, YesGoesOnWithTheCodeRecordedAndTheScreenBack) {
  platform::Video().Put(40, 9, 'x', 0x1F);
  host().fake.TypeKey({'y', 0x15}, 100 * kMs);
  const std::string asked = AskedText();
  EXPECT_NE(asked.find("Error 50 in DirList.ReadDir. Continue "), std::string::npos) << asked;
  EXPECT_EQ(asked.find("(Y/N) "), std::string::npos) << asked;
  EXPECT_EQ(util::LastErrorCode(), 50);
  EXPECT_EQ(platform::Video().CharAt(40, 9), 'x');
}

TEST_F(ErrorQuestionTest, NoEndsTheProgramThroughTheExitProcedures) {
  // The death test runs in a child process, so neither the exit nor the added procedure reaches
  // the other tests.
  EXPECT_EXIT(
      {
        platform::AddExitProcedure([] { std::fputs("exit procedures ran", stderr); });
        host().fake.TypeKey({'n', 0x31}, 100 * kMs);
        util::ReportError("DirList", "ReadDir", 50);
      },
      ::testing::ExitedWithCode(0), "exit procedures ran");
}

}  // namespace
}  // namespace app_test
