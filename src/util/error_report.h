#pragma once
// The error report of the utility routines: the last error code they left,
// and, while interactive reporting is on, the question
// "Error <code> in <unit>.<routine>. Continue (Y/N) " put to the technician.
//
// util sits below the user interface, so the question is asked through a
// procedure the application installs. That procedure returns when the
// answer is Y; on N it ends the program through the exit procedures. Without
// one installed, an error is only recorded. One program-wide state, as the
// utility routines share one last error code.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace util {

enum class ErrorReporting : std::uint8_t {
  kRecordOnly,   // the code is recorded, nobody is asked
  kInteractive,  // the question is asked as well (the setting at start)
};

// Gets the whole question text, for example
// "Error 50 in DirList.ReadDir. Continue (Y/N) ".
using ErrorQuestion = std::function<void(std::string_view question)>;

// Installs the procedure that asks; an empty one removes it.
void SetErrorQuestion(ErrorQuestion question);

// Records `code` as the last error code and, while reporting is interactive
// and a question procedure is installed, asks it. An error reported while
// the question is being asked is only recorded.
void ReportError(std::string_view unit, std::string_view routine, std::uint16_t code);

// The question for an error: "Error ", the code, " in ", unit "." routine,
// ". Continue (Y/N) ".
std::string ErrorQuestionText(std::string_view unit, std::string_view routine, std::uint16_t code);

// Sets the last error code without asking; 0 clears it.
void SetErrorCode(std::uint16_t code);
std::uint16_t LastErrorCode();

ErrorReporting ErrorReportMode();
void SetErrorReportMode(ErrorReporting mode);

}  // namespace util
