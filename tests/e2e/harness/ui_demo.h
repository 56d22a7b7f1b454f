#pragma once
// ui_demo (tests/e2e/programs/ui_demo.cpp) in a terminal session: where it
// shows what, and how to start it. Header only, because the program's path
// comes from the build of the including test.

#include <memory>
#include <string>
#include <vector>

#include "programs.h"
#include "terminal_session.h"

namespace e2e::ui_demo {

// "Key: CC SS": the last BIOS key read, character and scan code in hex.
inline constexpr int kKeyRow = 4, kKeyColumn = 60;
inline constexpr int kResultRow = 22;  // answers and edited text

inline SessionOptions Options(Terminal terminal = Terminal::kXterm,
                              std::vector<std::string> arguments = {}) {
  SessionOptions options;
  options.command = {TestProgram("ui_demo")};
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.terminal = terminal;
  return options;
}

inline std::string KeyShown(const TerminalSession& session) {
  return session.Text(kKeyColumn, kKeyRow, 10);
}

// True once the first screen is drawn.
inline bool Ready(TerminalSession& session) {
  return session.WaitFor(
      [&] { return KeyShown(session) == "Key: -- --" && session.RowText(24).find("F1") == 1; });
}

}  // namespace e2e::ui_demo
