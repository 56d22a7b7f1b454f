#pragma once
// A host on the in-memory host's virtual clock for tests that run the link
// against an in-memory serial line (memory_line.h): time moves only when the
// program waits or sleeps, or when the test lets it pass, and then from event
// to event of the line and of the keys typed, so that a wait ends exactly when
// a byte arrives, a key falls due or its time is over. Wait and Sleep behave
// as the headless host's do on the real clock: a wait returns on a new key or
// on input for a watched port, never merely because keys are buffered.
//
// Bounds turn a program that would wait or spin for ever into a test failure
// with a message: virtual time, the number of waits, and the calls to the host
// and the line between two waits. Past a bound the host throws
// VirtualTimeExceeded out of the program's call (GoogleTest reports it with
// its text) and from then on lets every wait return at once, so that the test
// can tear down.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/keyboard.h"
#include "support/fake_host.h"
#include "support/forwarding_host.h"

namespace test_support {

class VirtualTimeExceeded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the host moves along with its clock (the in-memory line).
class VirtualTimeSource {
 public:
  virtual ~VirtualTimeSource() = default;
  // The next moment (host microseconds) at which something happens.
  virtual std::optional<std::int64_t> NextEventMicros() = 0;
  // Runs everything due up to that moment.
  virtual void RunUntil(std::int64_t micros) = 0;
  // Input (or a hang-up) for a watched port: runs its drain and says so, as
  // a readable descriptor ends a poll.
  virtual bool WakeWatched() = 0;
};

class VirtualTimeHost final : public ForwardingHost<platform::FakeHost> {
 public:
  struct Limits {
    std::int64_t virtual_seconds = 600;
    std::int64_t waits = 200'000;
    std::int64_t calls_between_waits = 2'000'000;
  };

  explicit VirtualTimeHost(platform::FakeHost& clock) : ForwardingHost(clock) {}

  void PollInput() override;
  void Wait(int timeout_ms) override;
  void Sleep(int milliseconds) override;
  std::int64_t MonotonicMicros() override;
  // No descriptor can wake a wait on virtual time.
  void WatchDescriptor(int fd, std::function<void()> drain) override;
  void UnwatchDescriptor(int) override {}

  // One source at a time; a source that goes drops itself.
  void SetSource(VirtualTimeSource* source) { source_ = source; }
  void DropSource(const VirtualTimeSource* source) {
    if (source_ == source) source_ = nullptr;
  }
  void SetLimits(const Limits& limits) { limits_ = limits; }

  // The key reaches the keyboard buffer after_ms from now, as if typed then.
  void TypeKey(platform::BiosKey key, int after_ms = 0);
  // The test waits: virtual time passes, the line runs, no key is delivered.
  void Pass(std::int64_t micros);
  // Lets time pass until done() holds (true) or timeout_ms went by (false).
  bool PassUntil(const std::function<bool()>& done, std::int64_t timeout_ms);

  // Counts a call of the program that does not wait (the line's port calls).
  void CountCall();
  std::int64_t NowMicros() const { return inner_.MonotonicMicros(); }
  const std::vector<std::pair<int, int>>& beeps() const { return inner_.beeps(); }
  // Waits and sleeps so far: a waiting program wakes for a reason.
  std::int64_t wakeups() const { return waits_; }

 private:
  bool DeliverDueKeys();
  void CountWait();
  // Moves the clock to that moment (not back) and runs the source up to it.
  void MoveTo(std::int64_t micros);
  [[noreturn]] void Exceeded(const std::string& what);

  VirtualTimeSource* source_ = nullptr;
  Limits limits_;
  std::multimap<std::int64_t, platform::BiosKey> keys_;  // due time in microseconds
  std::int64_t waits_ = 0;
  std::int64_t calls_since_wait_ = 0;
  bool exceeded_ = false;
};

}  // namespace test_support
