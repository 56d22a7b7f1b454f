#pragma once
// What the application's screen tests share: the fake host watched at every
// blocking wait, the in-memory screen reset around each case, and a way to
// read the characters of a row back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/file_list.h"
#include "support/fake_host.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "ui/input_line.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/error_report.h"
#include "util/settings.h"

namespace app_test {

inline constexpr std::int64_t kMs = 1000;

inline constexpr platform::BiosKey kEscKey{0x1B, platform::scan::kEsc};
inline constexpr platform::BiosKey kEnterKey{0x0D, platform::scan::kEnter};
inline constexpr platform::BiosKey kBackspaceKey{0x08, platform::scan::kBackspace};

// The fake host; at_wait sees the world at every blocking wait. A program
// that polls a million times without waiting spins, and one whose wait runs
// an hour of virtual time never ends: either stops the test.
class WatchedHost final : public platform::Host {
 public:
  void Present() override { fake.Present(); }
  void PollInput() override {
    if (++polls_since_wait_ > 1'000'000) Stop("polling without ever waiting");
    fake.PollInput();
  }
  void Wait(int timeout_ms) override {
    polls_since_wait_ = 0;
    if (at_wait) at_wait();
    if (fake.MonotonicMicros() > 3600LL * 1000000) Stop("the wait never ended");
    fake.Wait(timeout_ms);
  }
  void Sleep(int milliseconds) override { fake.Sleep(milliseconds); }
  void Beep(int frequency_hz, int duration_ms) override { fake.Beep(frequency_hz, duration_ms); }
  std::int64_t MonotonicMicros() override { return fake.MonotonicMicros(); }
  platform::TimeOfDay LocalTime() override { return fake.LocalTime(); }
  void WatchDescriptor(int, std::function<void()>) override {}
  void UnwatchDescriptor(int) override {}

  platform::FakeHost fake;
  std::function<void()> at_wait;

 private:
  [[noreturn]] static void Stop(const char* why) {
    std::fprintf(stderr, "WatchedHost: %s\n", why);
    std::abort();
  }
  long polls_since_wait_ = 0;
};

// Characters of screen row `row` from column `from` to column `to`.
inline std::string Chars(int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text.push_back(static_cast<char>(platform::Video().CharAt(column, row)));
  }
  return text;
}

inline std::string Trimmed(const std::string& text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A blank screen, no keys, a fresh host for every case of a table (no key
// left over from the last), default settings without clock and saver, and
// an empty file list.
class AppScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Video() = platform::VideoState{};
    util::CursorRememberCurrent();
    platform::Keyboard().Clear();
    host_ = std::make_unique<WatchedHost>();
    platform::SetHost(host_.get());
    platform::SetLargestFreeBlockOverride(100'000'000);
    util::Settings() = util::RunSettings{};
    util::Settings().ClockOn = false;
    util::Settings().SaverDelay = 0;
    util::SetErrorReportMode(util::ErrorReporting::kRecordOnly);
    ui::SetInsertMode(false);
    ui::ResetScreen();
    app::FileList() = app::FileListing{};
  }
  void TearDown() override {
    ui::ResetScreen();
    platform::Keyboard().Clear();
    platform::SetLargestFreeBlockOverride(std::nullopt);
    util::SetErrorReportMode(util::ErrorReporting::kInteractive);
    platform::SetHost(nullptr);
    app::FileList() = app::FileListing{};
  }

  WatchedHost& host() { return *host_; }

 private:
  std::unique_ptr<WatchedHost> host_;
};

}  // namespace app_test
