// Downloading a Flash-file into vexobox-sim, which reads at the line speed,
// at 9600 baud (48 KB) and at 38400 (192 KB): the whole dialogue, as Enter in
// Flash-mode runs it. Prints how long the records took on the line against
// the wire time of their bytes (10 bits a byte), the whole dialogue's time
// against the wire time of every byte both ways plus the dialogue's own
// pauses, and how far the box was behind what the program had handed over
// at most (looked at every wait of the program). Fails unless the box
// confirmed the checksum, or (in full) when the records took more than 1.03
// times their wire time (the line starved) or the box was ever more than
// 2000 bytes behind. The check run sends 2 KB at each speed.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bench_mode.h"
#include "link/bring_up.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "platform/video.h"
#include "screens/download_screen.h"
#include "sim/box_sim.h"
#include "support/flash_file.h"
#include "support/forwarding_host.h"
#include "support/headless_host.h"
#include "support/port_session.h"
#include "support/scratch_directory.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace {

constexpr double kBound = 1.03;
constexpr std::int64_t kMostBehind = 2000;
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

// At every wait of the program: how far the box is behind the port; and a
// key once the prompt at the end shows (keys typed before it are dropped).
class LagHost final : public test_support::ForwardingHost<platform::HeadlessHost> {
 public:
  LagHost(platform::HeadlessHost& inner, sim::BoxSimulator& box,
          const test_support::PortSession& line)
      : ForwardingHost(inner), box_(box), line_(line) {}
  void Wait(int timeout_ms) override {
    Look();
    if (!key_typed_ && ScreenShows("Press any key to continue...")) {
      key_typed_ = true;
      inner_.TypeKey({'x', 0x2D});
    }
    ForwardingHost::Wait(timeout_ms);
    Look();
  }
  std::int64_t most_behind() const { return most_behind_; }

 private:
  void Look() {
    const platform::SerialPort* port = line_.Port();
    if (port == nullptr) return;
    const auto at_box = static_cast<std::int64_t>(box_.Log().Count(sim::Direction::kPcToBox));
    most_behind_ = std::max(most_behind_, port->HandedOverCount() - at_box);
  }
  sim::BoxSimulator& box_;
  const test_support::PortSession& line_;
  std::int64_t most_behind_ = 0;
  bool key_typed_ = false;
};

struct Result {
  bool done = false;
  double ratio = 0;
  std::int64_t most_behind = 0;
};

std::optional<Result> Download(int baud, std::size_t file_size) {
  const test_support::ScratchDirectory scratch;
  test_support::FlashFile file;
  file.Header("Benchmark image").ImageOfSize(file_size).End();
  scratch.Write("BENCH.HEX", file.Text());

  platform::HeadlessHost inner;
  sim::Scenario scenario;
  scenario.radio_on = true;
  // The box confirms no faster speed than this one.
  scenario.clean_output_max_baud = baud;
  sim::BoxSimulator box(scenario);
  test_support::PortSession box_line;
  LagHost host(inner, box, box_line);
  platform::SetHost(&host);
  util::Settings().DataDir = scratch.Dir();
  util::Settings().ClockOn = false;
  ui::ResetScreen();
  std::string reason;
  if (!box.Start() || !box_line.Open(box.SlavePath(), reason)) {
    std::fprintf(stderr, "flash_download: no simulated box (%s%s)\n", box.ErrorText().c_str(),
                 reason.c_str());
    platform::SetHost(nullptr);
    return std::nullopt;
  }

  const auto start = std::chrono::steady_clock::now();
  screens::DownloadFlashFile(box_line.Session(), "BENCH.HEX");
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Result result;
  result.done = ScreenShows(" - Done !");
  result.most_behind = host.most_behind();
  box_line.Close();
  box.Stop();
  platform::SetHost(nullptr);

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
    return std::nullopt;
  }
  const double byte_seconds = kBitsPerByte / baud;
  const double line =
      static_cast<double>(pc[first + records - 1].micros - pc[first].micros) / 1e6 + byte_seconds;
  const double wire = static_cast<double>(records) * byte_seconds;
  result.ratio = line / wire;
  const double all_wire = static_cast<double>(pc.size() + box_bytes) * byte_seconds;
  // Each speed the box does not confirm costs its command, its 100 ms and
  // the second the prompt is waited for.
  const int unconfirmed = baud == 9600 ? 2 : baud == 19200 ? 1 : 0;
  const double pauses =
      kFixedPauses + (kMonitorCharacters + 13 * unconfirmed) * 0.010 + 1.1 * unconfirmed;
  std::printf(
      "flash_download: %zu bytes of records at %d baud: %.2f s on the line against %.2f s of "
      "wire time: ratio %.4f, bound %.2f; the box at most %lld bytes behind the program, bound "
      "%lld; the whole dialogue %.2f s against %.2f s of wire time and %.2f s of pauses: ratio "
      "%.3f\n",
      records, baud, line, wire, result.ratio, kBound, static_cast<long long>(result.most_behind),
      static_cast<long long>(kMostBehind), wall, all_wire, pauses, wall / (all_wire + pauses));
  if (!result.done) std::fprintf(stderr, "flash_download: the box did not confirm the checksum\n");
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  struct Speed {
    int baud;
    std::size_t full_size;
  };
  bool correct = true;
  bool goal_met = true;
  for (const Speed speed : {Speed{9600, 48 * 1024}, Speed{38400, 192 * 1024}}) {
    const std::optional<Result> result =
        Download(speed.baud, bench::Sized<std::size_t>(mode, 2 * 1024, speed.full_size));
    correct = correct && result && result->done;
    goal_met = goal_met && result && result->ratio <= kBound && result->most_behind <= kMostBehind;
  }
  return bench::Verdict(mode, "flash_download", correct, goal_met);
}
