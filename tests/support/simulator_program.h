#pragma once
// The vexobox-sim program as a process of its own: started with its options,
// the pty slave's path read from the first line it prints, ended by SIGTERM
// when the test is done with it.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace test_support {

class SimulatorProgram {
 public:
  // `program` is the path of vexobox-sim. Returns once the program printed
  // its first line, ended or took longer than a few seconds.
  SimulatorProgram(const std::string& program, const std::vector<std::string>& arguments);
  // Stops the program if it still runs.
  ~SimulatorProgram();
  SimulatorProgram(const SimulatorProgram&) = delete;
  SimulatorProgram& operator=(const SimulatorProgram&) = delete;

  // -1 when it could not be started.
  pid_t Pid() const { return pid_; }
  // The path the program printed; empty when it printed none (it did not
  // start, or refused its options).
  const std::string& SlavePath() const { return slave_path_; }

  // SIGTERM only: the program winds down by itself.
  void Terminate();
  // The exit code once it ends, 128 when a signal ended it, -1 when it did
  // not end within `timeout` (it is then killed). Also for a program that has
  // already been waited for.
  int WaitExit(std::chrono::milliseconds timeout);
  // SIGTERM and wait, so that its log and saved files are complete.
  void Stop();

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
  std::string slave_path_;
};

}  // namespace test_support
