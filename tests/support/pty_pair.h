#pragma once
// A pseudo-terminal pair with both ends open, closed at the end: the master
// plays the far end of a serial line or the terminal the program draws on;
// the slave is the device the program opens by its path or is handed. Both
// ends close on exec and are no controlling terminal of the test.

#include <string>

namespace test_support {

struct PtySetup {
  // Bytes pass as they are both ways: no echo, no line editing, 8 bits.
  bool raw = false;
  // A read on the master returns at once when nothing is there.
  bool non_blocking_master = false;
  // The window size the slave reports; 0 x 0 sets none.
  unsigned short columns = 0;
  unsigned short rows = 0;
};

// The far end of a serial line, which never blocks the test.
inline constexpr PtySetup kSerialLine{.raw = true, .non_blocking_master = true};
// A terminal window of the program's own size, in the settings a new one has.
inline constexpr PtySetup kTerminalWindow{.columns = 80, .rows = 25};

class PtyPair {
 public:
  explicit PtyPair(const PtySetup& setup);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // False when the pair could not be made; Error() then names the call.
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // -1 once closed (or when the pair could not be made).
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& SlavePath() const { return slave_path_; }

  // The far end goes away: the slave's side reads end of line from now on.
  void CloseMaster();
  void CloseSlave();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string error_;
};

}  // namespace test_support
