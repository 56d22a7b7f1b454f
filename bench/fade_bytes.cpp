// The screen saver's fade on a real console over a pseudo-terminal: a fade
// out and a fade in (10 ms a step) over a full screen of the file browser's
// colours, in 16, 256 and 24-bit colour, once on a terminal that takes
// everything at once and once behind a link of 256 kbit/s (the terminal side
// reads 320 bytes every 10 ms). Prints the bytes each fade sent and how long
// it took; fails when a fade did not end on black (out) or the saver
// palette (in), and in full when a fade sent more than 40 KB.

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "bench_mode.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/video.h"
#include "support/pty_pair.h"
#include "ui/palette.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kBound = 40 * 1024;
constexpr int kStepMs = 10;

// The far side of the terminal: it answers the device-attributes query and
// takes what the console writes, all at once or as a slow link carries it.
class Far {
 public:
  Far(int master, std::size_t bytes_per_10ms) : master_(master), pace_(bytes_per_10ms) {
    reader_ = std::thread([this] { Read(); });
  }
  ~Far() {
    stop_ = true;
    reader_.join();
  }

 private:
  void Read() {
    bool answered = false;
    char buffer[4096];
    while (!stop_) {
      const std::size_t want = pace_ == 0 ? sizeof buffer : pace_;
      // The master does not block, so that the end is seen.
      const ssize_t got = ::read(master_, buffer, want);
      if (got > 0 && !answered) {
        // No kitty keyboard protocol: the primary device attributes only.
        static constexpr char kAnswer[] = "\x1b[?62;22c";
        [[maybe_unused]] ssize_t ignored = ::write(master_, kAnswer, sizeof kAnswer - 1);
        answered = true;
      }
      if (pace_ != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      } else if (got <= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
  }

  int master_;
  std::size_t pace_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// Every cell used, in the browser's colours: banner, list, highlight, key bar.
void DrawBrowserColours() {
  platform::VideoState& video = platform::Video();
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      std::uint8_t attribute = 0x1F;
      if (row <= 3) attribute = 0x71;
      if (row >= 5 && row <= 21 && column >= 6 && column <= 75) attribute = 0x70;
      if (row >= 24) attribute = row == 24 ? 0x70 : 0x1E;
      if (row == 8 && column >= 30 && column <= 38) attribute = 0x1F;
      const std::uint8_t character = static_cast<std::uint8_t>('A' + (row * 7 + column) % 26);
      video.Put(column, row, character, attribute);
    }
  }
}

bool AllBlack(const platform::DacPalette& palette) {
  for (const platform::DacEntry& entry : palette) {
    if (entry.red != 0 || entry.green != 0 || entry.blue != 0) return false;
  }
  return true;
}

struct Fade {
  std::uint64_t bytes = 0;
  double milliseconds = 0;
};

template <typename Run>
Fade Measure(platform::ConsoleHost& console, Run run) {
  const std::uint64_t before = console.ScreenBytesSent();
  const auto start = Clock::now();
  run();
  Fade fade;
  fade.bytes = console.ScreenBytesSent() - before;
  fade.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return fade;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  bool correct = true;
  bool goal_met = true;
  struct Depth {
    platform::ColourDepth depth;
    const char* name;
  };
  const Depth depths[] = {{platform::ColourDepth::kSixteen, "16 colours"},
                          {platform::ColourDepth::k256, "256 colours"},
                          {platform::ColourDepth::kDirect, "24-bit colour"}};
  // 256 kbit/s: 32 KB a second, 320 bytes every 10 ms.
  const std::size_t links[] = {0, 320};
  for (const std::size_t link : links) {
    for (const Depth& depth : depths) {
      test_support::PtySetup setup = test_support::kTerminalWindow;
      setup.non_blocking_master = true;
      test_support::PtyPair pty(setup);
      if (!pty.Ok()) {
        std::fprintf(stderr, "fade_bytes: %s\n", pty.Error().c_str());
        return 1;
      }
      Far far(pty.master(), link);
      auto console = platform::ConsoleHost::Open(pty.slave(), pty.slave(), depth.depth);
      if (!console) {
        std::fprintf(stderr, "fade_bytes: %s\n", console.error().Text().c_str());
        return 1;
      }
      platform::SetHost(console.get());
      ui::LoadStandardPalette();
      DrawBrowserColours();
      console->Present();
      const Fade out = Measure(*console, [] { ui::FadeOut(kStepMs); });
      const bool dark = AllBlack(platform::Video().dac);
      const Fade in = Measure(*console, [] { ui::FadeIn(kStepMs); });
      const bool back = !ui::SaverActive() && !AllBlack(platform::Video().dac);
      console->Close();
      platform::SetHost(nullptr);
      correct = correct && dark && back;
      const bool within = out.bytes <= kBound && in.bytes <= kBound;
      goal_met = goal_met && within;
      std::printf(
          "fade_bytes: %s, %s: fade out %llu bytes in %.0f ms, fade in %llu bytes in %.0f ms (64 steps of %d "
          "ms): ratios %.2f and %.2f to %llu bytes, bound 1%s\n",
          depth.name, link == 0 ? "terminal at hand" : "link of 256 kbit/s",
          static_cast<unsigned long long>(out.bytes), out.milliseconds,
          static_cast<unsigned long long>(in.bytes), in.milliseconds, kStepMs,
          static_cast<double>(out.bytes) / kBound, static_cast<double>(in.bytes) / kBound,
          static_cast<unsigned long long>(kBound),
          dark && back ? "" : " (the fade did not end where it should)");
    }
    // The check run: the terminal at hand only.
    if (mode == bench::Mode::kCheck) break;
  }
  return bench::Verdict(mode, "fade_bytes", correct, goal_met);
}
