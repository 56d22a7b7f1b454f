// Downloading a 256 KB Flash-file into vexobox-sim paced at 38400 baud: the
// whole dialogue, as Enter in Flash-mode runs it. Prints how long the records
// took on the line against the wire time of their bytes (10 bits a byte at
// 38400), and the whole dialogue's time against the wire time of every byte
// both ways plus the dialogue's own pauses. Fails unless the box confirmed
// the checksum, or (in full) when the records took more than 1.03 times
// their wire time (the line starved). The check run sends 2 KB.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_mode.h"
#include "flash/flash_download.h"
#include "link/bring_up.h"
#include "link/link_port.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "sim/box_sim.h"
#include "support/flash_file.h"
#include "support/headless_host.h"
#include "support/scratch_directory.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace {

constexpr double kBound = 1.03;
constexpr double kBaud = 38400.0;
constexpr double kBitsPerByte = 10.0;
// The dialogue's own pauses: 100 ms after each of the two speed changes and
// before the stream, 1000 ms before it, 10 ms after every monitor character.
constexpr double kFixedPauses = 0.1 * 3 + 1.0;
constexpr int kMonitorCharacters =
    1 + 3 + 4 + 11 + 1 + 3 + 2 + 11 + 10;  // "\r" CS ^FF Baud \r LS, the long clean-up

bool ScreenShows(std::string_view text) {
  for (int row = 1; row <= 25; ++row) {
    std::string line;
    for (int column = 1; column <= 80; ++column) {
      line.push_back(static_cast<char>(platform::Video().CharAt(column, row)));
    }
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const std::size_t file_size = bench::Sized<std::size_t>(mode, 2 * 1024, 256 * 1024);
  const test_support::ScratchDirectory scratch;
  test_support::FlashFile file;
  file.Header("Benchmark image").ImageOfSize(file_size).End();
  scratch.Write("BENCH.HEX", file.Text());

  platform::HeadlessHost host;
  platform::SetHost(&host);
  util::Settings().DataDir = scratch.Dir();
  util::Settings().ClockOn = false;
  ui::ResetScreen();

  sim::Scenario scenario;
  scenario.radio_on = true;
  sim::BoxSimulator box(scenario);
  if (!box.Start() || !boxlink::OpenComPort(1, box.SlavePath())) {
    std::fprintf(stderr, "flash_download: no simulated box (%s)\n", box.ErrorText().c_str());
    return 1;
  }
  // The key for the prompt at the end; nothing before it reads keys.
  host.TypeKey({'x', 0x2D});

  const auto start = std::chrono::steady_clock::now();
  flash::DownloadFlashFile("BENCH.HEX");
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool done = ScreenShows(" - Done !");
  boxlink::CloseLinkPort();
  box.Stop();

  // The records on the line: from the first byte of the first to the last.
  std::vector<sim::LoggedByte> pc;
  std::size_t box_bytes = 0;
  for (const sim::LoggedByte& entry : box.Log().Entries()) {
    if (entry.direction == sim::Direction::kPcToBox) {
      pc.push_back(entry);
    } else {
      ++box_bytes;
    }
  }
  const std::string opening = "LS\r";
  std::size_t first = 0;
  for (std::size_t i = 0; i + opening.size() <= pc.size(); ++i) {
    if (pc[i].byte == 'L' && pc[i + 1].byte == 'S' && pc[i + 2].byte == '\r') {
      first = i + opening.size();
      break;
    }
  }
  const std::size_t records = file.Text().size();
  if (first == 0 || first + records > pc.size()) {
    std::fprintf(stderr, "flash_download: the records are not in the box's log\n");
    return 1;
  }
  const double byte_seconds = kBitsPerByte / kBaud;
  const double line = static_cast<double>(pc[first + records - 1].micros - pc[first].micros) / 1e6 +
                      byte_seconds;
  const double wire = static_cast<double>(records) * byte_seconds;
  const double ratio = line / wire;
  const double all_wire = static_cast<double>(pc.size() + box_bytes) * byte_seconds;
  const double pauses = kFixedPauses + kMonitorCharacters * 0.010;
  std::printf(
      "flash_download: %zu bytes of records at 38400 baud: %.2f s on the line against %.2f s of "
      "wire time: ratio %.4f, bound %.2f; the whole dialogue %.2f s against %.2f s of wire time "
      "and %.2f s of pauses: ratio %.3f\n",
      records, line, wire, ratio, kBound, wall, all_wire, pauses, wall / (all_wire + pauses));
  if (!done) std::fprintf(stderr, "flash_download: the box did not confirm the checksum\n");
  platform::SetHost(nullptr);
  return bench::Verdict(mode, "flash_download", done, ratio <= kBound);
}
