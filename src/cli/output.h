#pragma once
// What vexo says: results on standard output, one line each, for the script
// that reads them; failures, warnings and questions on standard error,
// prefixed with the program's name. Each line is out before the command
// goes on, whole: lines said by several threads never mix.

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// One line of standard output; the line end is added.
void Say(std::string_view line);
// "vexo: " and the text on standard error, one line for each of its lines.
void Complain(std::string_view text);
// Text on standard error as it stands (a prompt, a progress bar).
void Prompt(std::string_view text);

// While one lives, what its thread says (Say, Complain, Prompt) names the
// port at the start of every line: "/dev/ttyUSB1: ..." and "vexo:
// /dev/ttyUSB1: ...", for the thread of one port of several.
class PortLines {
 public:
  explicit PortLines(std::string_view device);
  ~PortLines();
  PortLines(const PortLines&) = delete;
  PortLines& operator=(const PortLines&) = delete;

 private:
  std::string outer_;
};

// The box's and the screen's line breaks (CR LF) as this side's (LF).
std::string PlainLines(std::string_view text);

// The text of the first Complain of the run (empty: none yet), for the error
// object of --json.
std::string FirstComplaint();

// The version of the JSON objects vexo writes: a key that changes meaning or
// goes away gets a new one.
inline constexpr int kJsonSchema = 1;
// --json's answer to a failure, on standard output beside the text on
// standard error: {"schema":1,"port":"/dev/ttyS1","error":{"code":"no_box",
// "message":"..."}}. code is one of "usage", "failed", "no_box",
// "interrupted".
std::string JsonError(std::string_view code, std::string_view message, std::string_view port);

// Progress for a reader that is no terminal (a script's log): "download: 40%
// (102400 of 256000 bytes)", said at most once a second, the first a second
// after the start, and only when the percentage has moved since the last.
class ProgressLines {
 public:
  // `what` names the operation ("download"), `unit` what is counted
  // ("bytes"); start_micros is the operation's start on the monotonic clock.
  ProgressLines(std::string what, std::string unit, std::int64_t start_micros);
  // The line to say for `done` of `total` at now_micros; empty when none is due.
  std::string Next(std::int64_t done, std::int64_t total, std::int64_t now_micros);

 private:
  std::string what_;
  std::string unit_;
  std::int64_t last_micros_;
  std::int64_t last_percent_ = -1;
};

}  // namespace cli
