// The box on the master side of a pty: the line's timing and speeds, the byte
// log, and the loop that feeds the engine. The loop blocks in ppoll() until the
// next byte is due, the PC writes, or a caller changes something.

#include "sim/box_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>

#include "sim/box_engine.h"
#include "sim/uart_line.h"

namespace sim {
namespace {

int BaudOf(speed_t speed) {
  struct Speed {
    speed_t code;
    int baud;
  };
  static constexpr Speed kSpeeds[] = {
      {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
      {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
      {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
      {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
      {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
  };
  for (const Speed& entry : kSpeeds) {
    if (entry.code == speed) return entry.baud;
  }
  return 0;
}

std::string SystemError(const char* call) {
  return std::string(call) + ": " + std::strerror(errno);
}

timespec Timespec(std::int64_t micros) {
  return {static_cast<time_t>(micros / 1'000'000), static_cast<long>(micros % 1'000'000) * 1000};
}

}  // namespace

// ---------------------------------------------------------------------------

void ByteLog::Append(const LoggedByte& entry) {
  {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  }
  changed_.notify_all();
}

std::vector<LoggedByte> ByteLog::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::uint8_t> ByteLog::Bytes(Direction direction) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> bytes;
  for (const LoggedByte& entry : entries_) {
    if (entry.direction == direction) bytes.push_back(entry.byte);
  }
  return bytes;
}

std::size_t ByteLog::Count(Direction direction) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(),
                    [direction](const LoggedByte& entry) { return entry.direction == direction; }));
}

bool ByteLog::WaitForCount(Direction direction, std::size_t count,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(
               entries_.begin(), entries_.end(),
               [direction](const LoggedByte& entry) { return entry.direction == direction; })) >=
           count;
  });
}

void ByteLog::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::string ByteLog::FormatLine(const LoggedByte& entry) {
  char line[48];
  std::snprintf(line, sizeof line, "%lld %s %02X", static_cast<long long>(entry.micros),
                entry.direction == Direction::kPcToBox ? "pc>box" : "box>pc", entry.byte);
  return line;
}

// ---------------------------------------------------------------------------

class BoxSimulator::Impl final : public BoxLine {
 public:
  explicit Impl(const Scenario& scenario) : engine(scenario, *this) {}

  ~Impl() override {
    for (int fd : {master, wake, watch}) {
      if (fd >= 0) close(fd);
    }
    if (log_file != nullptr) std::fclose(log_file);
  }

  std::int64_t Now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
  }

  void Wake() const {
    if (wake < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake, &one, sizeof one);
  }

  // The PC's speed as its side of the pty is set; 0 when it cannot be read.
  int PcBaud(bool transmitting) const {
    termios settings{};
    if (master < 0 || tcgetattr(master, &settings) != 0) return 0;
    return BaudOf(transmitting ? cfgetospeed(&settings) : cfgetispeed(&settings));
  }

  // --- BoxLine, called with the mutex held ---

  void Transmit(const std::vector<std::uint8_t>& bytes) override {
    if (bytes.empty() || master < 0) return;
    const std::int64_t now = Now();
    const bool paced = engine.scenario().pace_output;
    const double byte_micros = ByteMicros(box_baud);
    double begin = std::max(static_cast<double>(now), transmit_free);
    std::vector<LineByte> sent;
    for (std::uint8_t byte : bytes) {
      sent.push_back({std::llround(begin), byte});
      const std::int64_t done = paced ? std::llround(begin + byte_micros) : now;
      from_box.push_back({Direction::kBoxToPc, done, byte});
      begin += byte_micros;
    }
    if (paced) transmit_free = begin;
    Deliver(sent, box_baud, PcBaud(false), paced, now, to_pc);
    Wake();
  }

  std::int64_t TransmitDoneMicros() const override {
    const std::int64_t now = Now();
    if (!engine.scenario().pace_output) return now;
    return std::max(now, static_cast<std::int64_t>(std::ceil(transmit_free)));
  }

  void SetBaud(int baud) override { box_baud = baud; }

  void HangUp() override { hangup = true; }

  // Bytes sent at sender_baud as the receiver at receiver_baud gets them.
  static void Deliver(const std::vector<LineByte>& sent, int sender_baud, int receiver_baud,
                      bool paced, std::int64_t now, std::deque<LineByte>& queue) {
    std::vector<LineByte> arriving;
    if (receiver_baud == 0 || receiver_baud == sender_baud) {
      const auto byte_micros = std::llround(ByteMicros(sender_baud));
      for (const LineByte& byte : sent) arriving.push_back({byte.micros + byte_micros, byte.byte});
    } else {
      arriving = ReceiveAtSpeed(sent, sender_baud, receiver_baud);
    }
    for (LineByte& byte : arriving) {
      if (!paced) byte.micros = now;
      queue.push_back(byte);
    }
  }

  // --- the loop, with the mutex held except while it waits ---

  void ReadMaster() {
    std::uint8_t buffer[4096];
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count <= 0) {
      if (count == 0 || errno == EIO) SlaveGone();
      return;
    }
    const std::int64_t now = Now();
    const bool paced = engine.scenario().pace_input;
    int pc_baud = PcBaud(true);
    if (pc_baud == 0) pc_baud = box_baud;
    const double byte_micros = ByteMicros(pc_baud);
    double begin = std::max(static_cast<double>(now), receive_free);
    std::vector<LineByte> sent;
    for (ssize_t i = 0; i < count; ++i) {
      sent.push_back({std::llround(begin), buffer[i]});
      const std::int64_t done = paced ? std::llround(begin + byte_micros) : now;
      from_pc.push_back({Direction::kPcToBox, done, buffer[i]});
      begin += byte_micros;
    }
    if (paced) receive_free = begin;
    Deliver(sent, pc_baud, box_baud, paced, now, to_box);
  }

  void WriteDue(std::int64_t now) {
    std::vector<std::uint8_t> due;
    while (!to_pc.empty() && to_pc.front().micros <= now) {
      due.push_back(to_pc.front().byte);
      to_pc.pop_front();
    }
    write_blocked = false;
    // Nobody on the line: what the box sends goes nowhere, as on a real one.
    if (due.empty() || slave_closed) return;
    const ssize_t written = write(master, due.data(), due.size());
    const std::size_t done = written > 0 ? static_cast<std::size_t>(written) : 0;
    if (written < 0 && errno == EIO) {
      SlaveGone();
      return;
    }
    if (done < due.size()) {
      write_blocked = true;
      for (std::size_t i = due.size(); i > done; --i) to_pc.push_front({now, due[i - 1]});
    }
  }

  void ReleaseLog(std::int64_t now) {
    bool wrote = false;
    for (;;) {
      std::deque<LoggedByte>* next = nullptr;
      for (std::deque<LoggedByte>* queue : {&from_pc, &from_box}) {
        if (queue->empty() || queue->front().micros > now) continue;
        if (next == nullptr || queue->front().micros < next->front().micros) next = queue;
      }
      if (next == nullptr) break;
      log.Append(next->front());
      if (log_file != nullptr) {
        std::fprintf(log_file, "%s\n", ByteLog::FormatLine(next->front()).c_str());
        wrote = true;
      }
      next->pop_front();
    }
    if (wrote) std::fflush(log_file);
  }

  void SlaveGone() {
    if (engine.scenario().exit_when_slave_closes) {
      finished = true;
      return;
    }
    slave_closed = true;
    // The next open of the slave ends the wait; without inotify a slow check does.
    if (watch >= 0 && inotify_add_watch(watch, slave_path.c_str(), IN_OPEN) < 0) {
      close(watch);
      watch = -1;
    }
    // An open between the hang-up and the watch gave no event.
    if (!SlaveStillClosed()) slave_closed = false;
  }

  bool SlaveStillClosed() const {
    pollfd probe{master, POLLIN, 0};
    return poll(&probe, 1, 0) > 0 && (probe.revents & POLLHUP) && !(probe.revents & POLLIN);
  }

  std::optional<std::int64_t> NextDue() const {
    std::optional<std::int64_t> next = engine.NextDeadline();
    auto earliest = [&next](std::int64_t time) {
      if (!next || time < *next) next = time;
    };
    if (!to_pc.empty() && !write_blocked) earliest(to_pc.front().micros);
    if (!to_box.empty()) earliest(to_box.front().micros);
    if (!from_pc.empty()) earliest(from_pc.front().micros);
    if (!from_box.empty()) earliest(from_box.front().micros);
    return next;
  }

  void Loop(std::unique_lock<std::mutex>& lock, int stop_fd) {
    constexpr std::int64_t kSlaveCheckMicros = 100'000;
    while (!stop_requested && !finished) {
      const std::int64_t now = Now();
      ReleaseLog(now);
      WriteDue(now);
      while (!to_box.empty() && to_box.front().micros <= now) {
        const std::uint8_t byte = to_box.front().byte;
        to_box.pop_front();
        engine.Received(byte, now);
      }
      engine.Tick(now);
      ReleaseLog(now);
      if (hangup) {
        close(master);
        master = -1;
        break;
      }
      changed.notify_all();

      pollfd fds[4];
      nfds_t count = 0;
      fds[count++] = {wake, POLLIN, 0};
      const nfds_t stop_index = stop_fd >= 0 ? count : 99;
      if (stop_fd >= 0) fds[count++] = {stop_fd, POLLIN, 0};
      const nfds_t master_index = !slave_closed ? count : 99;
      if (!slave_closed) {
        fds[count++] = {master, static_cast<short>(POLLIN | (write_blocked ? POLLOUT : 0)), 0};
      }
      const nfds_t watch_index = slave_closed && watch >= 0 ? count : 99;
      if (watch_index != 99) fds[count++] = {watch, POLLIN, 0};

      std::optional<std::int64_t> due = NextDue();
      if (slave_closed && watch < 0) {
        due = std::min(due.value_or(now + kSlaveCheckMicros), now + kSlaveCheckMicros);
      }
      timespec timeout{};
      if (due) timeout = Timespec(std::max<std::int64_t>(0, *due - Now()));

      lock.unlock();
      const int ready = ppoll(fds, count, due ? &timeout : nullptr, nullptr);
      lock.lock();
      if (ready < 0 && errno != EINTR) {
        error = SystemError("ppoll");
        break;
      }
      if (fds[0].revents & POLLIN) {
        std::uint64_t drained = 0;
        [[maybe_unused]] ssize_t got = read(wake, &drained, sizeof drained);
      }
      if (stop_index != 99 && (fds[stop_index].revents & (POLLIN | POLLHUP))) break;
      if (master_index != 99) {
        const short events = fds[master_index].revents;
        if (events & POLLIN) {
          ReadMaster();
        } else if (events & (POLLHUP | POLLERR)) {
          SlaveGone();
        }
      }
      if (watch_index != 99 && (fds[watch_index].revents & POLLIN)) {
        char events[4096];
        while (read(watch, events, sizeof events) > 0) {
        }
        slave_closed = false;
      } else if (slave_closed && watch < 0 && !SlaveStillClosed()) {
        slave_closed = false;
      }
    }
    // Bytes already on their way are on the line: the log keeps them.
    ReleaseLog(std::numeric_limits<std::int64_t>::max());
    running = false;
    changed.notify_all();
  }

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  ByteLog log;
  std::FILE* log_file = nullptr;
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  int master = -1;
  int wake = -1;
  int watch = -1;
  std::string slave_path;
  std::string error;

  std::thread thread;
  bool running = false;
  bool stop_requested = false;
  bool finished = false;
  bool hangup = false;
  bool slave_closed = false;
  bool write_blocked = false;

  int box_baud = 9600;
  double transmit_free = 0;  // when the box's transmitter is next free
  double receive_free = 0;   // when the PC's last byte is complete on the line
  std::deque<LineByte> to_pc;   // bytes for the master, by the time they are due
  std::deque<LineByte> to_box;  // bytes the box's UART delivers, by time
  std::deque<LoggedByte> from_pc;
  std::deque<LoggedByte> from_box;

  BoxEngine engine;  // last: it sets the line's speed when built
};

// ---------------------------------------------------------------------------

BoxSimulator::BoxSimulator(Scenario scenario) : impl_(std::make_unique<Impl>(scenario)) {}

BoxSimulator::~BoxSimulator() { Stop(); }

bool BoxSimulator::Open() {
  std::lock_guard lock(impl_->mutex);
  Impl& box = *impl_;
  if (box.master >= 0) return true;
  if (box.hangup) {
    box.error = "the box has hung up";
    return false;
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) {
    box.error = SystemError("posix_openpt");
    return false;
  }
  char path[128];
  termios settings{};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, path, sizeof path) != 0 ||
      tcgetattr(master, &settings) != 0) {
    box.error = SystemError("pty set-up");
    close(master);
    return false;
  }
  // The slave's settings until the PC sets its own: raw 8N1 at 9600.
  cfmakeraw(&settings);
  settings.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&settings, B9600);
  cfsetospeed(&settings, B9600);
  if (tcsetattr(master, TCSANOW, &settings) != 0) {
    box.error = SystemError("tcsetattr");
    close(master);
    return false;
  }
  box.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (box.wake < 0) {
    box.error = SystemError("eventfd");
    close(master);
    return false;
  }
  box.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  box.master = master;
  box.slave_path = path;
  return true;
}

bool BoxSimulator::Start() {
  if (!Open()) return false;
  std::lock_guard lock(impl_->mutex);
  if (impl_->running || impl_->thread.joinable()) return impl_->running;
  impl_->running = true;
  impl_->stop_requested = false;
  impl_->thread = std::thread([box = impl_.get()] {
    std::unique_lock thread_lock(box->mutex);
    box->Loop(thread_lock, -1);
  });
  return true;
}

bool BoxSimulator::Run(int stop_fd) {
  if (!Open()) return false;
  std::unique_lock lock(impl_->mutex);
  if (impl_->running) return false;
  impl_->running = true;
  impl_->stop_requested = false;
  impl_->Loop(lock, stop_fd);
  return impl_->error.empty();
}

void BoxSimulator::Stop() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop_requested = true;
  }
  impl_->Wake();
  if (impl_->thread.joinable()) impl_->thread.join();
}

bool BoxSimulator::Running() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->running;
}

bool BoxSimulator::WaitUntilStopped(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [this] { return !impl_->running; });
}

std::string BoxSimulator::SlavePath() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->slave_path;
}

std::string BoxSimulator::ErrorText() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->error;
}

ByteLog& BoxSimulator::Log() { return impl_->log; }

bool BoxSimulator::SetLogFile(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    impl_->error = SystemError(("fopen " + path).c_str());
    return false;
  }
  if (impl_->log_file != nullptr) std::fclose(impl_->log_file);
  impl_->log_file = file;
  return true;
}

std::vector<RequestFrame> BoxSimulator::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine.requests();
}

bool BoxSimulator::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout,
                                 [&] { return impl_->engine.requests().size() >= count; });
}

std::size_t BoxSimulator::AcknowledgedAnswers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine.acknowledged_answers();
}

int BoxSimulator::BoxBaud() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine.baud();
}

bool BoxSimulator::InMonitor() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine.in_monitor();
}

void BoxSimulator::ReleaseXoff() {
  std::lock_guard lock(impl_->mutex);
  impl_->engine.ReleaseXoff();
}

void BoxSimulator::HoldXoff() {
  std::lock_guard lock(impl_->mutex);
  impl_->engine.HoldXoff(impl_->Now());
}

void BoxSimulator::SendRaw(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine.SendRaw(bytes);
}

bool BoxSimulator::RadioOn() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine.radio_on();
}

void BoxSimulator::SetRadioOn(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine.SetRadioOn(on);
}

int BoxSimulator::PowerKeyPresses() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine.power_key_presses();
}

std::optional<std::vector<std::uint8_t>> BoxSimulator::Element(ElementAddress address) const {
  std::lock_guard lock(impl_->mutex);
  const auto& eeprom = impl_->engine.eeprom();
  const auto element = eeprom.find(address);
  if (element == eeprom.end()) return std::nullopt;
  return element->second;
}

void BoxSimulator::SetElement(ElementAddress address, std::vector<std::uint8_t> data) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine.eeprom()[address] = std::move(data);
}

void BoxSimulator::RemoveElement(ElementAddress address) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine.eeprom().erase(address);
}

std::vector<EepromRecord> BoxSimulator::Eeprom() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<EepromRecord> records;
  for (const auto& [address, data] : impl_->engine.eeprom()) records.push_back({address, data});
  return records;
}

void BoxSimulator::SetEeprom(const std::vector<EepromRecord>& records) {
  std::lock_guard lock(impl_->mutex);
  auto& eeprom = impl_->engine.eeprom();
  eeprom.clear();
  for (const EepromRecord& record : records) eeprom[record.address] = record.data;
}

void BoxSimulator::SetVersions(const std::vector<std::uint8_t>& versions) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine.SetVersions(versions);
}

std::vector<std::uint8_t> BoxSimulator::DefaultVersions() {
  return {0x01, 0x02, 0x03, 0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x00, 0x00};
}

std::optional<FlashCode> BoxSimulator::FlashRam() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine.flash_ram();
}

void BoxSimulator::SetFlashRam(std::optional<FlashCode> code) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine.SetFlashRam(std::move(code));
}

void BoxSimulator::RadioRequestsFlashing() {
  std::lock_guard lock(impl_->mutex);
  impl_->engine.RadioRequestsFlashing(impl_->Now());
}

bool BoxSimulator::Flashing() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine.flashing();
}

bool BoxSimulator::LoadEeprom(const std::string& flex_path) {
  std::string error;
  const std::optional<std::vector<EepromRecord>> records = ReadFlexImage(flex_path, &error);
  if (!records) {
    std::lock_guard lock(impl_->mutex);
    impl_->error = error;
    return false;
  }
  SetEeprom(*records);
  return true;
}

bool BoxSimulator::SaveEeprom(const std::string& flex_path) const {
  std::string error;
  if (WriteFlexImage(flex_path, Eeprom(), "EEPROM of the simulated radio", &error)) return true;
  std::lock_guard lock(impl_->mutex);
  impl_->error = error;
  return false;
}

void BoxSimulator::SetScenario(const Scenario& scenario) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine.SetScenario(scenario);
  impl_->Wake();
}

Scenario BoxSimulator::CurrentScenario() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine.scenario();
}

}  // namespace sim
