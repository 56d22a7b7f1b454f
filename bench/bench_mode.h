#pragma once
// Every benchmark runs in one of two modes. In full (make bench) it measures
// at its full size and fails when a goal is missed. With --check (make test)
// it runs small and quick and only its correctness checks count: whatever it
// measures is printed, never asserted, so that a loaded or small machine
// cannot fail the test run.

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace bench {

enum class Mode { kFull, kCheck };

inline Mode ModeOf(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--check") return Mode::kCheck;
  }
  return Mode::kFull;
}

// One figure for the check run, another for the full one.
template <typename T>
T Sized(Mode mode, T check, T full) {
  return mode == Mode::kCheck ? check : full;
}

// The exit code: what arrived must be right in both modes, the goal counts
// only in full.
inline int Verdict(Mode mode, const char* name, bool correct, bool goal_met) {
  if (!correct) return 1;
  if (mode == Mode::kCheck) {
    std::printf("%s: check run, the figures above are not asserted\n", name);
    return 0;
  }
  if (!goal_met) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: the goal is missed\n", name);
  }
  return goal_met ? 0 : 1;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace bench
