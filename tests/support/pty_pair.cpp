#include "support/pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_support {

PtyPair::PtyPair(const PtySetup& setup) {
  // Both ends close on exec: a program another thread starts meanwhile must
  // not hold this line open for its whole life.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) {
    error_ = std::string("posix_openpt: ") + std::strerror(errno);
    return;
  }
  char name[256];
  const char* failed = nullptr;
  if (grantpt(master_) != 0) {
    failed = "grantpt";
  } else if (unlockpt(master_) != 0) {
    failed = "unlockpt";
  } else if (ptsname_r(master_, name, sizeof name) != 0) {
    failed = "ptsname_r";
  } else if ((slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
    failed = "open of the slave";
  }
  if (failed != nullptr) {
    error_ = std::string(failed) + ": " + std::strerror(errno);
    CloseMaster();
    return;
  }
  slave_path_ = name;
  if (setup.columns != 0 || setup.rows != 0) {
    winsize size{};
    size.ws_col = setup.columns;
    size.ws_row = setup.rows;
    ioctl(master_, TIOCSWINSZ, &size);
  }
  if (setup.raw) {
    // Master and slave share one set of settings: this is the slave's line.
    termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
  }
  if (setup.non_blocking_master) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair() {
  CloseMaster();
  CloseSlave();
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtyPair::CloseSlave() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

}  // namespace test_support
