#pragma once
// How a run tells its screen (or vexo's output) what it is doing, as a
// parser reports through callbacks: the run never draws and never waits for
// a key, so the same run serves the full-screen program, vexo and a second
// box unchanged. Every report has a default that ignores it, so that an
// observer takes only what its screen shows; a run with more to report
// derives its own observer from this one.

#include <cstdint>
#include <string_view>

namespace boxlink {

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // Text where the run stands, on the line being written (no line end).
  virtual void Text(std::string_view /*text*/) {}
  // A whole line of text.
  virtual void Line(std::string_view /*text*/) {}
  // Work done of the whole, in the run's own units.
  virtual void Progress(std::uint32_t /*done*/, std::uint32_t /*whole*/) {}
  // A question with a yes or no answer; without anyone to ask, no.
  virtual bool Ask(std::string_view /*question*/) { return false; }
  // The run is over: whether it succeeded, and the text that says so.
  virtual void Outcome(bool /*succeeded*/, std::string_view /*text*/) {}
};

}  // namespace boxlink
