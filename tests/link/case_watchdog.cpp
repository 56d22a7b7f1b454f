// Every link case ends: one still running after its time on the real clock
// (a hang over a pty, or in anything else that blocks for real) is reported
// by name as failed, and the test program ends, since no wait inside the case
// can be cut short from outside. Cases on virtual time have bounds of their
// own (support/virtual_time_host.h); this one is for the real clock.
//
// VEXO_CASE_SECONDS sets the limit (0: none, for a debugger).

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

constexpr int kDefaultCaseSeconds = 30;

int CaseSeconds() {
  const char* text = std::getenv("VEXO_CASE_SECONDS");
  if (text == nullptr || *text == '\0') return kDefaultCaseSeconds;
  return std::atoi(text);
}

class CaseWatchdog final : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& info) override {
    if (limit_.count() <= 0) return;
    std::lock_guard lock(mutex_);
    name_ = std::string(info.test_suite_name()) + "." + info.name();
    deadline_ = std::chrono::steady_clock::now() + limit_;
    armed_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
    changed_.notify_all();
  }

  void OnTestEnd(const testing::TestInfo&) override {
    std::lock_guard lock(mutex_);
    armed_ = false;
    changed_.notify_all();
  }

  void OnTestProgramEnd(const testing::UnitTest&) override { End(); }
  ~CaseWatchdog() override { End(); }

 private:
  void End() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

  void Watch() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
      if (!armed_) {
        changed_.wait(lock);
        continue;
      }
      if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
          std::chrono::steady_clock::now() >= deadline_) {
        std::fprintf(stderr,
                     "[  FAILED  ] %s: still running after %lld s on the real clock; the case "
                     "hangs and the watchdog ends the test program\n",
                     name_.c_str(), static_cast<long long>(limit_.count()));
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
  }

  const std::chrono::seconds limit_{CaseSeconds()};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::string name_;
  std::chrono::steady_clock::time_point deadline_;
  bool armed_ = false;
  bool ending_ = false;
};

const bool kInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new CaseWatchdog);
  return true;
}();

}  // namespace
