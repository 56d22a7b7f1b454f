#pragma once
// A program run as a script runs it: standard input, output and error on
// pipes, no terminal anywhere. What it writes is read while the test waits
// (in poll(), never sleeping), so a program that writes much never blocks.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct ChildOptions {
  // The program by path, and its arguments.
  std::vector<std::string> command;
  // Added to (or, with nullopt, removed from) the test's own environment.
  // VEXO_JOURNAL is "off" unless set here.
  std::map<std::string, std::optional<std::string>> environment;
  std::string working_directory;
};

class ChildProcess {
 public:
  explicit ChildProcess(ChildOptions options);
  // Kills a program that still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // To its standard input; CloseInput gives it the end of its input.
  void Write(std::string_view text);
  void CloseInput();
  void Signal(int signal_number);

  // Reads what it writes until the condition holds (true), it has ended and
  // everything is read, or the timeout passes (false).
  bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // Until it has ended and its output is all read.
  bool WaitForExit(std::chrono::milliseconds timeout);

  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }
  // Its exit code once it has ended; 128 + the signal that ended it.
  std::optional<int> ExitCode() const { return exit_code_; }
  // Everything, for failure messages.
  std::string Describe() const;

 private:
  void Pump(int timeout_ms);
  void Reap(bool block);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  int process_ = -1;  // readable once it has ended
  std::string out_;
  std::string err_;
  std::optional<int> exit_code_;
  std::vector<std::string> command_;
};

// Runs the program to its end with `input` on its standard input.
struct Finished {
  int exit_code = -1;
  std::string out;
  std::string err;
  std::string Describe() const;
};
Finished RunToEnd(ChildOptions options, std::string_view input = {},
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

}  // namespace test_support
