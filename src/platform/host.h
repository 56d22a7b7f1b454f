#pragma once
// The host the program runs on: the real terminal (console.h) or a stand-in
// that a test installs. Everything above the platform reaches the
// screen, the keyboard, the clock and the speaker through this interface.

#include <cstdint>
#include <functional>

namespace platform {

inline constexpr int kWaitForever = -1;
// The shortest time between two screen updates while output keeps coming.
inline constexpr int kFrameMillis = 20;

struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};

class Host {
 public:
  virtual ~Host() = default;

  // Sends what changed in video memory (cells, cursor, palette) to the screen.
  virtual void Present() = 0;
  // Takes in input that is already there and decodes it into Keyboard(),
  // without waiting.
  virtual void PollInput() = 0;
  // Presents the screen, then blocks until a key arrives, a watched
  // descriptor had data (its drain callback has run), or timeout_ms passed.
  // Returns early on any of these; callers loop on their own condition.
  virtual void Wait(int timeout_ms) = 0;
  // Like Wait, but only the keyboard is served: for delays, so that watched
  // descriptors do not cut them short.
  virtual void Sleep(int milliseconds) = 0;
  // Like Sleep, but what changed in video memory goes out only when the
  // last frame is a frame time old (kFrameMillis): for output that keeps
  // coming, shown once a frame instead of once a look. The next Wait or
  // Sleep shows the rest at once.
  virtual void SleepWithinFrame(int milliseconds) { Sleep(milliseconds); }
  // Milliseconds until the next frame may go out (kFrameMillis after the
  // last one); 0 when it may go now.
  virtual int MillisecondsToNextFrame() { return 0; }
  // Bytes sent to the screen so far (0 for a host that sends none), and
  // whether the screen's output is behind: bytes sent are still queued on
  // their way, or a write would block. A fade skips steps while it is.
  virtual std::uint64_t ScreenBytesSent() { return 0; }
  virtual bool ScreenOutputBehind() { return false; }
  virtual void Beep(int frequency_hz, int duration_ms) = 0;

  // Microseconds from an arbitrary start, never going back.
  virtual std::int64_t MonotonicMicros() = 0;
  virtual TimeOfDay LocalTime() = 0;

  // While the descriptor is watched, Wait wakes when it is readable and calls
  // drain first, which must read what is there (as a UART interrupt fills the
  // serial library's buffer). One watch per descriptor.
  virtual void WatchDescriptor(int fd, std::function<void()> drain) = 0;
  virtual void UnwatchDescriptor(int fd) = 0;
};

// The calling thread's host when it installed one (SetThreadHost), else the
// program's.
Host& CurrentHost();
// The host must outlive its use; nullptr goes back to the default host.
void SetHost(Host* host);
// A host for the calling thread alone, ahead of the program's: a thread that
// drives a port of its own waits on its own descriptors, never on another
// thread's. nullptr goes back to the program's host.
void SetThreadHost(Host* host);
// The host used while none is set. At start it is one that refuses every
// call with a message and aborts: a program must install its host first.
// Test programs make an in-memory host the default; nullptr restores the
// refusing one.
void SetDefaultHost(Host* host);

}  // namespace platform
