#include "platform/serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;

// Each open tty beside the settings it had, where an end that cannot wait
// for the ports to close (a signal handler) finds them: a slot is taken,
// its settings written and then its descriptor, which a handler reads only
// once it is set.
struct HeldTty {
  std::atomic<bool> taken{false};
  std::atomic<int> fd{-1};
  struct termios saved {};
};
static_assert(std::atomic<int>::is_always_lock_free);
// More ports than this are still given back when they close, only not at once.
constexpr std::size_t kHeldTtys = 32;
HeldTty held_ttys[kHeldTtys];

int HoldTty(int fd, const struct termios& saved) {
  for (std::size_t slot = 0; slot < kHeldTtys; ++slot) {
    bool free = false;
    if (!held_ttys[slot].taken.compare_exchange_strong(free, true)) continue;
    held_ttys[slot].saved = saved;
    held_ttys[slot].fd.store(fd, std::memory_order_release);
    return static_cast<int>(slot);
  }
  return -1;
}

void ReleaseTty(int slot) {
  if (slot < 0) return;
  held_ttys[slot].fd.store(-1, std::memory_order_release);
  held_ttys[slot].taken.store(false);
}

speed_t SpeedConstant(std::int32_t baud) {
  switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
  }
}

std::uint16_t OpenErrorCode(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR: return kSerialNoSuchDevice;
    case EACCES:
    case EPERM:
    case EROFS: return kSerialAccessDenied;
    case EBUSY: return kSerialPortInUse;
    default: return kSerialIoError;
  }
}

// A read or write error that means the device is gone rather than busy.
bool LineGone(int error) { return error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

// The real device: a POSIX tty, opened without becoming the controlling
// terminal and locked with flock.
class TtyDevice final : public SerialDevice {
 public:
  // The tty of the path, or nullptr with the status (and, when the system
  // refused the open, its reason).
  static std::unique_ptr<TtyDevice> Open(const std::string& path, std::uint16_t& status,
                                         std::string& reason) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      status = OpenErrorCode(errno);
      reason = std::strerror(errno);
      return nullptr;
    }
    if (!::isatty(fd)) {
      ::close(fd);
      status = kSerialNotATty;
      return nullptr;
    }
    // flock binds root as well; TIOCEXCL keeps out openers that do not lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      status = kSerialPortInUse;
      return nullptr;
    }
    struct termios saved {};
    if (::tcgetattr(fd, &saved) != 0) {
      ::close(fd);
      status = kSerialNotATty;
      return nullptr;
    }
    return std::unique_ptr<TtyDevice>(new TtyDevice(fd, saved));
  }

  ~TtyDevice() override {
    ReleaseTty(held_slot_);
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);  // also drops the flock
  }

  std::uint16_t Start(const LineSettings& wanted) override {
    std::uint16_t status = Configure(wanted);
    if (status != kSerialOk) {
      Restore();
      return status;
    }
    ::ioctl(fd_, TIOCEXCL);
    ::tcflush(fd_, TCIOFLUSH);
    lsr_supported_ = -1;
    return kSerialOk;
  }

  std::uint16_t SetBaud(std::int32_t baud) override {
    struct termios line {};
    if (::tcgetattr(fd_, &line) != 0) return kSerialIoError;
    speed_t old_speed = ::cfgetospeed(&line);
    speed_t speed = SpeedConstant(baud);
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    struct termios applied {};
    if (::tcsetattr(fd_, TCSANOW, &line) != 0 || ::tcgetattr(fd_, &applied) != 0 ||
        ::cfgetospeed(&applied) != speed) {
      // Back to the rate that worked.
      ::cfsetispeed(&line, old_speed);
      ::cfsetospeed(&line, old_speed);
      ::tcsetattr(fd_, TCSANOW, &line);
      return kSerialBadBaudRate;
    }
    return kSerialOk;
  }

  std::uint16_t SetModemLines(bool dtr, bool rts, ModemLine state) override {
    int bits = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    if (::ioctl(fd_, state == ModemLine::kOn ? TIOCMBIS : TIOCMBIC, &bits) == 0 ||
        errno == ENOTTY || errno == EINVAL) {
      // A device without modem lines (a pty) has nothing to set.
      return kSerialOk;
    }
    return kSerialIoError;
  }

  Transfer Read(std::span<std::uint8_t> into) override {
    for (;;) {
      ssize_t count = ::read(fd_, into.data(), into.size());
      if (count > 0) return {static_cast<std::size_t>(count), false};
      if (count < 0 && errno == EINTR) continue;
      return {0, count == 0 || LineGone(errno)};
    }
  }

  Transfer Write(std::span<const std::uint8_t> bytes) override {
    for (;;) {
      ssize_t count = ::write(fd_, bytes.data(), bytes.size());
      if (count > 0) return {static_cast<std::size_t>(count), false};
      if (count < 0 && errno == EINTR) continue;
      return {0, count < 0 && LineGone(errno)};
    }
  }

  void SendFlowByte(std::uint8_t byte) override {
    // tcflow sends ahead of queued output where the driver can.
    if (::tcflow(fd_, byte == kXoff ? TCIOFF : TCION) == 0) return;
    [[maybe_unused]] ssize_t ignored = ::write(fd_, &byte, 1);
  }

  void RestartOutput() override { ::tcflow(fd_, TCOON); }
  void FlushInput() override { ::tcflush(fd_, TCIFLUSH); }
  void FlushOutput() override { ::tcflush(fd_, TCOFLUSH); }

  int OutputQueued() override {
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return 0;
    return queued;
  }

  bool OutputEmpty() override {
    if (OutputQueued() > 0) return false;
    if (lsr_supported_ != 0) {
      unsigned int lsr = 0;
      if (::ioctl(fd_, TIOCSERGETLSR, &lsr) == 0) {
        lsr_supported_ = 1;
        return (lsr & TIOCSER_TEMT) != 0;
      }
      lsr_supported_ = 0;
    }
    return true;
  }

  void WaitWritable(int timeout_ms) override {
    struct pollfd writable {
      fd_, POLLOUT, 0
    };
    ::poll(&writable, 1, timeout_ms);
  }

  void Watch(Host& host, std::function<void()> drain) override {
    host.WatchDescriptor(fd_, std::move(drain));
  }
  void Unwatch(Host& host) override { host.UnwatchDescriptor(fd_); }

  void Restore() override { ::tcsetattr(fd_, TCSANOW, &saved_); }

 private:
  TtyDevice(int fd, const struct termios& saved)
      : fd_(fd), saved_(saved), held_slot_(HoldTty(fd, saved)) {}

  std::uint16_t Configure(const LineSettings& wanted) {
    speed_t speed = SpeedConstant(wanted.baud);
    struct termios line = saved_;
    ::cfmakeraw(&line);
    line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    line.c_cflag |= kSizes[wanted.data_bits - 5] | CLOCAL | CREAD;
    if (wanted.stop_bits == 2) line.c_cflag |= CSTOPB;
    if (wanted.parity != Parity::kNone) line.c_cflag |= PARENB;
    if (wanted.parity == Parity::kOdd) line.c_cflag |= PARODD;
    // Flow control is done by the port, not by the tty: IXON would hide
    // XON/XOFF in both modes. INPCK and PARMRK mark bytes received with errors.
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNPAR | ISTRIP);
    line.c_iflag |= INPCK | PARMRK;
    line.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when empty, 0 only at end
    line.c_cc[VTIME] = 0;
    line.c_cc[VSTART] = kXon;
    line.c_cc[VSTOP] = kXoff;
    ::cfsetispeed(&line, speed);
    ::cfsetospeed(&line, speed);
    if (::tcsetattr(fd_, TCSANOW, &line) != 0) {
      return errno == EINVAL ? kSerialBadSettings : kSerialIoError;
    }
    // tcsetattr succeeds when any part was taken; the speed must be.
    struct termios applied {};
    if (::tcgetattr(fd_, &applied) != 0 || ::cfgetospeed(&applied) != speed) {
      return kSerialBadBaudRate;
    }
    return kSerialOk;
  }

  int fd_;
  struct termios saved_;
  int held_slot_;
  int lsr_supported_ = -1;  // TIOCSERGETLSR: -1 not yet known, 0 no, 1 yes
};

}  // namespace

bool SupportedBaud(std::int32_t baud) { return SpeedConstant(baud) != B0; }

void GiveBackSerialDevicesAtOnce() {
  for (HeldTty& held : held_ttys) {
    const int fd = held.fd.load(std::memory_order_acquire);
    if (fd >= 0) ::tcsetattr(fd, TCSANOW, &held.saved);
  }
}

std::unique_ptr<SerialDevice> OpenSystemSerialDevice(const std::string& path, std::uint16_t& status,
                                                     std::string& reason) {
  return TtyDevice::Open(path, status, reason);
}

bool NamesSerialDevice(std::string_view value) { return !value.empty() && value.front() == '/'; }

std::string ComPortDevice(int port_number) {
  if (port_number < 1 || port_number > 4) return {};
  std::string name = "VEXO_COM" + std::to_string(port_number);
  const char* value = std::getenv(name.c_str());
  if (value != nullptr && *value != '\0') return value;
  return "/dev/ttyS" + std::to_string(port_number - 1);
}

}  // namespace platform
