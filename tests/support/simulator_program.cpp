/*
 * Starts a program with its standard output on a pipe, takes the first line as a path and later
 * collects the exit code. Terminate only signals; WaitExit reaps the process and sets ended_. From
 * then on the pid is neither signalled nor waited for, since the system may give it to another
 * process.
 */
#include "support/simulator_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace test_support {

namespace {

constexpr std::chrono::milliseconds kStartTimeout{5000};
constexpr std::chrono::milliseconds kStopTimeout{10000};

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128; }

}  // namespace

SimulatorProgram::SimulatorProgram(const std::string& program,
                                   const std::vector<std::string>& arguments) {
  // Made before the fork: the child of a program with threads may only exec.
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of words, so words must not grow once they are taken.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // The copy made by dup2 lacks the close-on-exec flag, so standard output survives execv while
    // both pipe descriptors close.
    dup2(out[1], STDOUT_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, read could not report end of file for a program that ends
  // without a line.
  close(out[1]);
  if (pid_ < 0) {
    close(out[0]);
    return;
  }
  // The first line is the slave's path.
  std::string line;
  // One deadline covers the whole line: once 1200 ms are gone, the next poll gets 3800.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{out[0], POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[256];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  if (line.find('\n') != std::string::npos) slave_path_ = line.substr(0, line.find('\n'));
}

SimulatorProgram::~SimulatorProgram() { Stop(); }

void SimulatorProgram::Terminate() {
  if (pid_ > 0 && !ended_) kill(pid_, SIGTERM);
}

int SimulatorProgram::WaitExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  if (ended_) return exit_code_;
  // A pidfd turns readable when the process ends, which lets poll bound the wait; a plain waitpid
  // has no time-out.
  const int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (process >= 0) {
    pollfd ended{process, POLLIN, 0};
    int polled;
    do {
      polled = poll(&ended, 1, static_cast<int>(timeout.count()));
    } while (polled < 0 && errno == EINTR);
    close(process);
    if (polled <= 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // exit_code_ keeps its -1, so later calls report the same result.
      ended_ = true;
      return -1;
    }
  }
  // Without a pidfd this blocks until the program ends.
  int status = 0;
  waitpid(pid_, &status, 0);
  ended_ = true;
  exit_code_ = ExitCode(status);
  return exit_code_;
}

void SimulatorProgram::Stop() {
  Terminate();
  WaitExit(kStopTimeout);
}

}  // namespace test_support
