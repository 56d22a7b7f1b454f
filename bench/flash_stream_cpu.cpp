// Streaming a 4 MB Flash-file into vexobox-sim without line pacing (neither
// the box's nor the port's clock of the line, VEXO_LINE_PACING=off): the
// processor time of the record stream (TransferSRecords on the program's
// thread, the progress bar included) against that of cat copying the same
// file into the same pseudo-terminal, both times into a box that is loading
// records. Each run copies the file again and again until the copies used
// 0.2 s of CPU, cat being quick, and takes the CPU per copy; the middle one
// of the runs of each counts. The same for `vexo download` of the file as a
// whole process (start, bring-up, the dialogue and the stream) against cat
// as a whole process. Prints both ratios; fails when the box did not confirm
// the checksum, and in full when the stream's ratio is above 5 or vexo's
// above 3. The check run copies 256 KB once each way.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench_mode.h"
#include "flash/srecord_transfer.h"
#include "harness/programs.h"
#include "link/bring_up.h"
#include "link/monitor.h"
#include "platform/clock.h"
#include "screens/download_screen.h"
#include "support/flash_file.h"
#include "support/headless_host.h"
#include "support/port_session.h"
#include "support/scratch_directory.h"
#include "support/simulator_program.h"
#include "support/timing.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace {

constexpr double kBound = 5.0;
constexpr double kVexoBound = 3.0;
// Shorter runs are too short to time: cat copies 4 MB in about 0.013 s.
constexpr double kRunCpuSeconds = 0.2;

// The box's monitor taking records again, and the rest of its answer gone:
// a character from the box would stop the stream.
bool StartLoading(platform::SerialPort* port) {
  port->FlushInput();
  boxlink::SendText(port, "LS\r", 0);
  if (!boxlink::WaitForText(port, "Loading S Records", {}, 2, nullptr)) return false;
  platform::DelayMilliseconds(100);
  port->FlushInput();
  return true;
}

// The box's answer once the termination record is in.
bool Confirmed(platform::SerialPort* port, const std::string& checksum_text) {
  return boxlink::WaitForText(port, "Checksum " + checksum_text, {}, 30, nullptr) &&
         boxlink::WaitForText(port, ">", {}, 5, nullptr);
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// The processor time of the program that `exec` starts in a child, in
// seconds, once it has ended; -1 when it failed.
double ChildSeconds(const std::function<void()>& exec) {
  const pid_t child = fork();
  if (child == 0) {
    exec();
    _exit(127);
  }
  if (child < 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// cat copying the file into the slave.
double CatSeconds(const std::string& file, const std::string& slave) {
  return ChildSeconds([&] {
    const int out = open(slave.c_str(), O_WRONLY | O_NOCTTY);
    if (out < 0) _exit(126);
    dup2(out, STDOUT_FILENO);
    execl("/bin/cat", "cat", file.c_str(), static_cast<char*>(nullptr));
  });
}

// `vexo download` of the Flash-file in dir as a whole process; it fails
// unless the box confirmed the checksum.
double VexoSeconds(const std::string& dir, const std::string& slave) {
  const std::string vexo = std::string(VEXO_BINARY_DIR) + "/vexo";
  return ChildSeconds([&] {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execl(vexo.c_str(), "vexo", "--port", slave.c_str(), "--dir", dir.c_str(), "download",
          "BENCH.HEX", static_cast<char*>(nullptr));
  });
}

// Copies until they used at least cpu_seconds together: the CPU per copy
// and the wall time per copy; nullopt when a copy failed or the box did not
// confirm it.
struct PerCopy {
  double cpu = 0;
  double wall = 0;
  int copies = 0;
};
std::optional<PerCopy> Copies(const std::function<std::optional<double>()>& copy,
                              double cpu_seconds) {
  PerCopy total;
  const auto start = std::chrono::steady_clock::now();
  do {
    const std::optional<double> used = copy();
    if (!used) return std::nullopt;
    total.cpu += *used;
    ++total.copies;
  } while (total.cpu < cpu_seconds);
  total.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  total.cpu /= total.copies;
  total.wall /= total.copies;
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const std::size_t file_size = bench::Sized<std::size_t>(mode, 256 * 1024, 4 * 1024 * 1024);
  const int runs = bench::Sized(mode, 1, 3);
  const test_support::ScratchDirectory scratch;
  test_support::FlashFile file;
  file.Header("Benchmark image").ImageOfSize(file_size).End();
  const std::string path = scratch.Write("BENCH.HEX", file.Text());

  platform::HeadlessHost host;
  platform::SetHost(&host);
  ui::ResetScreen();
  setenv("VEXO_LINE_PACING", "off", 1);
  test_support::SimulatorProgram box(e2e::kSimulator, {"--no-pacing"});
  test_support::PortSession line;
  std::string reason;
  if (box.SlavePath().empty() || !line.Open(box.SlavePath(), reason)) {
    std::fprintf(stderr, "flash_stream_cpu: vexobox-sim did not start (build it first)\n");
    return 1;
  }
  platform::SerialPort* port = line.Port();
  boxlink::SendText(port, "FLASH\r", 0);
  if (!boxlink::WaitForText(port, ">", {}, 2, nullptr)) {
    std::fprintf(stderr, "flash_stream_cpu: the box's monitor does not answer\n");
    return 1;
  }

  // The middle one of a few runs of each: the machine may be busy with
  // others, and cat's time varies with how the box reads.
  std::string checksum_text;
  const auto stream = [&]() -> std::optional<double> {
    if (!StartLoading(port)) return std::nullopt;
    const std::int64_t cpu_before = test_support::ThreadCpuMicros();
    screens::ProgressBarReports bar;
    flash::TransferOutcome sent = flash::TransferSRecords(line.Session(), path, {}, bar);
    const double used = static_cast<double>(test_support::ThreadCpuMicros() - cpu_before) / 1e6;
    checksum_text = std::move(sent.checksum_text);
    if (!sent.complete || !Confirmed(port, checksum_text)) return std::nullopt;
    return used;
  };
  const auto cat = [&]() -> std::optional<double> {
    const double used = StartLoading(port) ? CatSeconds(path, box.SlavePath()) : -1;
    if (used < 0 || !Confirmed(port, checksum_text)) return std::nullopt;
    return used;
  };
  const double run_cpu = bench::Sized(mode, 0.0, kRunCpuSeconds);
  std::vector<double> program_cpu, cat_cpu;
  std::optional<PerCopy> program_run, cat_run;
  for (int run = 0; run < runs; ++run) {
    program_run = Copies(stream, run_cpu);
    // The stream gives cat the checksum to wait for.
    cat_run = program_run ? Copies(cat, run_cpu) : std::nullopt;
    if (!cat_run) break;
    program_cpu.push_back(program_run->cpu);
    cat_cpu.push_back(cat_run->cpu);
  }
  // vexo opens the port itself; cat copies into a box the bench has put
  // into its load.
  std::vector<double> vexo_cpu, vexo_cat_cpu;
  std::optional<PerCopy> vexo_run, vexo_cat_run;
  const auto vexo = [&]() -> std::optional<double> {
    line.Close();
    const double used = VexoSeconds(scratch.Dir(), box.SlavePath());
    if (!line.Open(box.SlavePath(), reason) || used < 0) return std::nullopt;
    port = line.Port();
    return used;
  };
  for (int run = 0; run < runs && cat_run; ++run) {
    vexo_run = Copies(vexo, run_cpu);
    vexo_cat_run = vexo_run ? Copies(cat, run_cpu) : std::nullopt;
    if (!vexo_cat_run) break;
    vexo_cpu.push_back(vexo_run->cpu);
    vexo_cat_cpu.push_back(vexo_cat_run->cpu);
  }
  line.Close();
  box.Stop();
  platform::SetHost(nullptr);

  if (!vexo_run || !vexo_cat_run) {
    std::fprintf(stderr, "flash_stream_cpu: vexo download did not load the file (%s)\n",
                 vexo_run ? "cat after it" : "vexo");
    return 1;
  }
  if (!program_run || !cat_run) {
    std::fprintf(stderr, "flash_stream_cpu: the box did not confirm the checksum %s (%s)\n",
                 checksum_text.c_str(), program_run ? "after cat" : "after the stream");
    return 1;
  }
  const double ratio = bench::Median(program_cpu) / bench::Median(cat_cpu);
  std::printf(
      "flash_stream_cpu: %zu bytes, the middle of %d runs: the stream %.4f s of CPU a copy "
      "(%d copies a run, %.2f s wall each), cat %.4f s a copy (%d copies a run): ratio %.2f, "
      "bound %.0f\n",
      file.Text().size(), runs, bench::Median(program_cpu), program_run->copies, program_run->wall,
      bench::Median(cat_cpu), cat_run->copies, ratio, kBound);
  const double vexo_ratio = bench::Median(vexo_cpu) / bench::Median(vexo_cat_cpu);
  std::printf("flash_stream_cpu: vexo download as a whole process %.4f s of CPU a run (%d runs a "
              "sample, %.2f s wall each), cat %.4f s a copy: ratio %.2f, bound %.0f\n",
              bench::Median(vexo_cpu), vexo_run->copies, vexo_run->wall,
              bench::Median(vexo_cat_cpu), vexo_ratio, kVexoBound);
  return bench::Verdict(mode, "flash_stream_cpu", true,
                        ratio <= kBound && vexo_ratio <= kVexoBound);
}
