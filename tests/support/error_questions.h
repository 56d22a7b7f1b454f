#pragma once
// Records every error question the utility routines ask, with reporting
// interactive and no error code left over; puts the error report back as the
// program starts with it at the end.

#include <string>
#include <string_view>
#include <vector>

#include "util/error_report.h"

namespace test_support {

class ErrorQuestions {
 public:
  ErrorQuestions() {
    util::SetErrorQuestion([this](std::string_view question) { asked.emplace_back(question); });
    util::SetErrorReportMode(util::ErrorReporting::kInteractive);
    util::SetErrorCode(0);
  }
  ~ErrorQuestions() {
    util::SetErrorQuestion(nullptr);
    util::SetErrorReportMode(util::ErrorReporting::kInteractive);
    util::SetErrorCode(0);
  }
  ErrorQuestions(const ErrorQuestions&) = delete;
  ErrorQuestions& operator=(const ErrorQuestions&) = delete;

  std::vector<std::string> asked;
};

}  // namespace test_support
