#include "support/pty_pair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_support {

PtyPair::PtyPair(const PtySetup& setup) {
  winsize size{};
  size.ws_col = setup.columns;
  size.ws_row = setup.rows;
  const bool sized = setup.columns != 0 || setup.rows != 0;
  char name[256];
  if (openpty(&master_, &slave_, name, nullptr, sized ? &size : nullptr) != 0) {
    error_ = std::string("openpty: ") + std::strerror(errno);
    master_ = slave_ = -1;
    return;
  }
  slave_path_ = name;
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
