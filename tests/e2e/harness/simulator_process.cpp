/*
 * Runs the simulator with its byte log in a fresh temporary file and reads that file back for the
 * tests. The file exists before the program starts, and the program is stopped before the file is
 * removed. Each read opens the log anew and sees what has reached the file by then.
 */
#include "simulator_process.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <utility>

namespace e2e {

namespace {

std::string NewLogPath() {
  char log_template[] = "/tmp/vexoctrl-e2e-log-XXXXXX";
  const int log_fd = mkstemp(log_template);
  if (log_fd >= 0) close(log_fd);
  return log_template;
}

std::vector<std::string> WithLog(const std::string& log_path, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "--log=" + log_path);
  return arguments;
}

}  // namespace

SimulatorProcess::SimulatorProcess(const std::string& program, std::vector<std::string> arguments)
    : log_path_(NewLogPath()), program_(program, WithLog(log_path_, std::move(arguments))) {}

SimulatorProcess::~SimulatorProcess() {
  Stop();
  if (!log_path_.empty()) unlink(log_path_.c_str());
}

void SimulatorProcess::Stop() { program_.Stop(); }

Bytes SimulatorProcess::Logged(const std::string& direction) const {
  Bytes bytes;
  std::ifstream log(log_path_);
  std::string micros, from_to, hex;
  // A record is three fields split by white space, the last one a byte in hex: "1F" gives 31.
  while (log >> micros >> from_to >> hex) {
    if (from_to == direction)
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16)));
  }
  return bytes;
}

int Occurrences(const Bytes& haystack, const Bytes& needle) {
  int count = 0;
  // Adding on the left keeps a needle longer than the haystack from wrapping the unsigned size;
  // the count is then 0.
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (std::equal(needle.begin(), needle.end(), haystack.begin() + static_cast<long>(i))) ++count;
  }
  return count;
}

}  // namespace e2e
