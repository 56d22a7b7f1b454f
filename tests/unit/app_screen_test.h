#pragma once
// What the application's screen tests share: the fake host watched at every
// blocking wait, a fresh program around each case, and a way to read the
// characters of a row back.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/file_list.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/video.h"
#include "support/fake_host.h"
#include "support/forwarding_host.h"
#include "support/fresh_program.h"
#include "support/screen_text.h"
#include "util/error_report.h"
#include "util/settings.h"

namespace app_test {

inline constexpr std::int64_t kMs = 1000;

inline constexpr platform::BiosKey kEscKey{0x1B, platform::scan::kEscScan};
inline constexpr platform::BiosKey kEnterKey{0x0D, platform::scan::kEnterScan};
inline constexpr platform::BiosKey kBackspaceKey{0x08, platform::scan::kBackspaceScan};

// The fake host; at_wait sees the world at every blocking wait. A program
// that polls a million times without waiting spins, and one whose wait runs
// an hour of virtual time never ends: either stops the test.
class WatchedHost final : public test_support::ForwardingHost<platform::FakeHost> {
 public:
  WatchedHost() : ForwardingHost(fake) {}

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

  platform::FakeHost fake;
  std::function<void()> at_wait;

 private:
  [[noreturn]] static void Stop(const char* why) {
    std::fprintf(stderr, "WatchedHost: %s\n", why);
    std::abort();
  }
  long polls_since_wait_ = 0;
};

using test_support::ScreenChars;
using test_support::Trimmed;

// A fresh program and host for every case of a table (no key left over from
// the last), default settings without clock and saver, errors only recorded,
// and an empty file list.
class AppScreenTest : public test_support::FreshProgramTest<WatchedHost> {
 protected:
  void SetUp() override {
    FreshProgramTest::SetUp();
    platform::SetLargestFreeBlockOverride(100'000'000);
    util::Settings().ClockOn = false;
    util::Settings().SaverDelay = 0;
    util::SetErrorReportMode(util::ErrorReporting::kRecordOnly);
    app::FileList() = app::FileListing{};
  }
  void TearDown() override {
    FreshProgramTest::TearDown();
    app::FileList() = app::FileListing{};
  }
};

}  // namespace app_test
