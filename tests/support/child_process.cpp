/*
 * Starts a program with pipes on its three standard streams, then gathers what it writes and how
 * it ends. The constructor forks and execs; output is collected only inside WaitFor, which
 * alternates the caller's condition with Pump, one round of poll() over the open pipes and a
 * pidfd. Pump appends to the collected text and has Reap set exit_code_. A descriptor of -1 is
 * closed, and once exit_code_ is set the pid is no longer signalled. RunToEnd shows the order:
 * write, close the input, wait.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace test_support {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::vector<std::string> Environment(const ChildOptions& options) {
  // Keyed by name, so an override replaces the inherited value instead of standing beside it.
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    // Split at the first '=' only: "A=b=c" becomes name A with value "b=c".
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // A test's writes into radios go to no journal unless it asks for one.
  environment["VEXO_JOURNAL"] = "off";
  // Applied last, so the caller's choice also wins over the journal default above.
  for (const auto& [name, value] : options.environment) {
    if (value) {
      environment[name] = *value;
    } else {
      environment.erase(name);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  return entries;
}

void CloseDescriptor(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

}  // namespace

ChildProcess::ChildProcess(ChildOptions options) : command_(options.command) {
  // Made before the fork: the child of a program with threads may only exec.
  std::vector<std::string> words = options.command;
  // argv and envp point into words and environment, which must stay alive and unchanged until
  // execve; each list ends with a null pointer.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = Environment(options);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string directory = options.working_directory;

  int in[2], out[2], err[2];
  // O_CLOEXEC closes the original pipe ends at exec, while the dup2 copies on 0, 1 and 2 stay
  // open. Otherwise the program would hold a write end of its own input and never see it end.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    // No controlling terminal: the program must do without one.
    ::setsid();
    // A failure after the fork can only show as an exit code: 126 for the directory, 127 for the
    // exec. Started() is true all the same.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  // The pidfd turns readable when the process ends, so one poll() waits for output and exit
  // together.
  process_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // A program that ends before it reads all its input must not end the test.
  ::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  CloseDescriptor(input_);
  // After reaping, the system may give the pid to another process, so it is killed only while no
  // exit code is known.
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  CloseDescriptor(output_);
  CloseDescriptor(error_);
  CloseDescriptor(process_);
}

void ChildProcess::Write(std::string_view text) {
  while (input_ >= 0 && !text.empty()) {
    // A pipe may take only part of the text; the loop sends the remainder.
    const ssize_t written = ::write(input_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ChildProcess::CloseInput() { CloseDescriptor(input_); }

void ChildProcess::Signal(int signal_number) {
  if (pid_ > 0 && !exit_code_) ::kill(pid_, signal_number);
}

void ChildProcess::Pump(int timeout_ms) {
  std::vector<pollfd> fds;
  if (output_ >= 0) fds.push_back({output_, POLLIN, 0});
  if (error_ >= 0) fds.push_back({error_, POLLIN, 0});
  if (process_ >= 0 && !exit_code_) fds.push_back({process_, POLLIN, 0});
  if (fds.empty()) return;
  // A timeout or an interrupted poll just returns; WaitFor works out the time left and decides
  // whether to go on.
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
  for (const pollfd& entry : fds) {
    if (entry.revents == 0) continue;
    if (entry.fd == process_) {
      Reap(false);
      continue;
    }
    // At most 4096 bytes a round; what remains keeps the pipe readable for the next poll.
    char buffer[4096];
    const ssize_t got = ::read(entry.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    int& descriptor = entry.fd == output_ ? output_ : error_;
    std::string& text = entry.fd == output_ ? out_ : err_;
    // Zero is the end of the stream, reached when the last process holding the write end has
    // closed it.
    if (got <= 0) {
      CloseDescriptor(descriptor);
    } else {
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
}

void ChildProcess::Reap(bool block) {
  if (pid_ <= 0 || exit_code_) return;
  int status = 0;
  // With WNOHANG a running child gives 0, which leaves exit_code_ empty.
  const pid_t reaped = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (reaped != pid_) return;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool ChildProcess::WaitFor(const std::function<bool()>& condition, milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    // Checked before the deadline, so what the last Pump read still counts, and a zero timeout
    // gets one check.
    if (condition()) return true;
    if (exit_code_ && output_ < 0 && error_ < 0) return false;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return false;
    Pump(static_cast<int>(left.count()));
  }
}

bool ChildProcess::WaitForExit(milliseconds timeout) {
  // The exit alone is not enough, as the pipes can still hold output the program left behind.
  return WaitFor([this] { return exit_code_.has_value() && output_ < 0 && error_ < 0; }, timeout);
}

std::string ChildProcess::Describe() const {
  std::string text;
  for (const std::string& word : command_) text += word + " ";
  text += "\nexit: " + (exit_code_ ? std::to_string(*exit_code_) : std::string("running"));
  return text + "\nstdout:\n" + out_ + "stderr:\n" + err_;
}

std::string Finished::Describe() const {
  return "exit " + std::to_string(exit_code) + "\nstdout:\n" + out + "stderr:\n" + err;
}

Finished RunToEnd(ChildOptions options, std::string_view input, milliseconds timeout) {
  ChildProcess child(std::move(options));
  child.Write(input);
  child.CloseInput();
  child.WaitForExit(timeout);
  // -1 means no exit code was obtained, as after a timeout; the results are copied before the
  // destructor kills a child still running.
  return Finished{child.ExitCode().value_or(-1), child.Out(), child.Err()};
}

}  // namespace test_support
