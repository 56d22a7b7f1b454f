// The flash runs on a session of their own against the simulated box on
// virtual time, with a recording observer: what each reports, in order, is
// what its screen shows, and none of them draws or touches the program's
// port, session or error text.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "flash/flash_download.h"
#include "flash/flash_monitor.h"
#include "flash/radio_flash.h"
#include "link/bring_up.h"
#include "platform/video.h"
#include "recorded_reports.h"
#include "support/flash_file.h"
#include "support/scratch_directory.h"
#include "util/hex_text.h"

namespace flash {
namespace {

using boxlink::BoxSession;
using linktest::Bytes;
using linktest::Concat;
using linktest::Hex;
using linktest::Recording;
using linktest::Reports;
using linktest::TextBytes;
using linktest::Wire;
using test_support::FlashFile;

const Bytes kMonitorOnRequest = Wire({0xEB, 0x13, 0x04});
const sim::FlashCode kOldCode{"Radio software 1.99 in the box", 4096, 0x1234};

std::string Joined(std::span<const std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "|") + line;
  return text;
}

// Text reports run together as the screen writes them: one entry for the
// text between two other reports.
template <class Observer>
class Recorder : public Recording<Observer> {
 public:
  void Text(std::string_view text) override { pending_ += text; }
  void Line(std::string_view text) override { Add("line", text); }
  Reports Taken() {
    Flush();
    return this->reports();
  }

 protected:
  void Add(std::string_view kind, std::string_view text = {}) {
    Flush();
    this->list.Add(kind, text);
  }

 private:
  void Flush() {
    if (pending_.empty()) return;
    this->list.Add("text", pending_);
    pending_.clear();
  }
  std::string pending_;
};

class DownloadRecorder : public Recorder<DownloadObserver> {
 public:
  explicit DownloadRecorder(bool overwrite) : overwrite_(overwrite) {}

  bool Ask(std::string_view question) override {
    Add("ask", question);
    return overwrite_;
  }
  void Failed(std::span<const std::string> lines) override { Add("failed", Joined(lines)); }
  void LoadBegins(std::int32_t baud, std::int64_t minutes) override {
    Add("load", std::to_string(baud) + " baud, " + std::to_string(minutes) + " min");
  }
  void StreamBegins(std::int64_t size) override { Add("stream", std::to_string(size)); }
  // The steps of the bar, bytes_read * 71 / size, in the order told.
  void StreamProgress(std::int64_t bytes_read, std::int64_t size) override {
    steps.push_back(static_cast<int>(bytes_read * kStreamProgressSteps / size));
  }
  void StreamEnds() override { Add("stream ends"); }
  void Stopped(std::string_view line) override { Add("stopped", line); }
  void AwaitingChecksum() override { Add("awaiting checksum"); }
  void ChecksumConfirmed() override { Add("confirmed"); }
  void ChecksumRefused(std::span<const std::string> lines) override {
    Add("refused", Joined(lines));
  }
  void ReadyToFlash() override { Add("ready to flash"); }
  void Acknowledge(TypedAhead typed_ahead) override {
    Add("acknowledge", typed_ahead == TypedAhead::kDropped ? "keys dropped" : "keys kept");
  }

  std::vector<int> steps;

 private:
  bool overwrite_;
};

class FlashRunsTest : public linktest::BoxFixture {
 protected:
  // The box, and a port of the run's own on it.
  BoxSession OpenSession(const std::function<void(sim::Scenario&)>& change = {}) {
    sim::Scenario scenario;
    scenario.radio_on = true;
    if (change) change(scenario);
    StartSimulatorOnly(scenario);
    std::string reason;
    port_ = boxlink::OpenBoxPort(1, sim_->SlavePath(), 9600, reason);
    EXPECT_NE(port_, nullptr) << reason;
    screen_before_ = platform::Video().memory;
    return BoxSession(port_.get());
  }

  // The run drew nothing: the screen is as it was.
  void ExpectNothingDrawn() {
    EXPECT_TRUE(platform::Video().memory == screen_before_) << "the run drew";
  }

  void CloseSession() {
    if (port_) port_->Close();
    port_.reset();
    StopBox();
  }

  std::unique_ptr<platform::SerialPort> port_;
  decltype(platform::VideoState::memory) screen_before_{};
  test_support::ScratchDirectory dir_;
};

FlashFile SmallImage(std::size_t bytes = 600) {
  FlashFile file;
  file.Header("Radio software 3.00").Image(bytes).End();
  return file;
}

// The box's answer to the monitor request, as echoed: its prompt on a line
// of its own.
const Reports kMonitorEcho = {"line", "text:>"};
const std::string kCleared = "text:Flash RAM cleared";

Reports Then(Reports first, const Reports& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(FlashRunsTest, TheDownloadReportsWhatItsScreenShowsInOrder) {
  const FlashFile image = SmallImage(2000);
  const std::string checksum = image.ChecksumText();
  const std::string size = std::to_string(image.Text().size());
  const std::string good = dir_.Write("GOOD.HEX", image.Text());
  FlashFile no_end;
  no_end.Header("Radio software 3.00").Image(100);
  const std::string bad = dir_.Write("BAD.HEX", no_end.Text());
  const Reports loaded_at_38400 =
      Then(kMonitorEcho, {"line", kCleared, "line", "text:>", "load:38400 baud, 1 min",
                          "stream:" + size, "stream ends", "awaiting checksum"});

  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> box;
    std::string path;
    bool overwrite;
    DownloadResult result;
    std::int32_t baud;
    std::vector<std::string> message;
    Reports reports;
    bool streamed;  // the bar's steps ran to 71
  };
  const std::vector<Case> cases = {
      {"a complete load at 38400",
       {},
       good,
       true,
       DownloadResult::kLoaded,
       38400,
       {},
       Then(loaded_at_38400,
            {"line", "text:Checksum " + checksum, "line", "text:2000 bytes loaded", "line",
             "text:>", "confirmed", "ready to flash", "acknowledge:keys dropped"}),
       true},
      {"code in the box stays",
       [](sim::Scenario& box) { box.flash_code = kOldCode; },
       good,
       false,
       DownloadResult::kDeclined,
       0,
       {},
       Then(kMonitorEcho, {"line:Downloaded Code in RAM:", "line", "text:" + kOldCode.name, "line",
                           "text:Size 4096 bytes, checksum 1234", "line", "text:>",
                           "ask:" + std::string(kOverwriteQuestion)}),
       false},
      {"a box that does not enter its monitor",
       [](sim::Scenario& box) { box.ack = sim::AckMode::kSilent; },
       good,
       true,
       DownloadResult::kNoMonitor,
       0,
       {"Can't enter Flash-mode, no response from VEXO-box."},
       {"failed:Can't enter Flash-mode, no response from VEXO-box.", "acknowledge:keys kept"},
       false},
      {"a file without an end record",
       {},
       bad,
       true,
       DownloadResult::kBadFile,
       0,
       {"The Flash-file has no end record (S7, S8 or S9).",
        std::string("Nothing was sent: the VEXO-box's "
                    "RAM is as it was.")},
       {"failed:The Flash-file has no end record (S7, S8 or S9).|Nothing was sent: the VEXO-box's "
        "RAM is as it was.",
        "acknowledge:keys kept"},
       false},
      {"the load command not taken",
       [](sim::Scenario& box) { box.ignore_load_command = true; },
       good,
       true,
       DownloadResult::kNotLoading,
       38400,
       {"Can't download Flash-file to RAM in VEXO-box."},
       Then(kMonitorEcho,
            {"line", kCleared, "line", "text:>",
             "failed:Can't download Flash-file to RAM in VEXO-box.", "acknowledge:keys kept"}),
       false},
      {"the box's checksum differs",
       [](sim::Scenario& box) { box.wrong_load_checksum = true; },
       good,
       true,
       DownloadResult::kChecksumMismatch,
       38400,
       {"File downloaded, but VEXO didn't respond with correct",
        "S Record Checksum. (Should be " + checksum + ".)"},
       Then(loaded_at_38400,
            {"line", "text:Checksum " + util::HexWord(image.DataSum() + 1), "line",
             "text:2000 bytes loaded", "line", "text:>",
             "refused:File downloaded, but VEXO didn't respond with correct|S Record Checksum. "
             "(Should be " +
                 checksum + ".)",
             "line", kCleared, "line", "text:>", "acknowledge:keys kept"}),
       true},
      {"the box complains during the load",
       [](sim::Scenario& box) { box.load_complaint_after_records = 20; },
       good,
       true,
       DownloadResult::kStopped,
       38400,
       {"Downloading stoped by VEXO !"},
       Then(kMonitorEcho,
            {"line", kCleared, "line", "text:>", "load:38400 baud, 1 min", "stream:" + size,
             "stream ends", "stopped:Downloading stoped by VEXO !", "line", "text:Error: RAM full",
             "line", "text:>", "acknowledge:keys dropped"}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxSession session = OpenSession(c.box);
    DownloadRecorder observer(c.overwrite);

    const DownloadOutcome outcome = DownloadFlashFile(session, c.path, {}, observer);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.baud, c.baud);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(observer.Taken(), c.reports);
    // The bar grows one step or more at a time; a whole load reaches its end.
    EXPECT_TRUE(std::is_sorted(observer.steps.begin(), observer.steps.end()));
    EXPECT_EQ(std::adjacent_find(observer.steps.begin(), observer.steps.end()),
              observer.steps.end());
    if (c.streamed) {
      ASSERT_FALSE(observer.steps.empty());
      EXPECT_EQ(observer.steps.back(), kStreamProgressSteps);
      EXPECT_EQ(outcome.checksum_text, checksum);
    }
    if (c.result == DownloadResult::kBadFile) {
      EXPECT_EQ(Hex(PcBytes()), Hex({}));
    }
    // Once the box has taken the last command.
    Pass(500);
    EXPECT_EQ(port_->Baud(), 9600);
    EXPECT_EQ(sim_->BoxBaud(), 9600);
    EXPECT_EQ(session.line_speed, 9600);
    ExpectNothingDrawn();
    CloseSession();
  }
}

TEST_F(FlashRunsTest, TheLineDelayOfTheOptionsPausesAfterEveryLine) {
  FlashFile file;
  file.Header("Radio software 3.00").Image(320, '3', 32).End();  // 12 lines
  const std::string path = dir_.Write("DELAY.HEX", file.Text());
  for (int delay_ms : {0, 50}) {
    SCOPED_TRACE(delay_ms);
    BoxSession session = OpenSession();
    struct Timed final : DownloadRecorder {
      Timed(std::function<std::int64_t()> now) : DownloadRecorder(true), now_(std::move(now)) {}
      void StreamBegins(std::int64_t) override { begun = now_(); }
      void StreamEnds() override { ended = now_(); }
      std::function<std::int64_t()> now_;
      std::int64_t begun = 0;
      std::int64_t ended = 0;
    } observer([this] { return NowMillis(); });
    DownloadOptions options;
    options.transfer.line_delay_ms = delay_ms;

    EXPECT_EQ(DownloadFlashFile(session, path, options, observer).result, DownloadResult::kLoaded);
    EXPECT_GE(observer.ended - observer.begun, 12 * delay_ms);
    EXPECT_LT(observer.ended - observer.begun, 12 * delay_ms + 300);
    CloseSession();
  }
}

class RadioFlashRecorder final : public Recorder<RadioFlashObserver> {
 public:
  void RadioOff() override { Add("radio off"); }
  void BoxReady() override { Add("box ready"); }
};

TEST_F(FlashRunsTest, StartingAFlashingReportsTheRadioAndTheBoxsState) {
  const sim::FlashCode code{"Radio software 2.17", 65536, 0x0165};
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> box;
    RadioFlashResult result;
    int state;
    Reports reports;
    std::string error_text;  // the session's, afterwards
  };
  const Case cases[] = {
      {"a ready box takes the command",
       [&](sim::Scenario& box) { box.flash_code = code; },
       RadioFlashResult::kStarted,
       kFlashStateReady,
       {"box ready"},
       ""},
      {"the radio switched on first",
       [&](sim::Scenario& box) {
         box.flash_code = code;
         box.radio_on = false;
       },
       RadioFlashResult::kStarted,
       kFlashStateReady,
       {"radio off", "text:Turning on the radio...", "line:OK", "box ready"},
       ""},
      {"a radio that does not come on",
       [](sim::Scenario& box) {
         box.radio_on = false;
         box.presses_to_power_on = 99;
       },
       RadioFlashResult::kRadioNotOn,
       kFlashStateNoAnswer,
       {"radio off", "text:Turning on the radio..."},
       "Can't turn radio on, check connections"},
      {"no code in the box", {}, RadioFlashResult::kNotReady, kFlashStateNoCode, {}, ""},
      {"an idle box",
       [](sim::Scenario& box) { box.flash_state = kFlashStateIdle; },
       RadioFlashResult::kNotReady,
       kFlashStateIdle,
       {},
       ""},
      {"the monitor request refused",
       [&](sim::Scenario& box) {
         box.flash_code = code;
         box.refused_requests = {{0xEB, 0x13, 0x04}};
       },
       RadioFlashResult::kNotStarted,
       kFlashStateReady,
       {"box ready"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxSession session = OpenSession(c.box);
    RadioFlashRecorder observer;

    const RadioFlashOutcome outcome = StartRadioFlash(session, observer);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.state, c.state);
    EXPECT_EQ(observer.Taken(), c.reports);
    if (!c.error_text.empty()) {
      EXPECT_EQ(session.error_text, c.error_text);
    }
    if (c.result == RadioFlashResult::kStarted) {
      const Bytes pc = PcBytesSettled(1);
      EXPECT_EQ(Hex(Bytes(pc.end() - 2, pc.end())), Hex(TextBytes("P\r")));
    }
    ExpectNothingDrawn();
    CloseSession();
  }
}

TEST_F(FlashRunsTest, FlashInfoTellsTheBoxsDescriptionAsItComes) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> box;
    FlashInfoResult result;
    Reports reports;
  };
  const Case cases[] = {
      {"code in the box",
       [](sim::Scenario& box) { box.flash_code = kOldCode; },
       FlashInfoResult::kShown,
       {"line", "text:Downloaded Code in RAM:", "line", "text:" + kOldCode.name, "line",
        "text:Size 4096 bytes, checksum 1234", "line", "text:>"}},
      {"a box that does not enter its monitor",
       [](sim::Scenario& box) { box.ack = sim::AckMode::kSilent; },
       FlashInfoResult::kNoMonitor,
       {}},
      {"no answer to CS",
       [](sim::Scenario& box) { box.silent_commands = {"CS"}; },
       FlashInfoResult::kNoAnswer,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxSession session = OpenSession(c.box);
    Recorder<boxlink::RunObserver> echo;

    EXPECT_EQ(ReadFlashInfo(session, echo), c.result);
    EXPECT_EQ(echo.Taken(), c.reports);
    if (c.result == FlashInfoResult::kNoMonitor) {
      EXPECT_EQ(session.error_text, "Can't enter Flash-mode, no response from VEXO-box.");
    }
    ExpectNothingDrawn();
    CloseSession();
  }
}

TEST_F(FlashRunsTest, TheNoticesOfOneBoxAreItsOwnAndTheFlashingsEndIsTold) {
  struct Case {
    const char* name;
    bool code;  // the box flashes; else the radio asks for software
    int flash_ms;
    bool flashing;
    bool ended;  // the box's prompt came within 60 s
  };
  const Case cases[] = {
      {"a radio flashed", true, 600, true, true},
      {"a radio that never finishes", true, 61'000, true, false},
      {"a radio that asks for software", false, 600, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxSession session = OpenSession([&](sim::Scenario& box) {
      if (c.code) box.flash_code = kOldCode;
      box.flash_ms = c.flash_ms;
    });
    FlashNotices notices;
    sim_->RadioRequestsFlashing();
    while (!notices.Pending()) notices.WatchLine(session, 1000);
    EXPECT_EQ(notices.FlashingStarted(), c.flashing);
    EXPECT_EQ(notices.FlashRequested(), !c.flashing);
    if (c.flashing) {
      Recorder<boxlink::RunObserver> echo;
      EXPECT_EQ(AwaitFlashingEnd(session, echo), c.ended);
      const Reports reports = echo.Taken();
      if (c.ended) {
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), "text:>");
      }
    }
    notices.Reset();
    EXPECT_FALSE(notices.Pending());
    ExpectNothingDrawn();
    CloseSession();
  }
}

}  // namespace
}  // namespace flash
