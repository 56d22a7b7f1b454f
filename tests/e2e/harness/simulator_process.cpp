#include "simulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace e2e {

namespace {
constexpr auto kStartTimeout = std::chrono::seconds(5);
constexpr int kPollMs = 100;
}  // namespace

SimulatorProcess::SimulatorProcess(const std::string& program, std::vector<std::string> arguments) {
  char log_template[] = "/tmp/vexoctrl-e2e-log-XXXXXX";
  const int log_fd = mkstemp(log_template);
  if (log_fd >= 0) close(log_fd);
  log_path_ = log_template;
  arguments.insert(arguments.begin(), {program, "--log=" + log_path_});

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  // The first line is the slave's path.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{out[0], POLLIN, 0};
    if (poll(&ready, 1, kPollMs) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  if (line.find('\n') != std::string::npos) slave_path_ = line.substr(0, line.find('\n'));
}

SimulatorProcess::~SimulatorProcess() {
  Stop();
  if (!log_path_.empty()) unlink(log_path_.c_str());
}

void SimulatorProcess::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Bytes SimulatorProcess::Logged(const std::string& direction) const {
  Bytes bytes;
  std::ifstream log(log_path_);
  std::string micros, from_to, hex;
  while (log >> micros >> from_to >> hex) {
    if (from_to == direction) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16)));
  }
  return bytes;
}

int Occurrences(const Bytes& haystack, const Bytes& needle) {
  int count = 0;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (std::equal(needle.begin(), needle.end(), haystack.begin() + static_cast<long>(i))) ++count;
  }
  return count;
}

}  // namespace e2e
