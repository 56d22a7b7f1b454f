// The bytes ui_demo sends to move its 9-cell highlight one line, against the
// bytes of a redraw that changes every cell of its screen: only what changed
// may go out.
// Prints the ratio; fails when the highlight did not move or the screen was
// not redrawn, and in full when the ratio is above 0.05.

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench_mode.h"
#include "harness/ui_demo.h"

namespace {

constexpr double kBound = 0.05;
constexpr int kMoves = 10;

}  // namespace

int main(int argc, char** argv) {
  const bench::Mode mode = bench::ModeOf(argc, argv);
  using namespace e2e;
  TerminalSession session(ui_demo::Options(Terminal::kXterm, {"--noclock"}));
  if (!ui_demo::Ready(session) || !session.WaitForQuiet(milliseconds(100))) {
    std::fprintf(stderr, "highlight_diff: ui_demo did not start\n%s", session.Dump().c_str());
    return 1;
  }
  std::size_t initial_paint = session.Output().size();

  // The highlight walks down the five names of the list from row 6.
  std::size_t worst_move = 0;
  for (int move = 1; move <= kMoves; ++move) {
    std::size_t mark = session.Output().size();
    session.Type(Char(U'5'));
    int row = 6 + move % 5;
    bool moved = session.WaitFor([&] { return session.CellAt(60, row).BackgroundColour() == 7; }) &&
                 session.WaitForQuiet(milliseconds(50));
    if (!moved) {
      std::fprintf(stderr, "highlight_diff: the highlight did not move to row %d\n%s", row,
                   session.Dump().c_str());
      return 1;
    }
    worst_move = std::max(worst_move, session.Output().size() - mark);
  }

  std::size_t mark = session.Output().size();
  session.Type(Char(U'6'));
  // Blue turns light blue, everywhere.
  if (!session.WaitFor([&] { return session.CellAt(40, 15).BackgroundColour() == 9; }) ||
      !session.WaitForQuiet(milliseconds(50))) {
    std::fprintf(stderr, "highlight_diff: the screen was not redrawn\n%s", session.Dump().c_str());
    return 1;
  }
  std::size_t full = session.Output().size() - mark;
  double ratio = static_cast<double>(worst_move) / static_cast<double>(full);
  std::printf("highlight_diff: moving the highlight %zu bytes (worst of %d), every cell %zu bytes, "
              "first paint %zu bytes: ratio %.4f, bound %.2f\n",
              worst_move, kMoves, full, initial_paint, ratio, kBound);
  session.Type(Char(U'0'));
  session.WaitForExit();
  return bench::Verdict(mode, "highlight_diff", true, ratio <= kBound);
}
