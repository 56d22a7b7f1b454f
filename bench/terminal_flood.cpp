// The terminal receiving a flood: 10 KB of text from the simulated box at
// 38400 baud, delivered as the line carries it, one byte at a time and in
// pieces of 64 (as a USB adapter hands them over), into vexoctrl's terminal
// (F3), picocom and tio, each in a pseudo-terminal read back through
// libvterm, all three given the same flood at once. A measurement repeats
// the flood until the better of picocom and tio has used 0.2 s of CPU; per
// delivery three of them give the median CPU a flood of each program and
// the median of vexoctrl's ratio to the better of the two others, and the
// bytes vexoctrl wrote to its terminal against the bytes it received.
// Fails when a program did not show a flood whole, and in full when
// vexoctrl needs more CPU than the better of the two others or writes more
// than 1.3 times what it received. The check run floods 2 KB once.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_mode.h"
#include "harness/programs.h"
#include "harness/terminal_session.h"
#include "sim/box_sim.h"
#include "support/scratch_directory.h"
#include "support/timing.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr double kCpuBound = 1.0;
constexpr double kBytesBound = 1.3;
constexpr int kBaud = 38400;
constexpr milliseconds kFloodTimeout{20'000};

// Lines of text with CR LF, numbered, ending with the end line: size bytes.
std::vector<std::uint8_t> Flood(std::size_t size, const std::string& end_line) {
  const std::string end = "\r\n" + end_line;
  std::string text;
  for (int line = 0;; ++line) {
    char number[16];
    std::snprintf(number, sizeof number, "%05d ", line);
    const std::string next =
        std::string(number) + "The quick brown fox jumps over the lazy dog 0123456789 ABCDEF\r\n";
    if (text.size() + next.size() + end.size() > size) break;
    text += next;
  }
  // Blanks fill up to the size before the last line.
  text.resize(size - end.size(), ' ');
  text += end;
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Processor time of another process in microseconds: its CPU-time clock,
// finer than the ticks of /proc.
std::int64_t ProcessCpuMicros(pid_t pid) {
  clockid_t clock{};
  timespec now{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &now) != 0) {
    return std::int64_t{test_support::ProcessCpuMillis(pid)} * 1000;
  }
  return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

struct Program {
  const char* name = "";
  std::unique_ptr<sim::BoxSimulator> box;
  std::unique_ptr<e2e::TerminalSession> session;
};

bool Shows(e2e::TerminalSession& session, std::string_view text) {
  for (int row = 1; row <= session.Rows(); ++row) {
    if (session.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

bool WaitShows(e2e::TerminalSession& session, std::string_view text, milliseconds timeout) {
  return session.WaitFor([&] { return Shows(session, text); }, timeout);
}

// The box sends what it is given at once: the flood is paced here, so that
// every program gets the same deliveries.
std::unique_ptr<sim::BoxSimulator> StartBox(int baud) {
  sim::Scenario scenario;
  scenario.radio_on = true;
  scenario.start_baud = baud;
  scenario.start_in_monitor = baud != 9600;
  scenario.pace_output = false;
  auto box = std::make_unique<sim::BoxSimulator>(scenario);
  if (!box->Start()) return nullptr;
  return box;
}

// vexoctrl's terminal with both ends switched to 38400 by its own F2.
bool StartVexoctrl(Program& program, const std::string& data_dir) {
  program.box = StartBox(9600);
  if (!program.box) return false;
  e2e::SessionOptions options;
  options.command = {e2e::kVexoctrl, "/P=" + program.box->SlavePath(), "/D=" + data_dir, "/N"};
  program.session = std::make_unique<e2e::TerminalSession>(options);
  e2e::TerminalSession& session = *program.session;
  if (!WaitShows(session, "File info", milliseconds(10'000))) return false;
  session.Type(e2e::F(3));
  if (!WaitShows(session, "No Macro Stored.", milliseconds(5000))) return false;
  session.Type(e2e::F(2));
  if (!WaitShows(session, "New Baudrate ? ", milliseconds(5000))) return false;
  for (char character : std::string("38400"))
    session.Type(e2e::Char(static_cast<char32_t>(character)));
  session.Type(e2e::Named(e2e::KeyName::kEnter));
  return WaitShows(session, "Ok!", milliseconds(5000)) && program.box->BoxBaud() == kBaud;
}

bool StartPeer(Program& program, std::vector<std::string> command, std::string_view ready) {
  program.box = StartBox(kBaud);
  if (!program.box) return false;
  command.push_back(program.box->SlavePath());
  e2e::SessionOptions options;
  options.command = std::move(command);
  program.session = std::make_unique<e2e::TerminalSession>(options);
  return WaitShows(*program.session, ready, milliseconds(10'000));
}

struct Measured {
  std::int64_t cpu_micros = 0;
  std::size_t received = 0;
  std::size_t written = 0;
};

// One flood in pieces of `piece` bytes, each handed over when the line has
// carried it; the program's CPU and output until it showed the end line.
std::optional<Measured> Flood(Program& program, const std::vector<std::uint8_t>& flood,
                              std::size_t piece, const std::string& end_line) {
  e2e::TerminalSession& session = *program.session;
  session.WaitForQuiet(milliseconds(200));
  const std::size_t logged = program.box->Log().Count(sim::Direction::kBoxToPc);
  const std::size_t output = session.Output().size();
  const std::int64_t before = ProcessCpuMicros(session.Pid());
  std::jthread feeder([&] {
    const auto start = Clock::now();
    for (std::size_t at = 0; at < flood.size(); at += piece) {
      const std::size_t end = std::min(flood.size(), at + piece);
      // Ten bits a byte on the line.
      std::this_thread::sleep_until(start +
                                    std::chrono::microseconds(end * 10 * 1'000'000 / kBaud));
      program.box->SendRaw(
          std::vector<std::uint8_t>(flood.begin() + static_cast<std::ptrdiff_t>(at),
                                    flood.begin() + static_cast<std::ptrdiff_t>(end)));
    }
  });
  const bool shown = WaitShows(session, end_line, kFloodTimeout);
  feeder.join();
  if (!shown) {
    std::fprintf(stderr, "terminal_flood: %s did not show the end of the flood\n%s\n", program.name,
                 session.Dump().c_str());
    return std::nullopt;
  }
  Measured measured;
  measured.cpu_micros = ProcessCpuMicros(session.Pid()) - before;
  measured.received = program.box->Log().Count(sim::Direction::kBoxToPc) - logged;
  measured.written = session.Output().size() - output;
  if (measured.received < flood.size()) {
    std::fprintf(stderr, "terminal_flood: the box did not send %s the whole flood\n", program.name);
    return std::nullopt;
  }
  return measured;
}

// One program's share of a measurement: the floods it was given.
struct Share {
  Measured total;
  bool whole = true;
};

// The same flood to all three programs at once, each fed and watched from a
// thread of its own: the figures are each program's own CPU clock, and the
// floods of a measurement take a third of the time.
bool FloodAll(Program (&programs)[3], std::size_t flood_size, std::size_t piece, int& run,
              Share (&shares)[3]) {
  std::string end_lines[3];
  for (std::string& end_line : end_lines) end_line = "END OF FLOOD " + std::to_string(++run);
  {
    std::jthread floods[3];
    for (int k = 0; k < 3; ++k) {
      floods[k] = std::jthread([&, k] {
        const std::optional<Measured> measured =
            Flood(programs[k], Flood(flood_size, end_lines[k]), piece, end_lines[k]);
        if (!measured) {
          shares[k].whole = false;
          return;
        }
        shares[k].total.cpu_micros += measured->cpu_micros;
        shares[k].total.received += measured->received;
        shares[k].total.written += measured->written;
      });
    }
  }
  return shares[0].whole && shares[1].whole && shares[2].whole;
}

double Millis(std::int64_t micros) { return static_cast<double>(micros) / 1000.0; }

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  const std::size_t flood_size = bench::Sized<std::size_t>(mode, 2 * 1024, 10 * 1024);
  // A measurement repeats the flood until the better of picocom and tio has
  // used this much CPU, so that the ratio's denominator lies well above the
  // clock's grain and the scheduler's noise; the median of several counts.
  const std::int64_t min_denominator_micros = bench::Sized<std::int64_t>(mode, 0, 200'000);
  // At 38400 baud a flood takes 2.7 s: the bound keeps a measurement within
  // three minutes.
  const int max_floods = bench::Sized(mode, 1, 60);
  const int measurements = bench::Sized(mode, 1, 3);
  const test_support::ScratchDirectory data;
  data.Write("ALPHA.FLX", "$A Flex-file for the browser\r\n#1/1\r\nFF\r\n");

  Program programs[3];
  programs[0].name = "vexoctrl";
  programs[1].name = "picocom";
  programs[2].name = "tio";
  // One after the other: a child forked while the other session starts
  // would hold its start signal open.
  if (!StartVexoctrl(programs[0], data.Dir())) {
    std::fprintf(stderr, "terminal_flood: vexoctrl's terminal did not come up at 38400\n%s\n",
                 programs[0].session ? programs[0].session->Dump().c_str() : "");
    return 1;
  }
  if (!StartPeer(programs[1], {"picocom", "-b", "38400", "-f", "n"}, "Terminal ready") ||
      !StartPeer(programs[2], {"tio", "-b", "38400", "-f", "none"}, "Connected")) {
    std::fprintf(stderr,
                 "terminal_flood: picocom or tio did not start (tools/ensure-packages test)\n");
    return 1;
  }

  bool goals_met = true;
  int run = 0;
  for (const std::size_t piece : {std::size_t{1}, std::size_t{64}}) {
    std::vector<double> cpu[3];
    std::vector<double> ratios;
    std::vector<int> flood_counts;
    Measured all[3];
    for (int measurement = 0; measurement < measurements; ++measurement) {
      Share shares[3];
      int floods = 0;
      do {
        if (!FloodAll(programs, flood_size, piece, run, shares)) return 1;
        ++floods;
      } while (floods < max_floods &&
               std::min(shares[1].total.cpu_micros, shares[2].total.cpu_micros) <
                   min_denominator_micros);
      const std::int64_t better_peer =
          std::min(shares[1].total.cpu_micros, shares[2].total.cpu_micros);
      if (better_peer < min_denominator_micros) {
        std::fprintf(stderr, "terminal_flood: %d floods gave picocom or tio only %.1f ms of CPU\n",
                     floods, Millis(better_peer));
        return 1;
      }
      for (int k = 0; k < 3; ++k) {
        cpu[k].push_back(Millis(shares[k].total.cpu_micros) / floods);
        all[k].received += shares[k].total.received;
        all[k].written += shares[k].total.written;
      }
      ratios.push_back(static_cast<double>(shares[0].total.cpu_micros) /
                       static_cast<double>(std::max<std::int64_t>(better_peer, 1)));
      flood_counts.push_back(floods);
    }
    const double cpu_ratio = bench::Median(ratios);
    const double bytes_ratio =
        static_cast<double>(all[0].written) / static_cast<double>(all[0].received);
    std::printf(
        "terminal_flood: %zu bytes at %d baud in pieces of %zu, %d measurements of %d to %d floods: "
        "CPU a flood (medians) vexoctrl %.2f ms, picocom %.2f ms, tio %.2f ms; vexoctrl to the "
        "better of picocom and tio: median ratio %.2f (%.2f to %.2f), bound %.1f\n",
        flood_size, kBaud, piece, measurements,
        *std::min_element(flood_counts.begin(), flood_counts.end()),
        *std::max_element(flood_counts.begin(), flood_counts.end()), bench::Median(cpu[0]),
        bench::Median(cpu[1]), bench::Median(cpu[2]), cpu_ratio,
        *std::min_element(ratios.begin(), ratios.end()),
        *std::max_element(ratios.begin(), ratios.end()), kCpuBound);
    std::printf(
        "terminal_flood: pieces of %zu: written to the terminal: vexoctrl %zu bytes for %zu "
        "received, ratio %.2f, bound %.1f (picocom %zu, tio %zu)\n",
        piece, all[0].written, all[0].received, bytes_ratio, kBytesBound, all[1].written,
        all[2].written);
    std::fflush(stdout);
    goals_met = goals_met && cpu_ratio <= kCpuBound && bytes_ratio <= kBytesBound;
  }
  programs[0].session->Type(e2e::Named(e2e::KeyName::kEscape));
  programs[0].session->Type(e2e::Named(e2e::KeyName::kEscape));
  programs[0].session->WaitForExit(milliseconds(3000));
  return bench::Verdict(mode, "terminal_flood", true, goals_met);
}
