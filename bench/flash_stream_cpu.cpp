// Streaming a 4 MB Flash-file into vexobox-sim without line pacing: the
// processor time of the record stream (TransferSRecords on the program's
// thread, the progress bar included) against that of cat copying the same
// file into the same pseudo-terminal, both times into a box that is loading
// records; the middle one of the runs of each. Prints both and their ratio;
// fails when the box did not confirm the checksum or the ratio is above 5.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "flash/srecord_transfer.h"
#include "harness/programs.h"
#include "link/bring_up.h"
#include "link/link_port.h"
#include "link/monitor.h"
#include "platform/clock.h"
#include "support/flash_file.h"
#include "support/headless_host.h"
#include "support/scratch_directory.h"
#include "support/simulator_program.h"
#include "support/timing.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace {

constexpr double kBound = 5.0;
constexpr std::size_t kFileSize = 4 * 1024 * 1024;
constexpr int kRuns = 3;
// cat is quick: a few copies after each run.
constexpr int kCatRuns = 3;

// The box's monitor taking records again, and the rest of its answer gone:
// a character from the box would stop the stream.
bool StartLoading(platform::SerialPort* port) {
  port->FlushInput();
  boxlink::SendText(port, "LS\r", 0);
  if (!boxlink::WaitForText(port, "Loading S Records", {}, 2, boxlink::Echo::kOff)) return false;
  platform::DelayMilliseconds(100);
  port->FlushInput();
  return true;
}

// The box's answer once the termination record is in.
bool Confirmed(platform::SerialPort* port, const std::string& checksum_text) {
  return boxlink::WaitForText(port, "Checksum " + checksum_text, {}, 30, boxlink::Echo::kOff) &&
         boxlink::WaitForText(port, ">", {}, 5, boxlink::Echo::kOff);
}

// cat's processor time copying the file into the slave, in seconds; -1 when
// it failed.
double CatSeconds(const std::string& file, const std::string& slave) {
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(slave.c_str(), O_WRONLY | O_NOCTTY);
    if (out < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const test_support::ScratchDirectory scratch;
  test_support::FlashFile file;
  file.Header("Benchmark image").ImageOfSize(kFileSize).End();
  const std::string path = scratch.Write("BENCH.HEX", file.Text());

  platform::HeadlessHost host;
  platform::SetHost(&host);
  ui::ResetScreen();
  test_support::SimulatorProgram box(e2e::kSimulator, {"--no-pacing"});
  if (box.SlavePath().empty() || !boxlink::OpenComPort(1, box.SlavePath())) {
    std::fprintf(stderr, "flash_stream_cpu: vexobox-sim did not start (build it first)\n");
    return 1;
  }
  platform::SerialPort* port = boxlink::LinkPort();
  boxlink::SendText(port, "FLASH\r", 0);
  if (!boxlink::WaitForText(port, ">", {}, 2, boxlink::Echo::kOff)) {
    std::fprintf(stderr, "flash_stream_cpu: the box's monitor does not answer\n");
    return 1;
  }

  // The middle one of a few runs of each: the machine may be busy with
  // others, and cat's time varies with how the box reads.
  std::string checksum_text;
  std::vector<double> program;
  std::vector<double> cat;
  double wall = 0;
  bool confirmed = true;
  bool cat_confirmed = true;
  for (int run = 0; run < kRuns && confirmed && cat_confirmed; ++run) {
    confirmed = StartLoading(port);
    const auto wall_before = std::chrono::steady_clock::now();
    const std::int64_t cpu_before = test_support::ThreadCpuMicros();
    const bool sent = confirmed && flash::TransferSRecords(path, checksum_text);
    program.push_back(static_cast<double>(test_support::ThreadCpuMicros() - cpu_before) / 1e6);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    confirmed = sent && Confirmed(port, checksum_text);

    for (int copy = 0; copy < kCatRuns && confirmed && cat_confirmed; ++copy) {
      const double copied = StartLoading(port) ? CatSeconds(path, box.SlavePath()) : -1;
      cat_confirmed = copied > 0 && Confirmed(port, checksum_text);
      cat.push_back(copied);
    }
  }
  boxlink::CloseLinkPort();
  box.Stop();
  platform::SetHost(nullptr);

  if (!confirmed || !cat_confirmed) {
    std::fprintf(stderr, "flash_stream_cpu: the box did not confirm the checksum %s (%s)\n",
                 checksum_text.c_str(), confirmed ? "after cat" : "after the stream");
    return 1;
  }
  const double ratio = Median(program) / Median(cat);
  std::printf(
      "flash_stream_cpu: %zu bytes, the middle of %d runs: the stream %.3f s of CPU (%.2f s "
      "wall), cat %.3f s (of %d runs): ratio %.2f, bound %.0f\n",
      file.Text().size(), kRuns, Median(program), wall / kRuns, Median(cat), kRuns * kCatRuns,
      ratio, kBound);
  return ratio <= kBound ? 0 : 1;
}
