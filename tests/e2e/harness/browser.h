#pragma once
// vexoctrl on the simulated box with its file browser on a data directory,
// as the end-to-end tests start it. Header only, because the programs' paths
// come from the build of the including test.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programs.h"
#include "simulator_process.h"
#include "terminal_session.h"

namespace e2e {

// Fast enough to feel immediate, slow enough for a loaded test machine.
inline constexpr milliseconds kBrowserShown{5000};

// vexoctrl on the box at `slave_path`, reading `data_dir`, without the clock
// so that the screen is still when nothing happens.
inline SessionOptions BrowserOptions(const std::string& slave_path, const std::string& data_dir) {
  SessionOptions options;
  options.command = {kVexoctrl, "/P=" + slave_path, "/D=" + data_dir, "/N"};
  return options;
}

// vexoctrl and the box it runs against, vexobox-sim with `box_options`.
class Browser {
 public:
  explicit Browser(const std::string& data_dir, Terminal terminal = Terminal::kXterm,
                   std::vector<std::string> box_options = {"--radio-on"},
                   const std::string& working_directory = {})
      : box_(kSimulator, std::move(box_options)) {
    SessionOptions options = BrowserOptions(box_.SlavePath(), data_dir);
    options.working_directory = working_directory;
    options.terminal = terminal;
    session_ = std::make_unique<TerminalSession>(options);
  }

  TerminalSession& Session() { return *session_; }
  SimulatorProcess& Box() { return box_; }

  bool Shows(int row, std::string_view text, milliseconds timeout = kDefaultTimeout) {
    return session_->WaitForText(row, text, timeout);
  }
  // The entry at (column, row) is drawn black on white.
  bool Highlighted(int column, int row) {
    return session_->WaitFor([&] {
      const Cell cell = session_->CellAt(column, row);
      return cell.BackgroundColour() == 15 && cell.ForegroundColour() == 0;
    });
  }
  // Types a key and waits until the program has answered it and the screen
  // has settled (a key that changes nothing is given 300 ms).
  void Press(const Key& key) {
    const std::size_t mark = session_->Output().size();
    ASSERT_TRUE(session_->Type(key)) << Describe(key);
    session_->WaitFor([&] { return session_->Output().size() > mark; }, milliseconds(300));
    session_->WaitForQuiet(milliseconds(100));
  }
  // Esc until the program has ended: a message box of a command takes the
  // first one. The terminal is given back as it was.
  void End() {
    for (int attempt = 0; attempt < 5 && session_->Running(); ++attempt) {
      session_->Type(Named(KeyName::kEscape));
      session_->WaitForExit(milliseconds(1000));
    }
    ASSERT_TRUE(session_->WaitForExit()) << session_->Dump();
    EXPECT_EQ(session_->Exit()->Describe(), "exit code 0");
    EXPECT_EQ(session_->TermiosDifference(), "");
    EXPECT_FALSE(session_->AlternateScreen());
  }

 private:
  SimulatorProcess box_;
  std::unique_ptr<TerminalSession> session_;
};

}  // namespace e2e
