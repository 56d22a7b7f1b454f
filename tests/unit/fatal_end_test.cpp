// The layers below the application end the program only through the
// procedure it installs.

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/fresh_program.h"
#include "ui/screen.h"

namespace {

struct Ended {};

class FatalEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The throw leaves FatalEnd without ending the process, so a test can go on and check the
    // count.
    platform::SetFatalEnd([this] {
      ++calls_;
      throw Ended{};
    });
  }
  void TearDown() override { platform::SetFatalEnd({}); }
  test_support::FreshProgram fresh_program_;
  int calls_ = 0;
};

TEST_F(FatalEndTest, TheInstalledProcedureDecides) {
  EXPECT_THROW(platform::FatalEnd(), Ended);
  EXPECT_EQ(calls_, 1);
}

TEST_F(FatalEndTest, AFullWindowStackEndsThroughIt) {
  testing::internal::CaptureStdout();
  // kMaxScreenLevels pushes fill the stack without a call. The next one prints the message, hence
  // the capture, and ends through the procedure.
  for (int level = 0; level < ui::kMaxScreenLevels; ++level) ui::PushScreen();
  EXPECT_EQ(calls_, 0);
  EXPECT_THROW(ui::PushScreen(), Ended);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(calls_, 1);
  EXPECT_NE(said.find("Sorry! Program terminated due to insufficient memory."), std::string::npos);
}

// Without the fixture no procedure is set, and the exit happens in the death test's child process.
TEST(FatalEndDefaultTest, WithoutAProcedureTheProgramEndsWithZero) {
  EXPECT_EXIT(platform::FatalEnd(), testing::ExitedWithCode(0), "");
}

}  // namespace
