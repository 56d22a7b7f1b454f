#include "util/error_report.h"

#include <utility>

namespace util {
namespace {

struct ReportState {
  std::uint16_t last_code = 0;
  ErrorReporting mode = ErrorReporting::kInteractive;
  ErrorQuestion question;
  bool asking = false;
};

ReportState& State() {
  static ReportState state;
  return state;
}

}  // namespace

void SetErrorQuestion(ErrorQuestion question) { State().question = std::move(question); }

std::string ErrorQuestionText(std::string_view unit, std::string_view routine, std::uint16_t code) {
  std::string text = "Error ";
  text += std::to_string(code);
  text += " in ";
  text += unit;
  text += '.';
  text += routine;
  text += ". Continue (Y/N) ";
  return text;
}

void ReportError(std::string_view unit, std::string_view routine, std::uint16_t code) {
  ReportState& state = State();
  state.last_code = code;
  if (state.mode != ErrorReporting::kInteractive || !state.question || state.asking) return;
  state.asking = true;
  // The question procedure may end the program; it is not expected to throw.
  state.question(ErrorQuestionText(unit, routine, code));
  state.asking = false;
  // Whatever the question did meanwhile, the caller tests this error's code.
  state.last_code = code;
}

void SetErrorCode(std::uint16_t code) { State().last_code = code; }

std::uint16_t LastErrorCode() { return State().last_code; }

ErrorReporting ErrorReportMode() { return State().mode; }

void SetErrorReportMode(ErrorReporting mode) { State().mode = mode; }

}  // namespace util
