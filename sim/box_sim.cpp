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

#include "sim/timed_box.h"

namespace sim {
namespace {

// The B constants are codes, not speeds, so they are looked up. A speed outside the table, B0
// included, gives 0, the value PcBaud() also returns when the settings cannot be read.
int BaudOf(speed_t speed) {
  struct Speed {
    speed_t code;
    int baud;
  };
  static constexpr Speed kSpeeds[] = {
      {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
      {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
      {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
      {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
  };
  for (const Speed& entry : kSpeeds) {
    if (entry.code == speed) return entry.baud;
  }
  return 0;
}

// Reads errno, so it has to come before any clean-up call that may overwrite it: Open() stores the
// text first and closes the descriptor after.
std::string SystemError(const char* call) {
  return std::string(call) + ": " + std::strerror(errno);
}

// 1'250'000 becomes 1 s and 250'000'000 ns. A negative time would give negative fields, which
// ppoll() rejects with EINVAL; Loop() therefore clamps the wait to 0 first.
timespec Timespec(std::int64_t micros) {
  return {static_cast<time_t>(micros / 1'000'000), static_cast<long>(micros % 1'000'000) * 1000};
}

}  // namespace

// ---------------------------------------------------------------------------

void ByteLog::Append(const LoggedByte& entry) {
  {
    // The inner scope drops the lock before the notify, so a woken waiter can take it at once.
    // With keeping off there is no notify, as no count has grown.
    std::lock_guard lock(mutex_);
    if (!keep_) return;
    entries_.push_back(entry);
  }
  changed_.notify_all();
}

void ByteLog::KeepEntries(bool keep) {
  std::lock_guard lock(mutex_);
  keep_ = keep;
  // Counts start again from 0 here, and while keeping is off a WaitForCount() for one byte or more
  // can only time out.
  if (!keep_) entries_.clear();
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

// The condition is tested before the first sleep, so a count already reached, or 0, returns true
// at once. The wait gives up the mutex while it sleeps, which lets Append() in, and every wake-up
// counts the entries afresh.
bool ByteLog::WaitForCount(Direction direction, std::size_t count,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                  [direction](const LoggedByte& entry) {
                                                    return entry.direction == direction;
                                                  })) >= count;
  });
}

// No notify: a smaller count cannot satisfy a waiter.
void ByteLog::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::string ByteLog::FormatLine(const LoggedByte& entry) {
  // The longest line is 20 characters of time, 6 of direction, 2 of hex and 2 spaces, 31 with the
  // terminator. Byte 0Dh from the PC at 1042 gives "1042 pc>box 0D".
  char line[48];
  std::snprintf(line, sizeof line, "%lld %s %02X", static_cast<long long>(entry.micros),
                entry.direction == Direction::kPcToBox ? "pc>box" : "box>pc", entry.byte);
  return line;
}

// ---------------------------------------------------------------------------

// A read waits until the line has taken this much of what came before.
constexpr std::size_t kReadAtRoom = kPcTransmitBuffer / 4;

// Ties the timed box to the pty's descriptors. No method here takes the mutex on its own; Loop()
// only releases and retakes the lock it was handed. An override that locked it would deadlock when
// called while the loop holds it.
class BoxSimulator::Impl final : public TimedBox {
 public:
  explicit Impl(const Scenario& scenario) : TimedBox(scenario) {}

  // The box's thread must have been joined by now, as it uses these descriptors; ~BoxSimulator()
  // sees to that. Descriptors not opened, or closed by a hang-up, are -1 and skipped.
  ~Impl() override {
    for (int fd : {master, wake, watch}) {
      if (fd >= 0) close(fd);
    }
    if (log_file != nullptr) std::fclose(log_file);
  }

  // Counts from construction, not from Start(), on a clock that changes to the system time do not
  // move.
  std::int64_t Now() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  }

  // The eventfd keeps its count until Loop() reads it, so a wake-up sent just before ppoll()
  // begins still ends that wait. A write fails with EAGAIN only when the counter is full, and then
  // it is readable anyway, so the result does not matter.
  void Wake() const {
    if (wake < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wake, &one, sizeof one);
  }

  // The PC's speed as its side of the pty is set; 0 when it cannot be read.
  int PcBaud(bool transmitting) const override {
    // On Linux tcgetattr() on the master returns the slave's settings, so the slave need not be
    // opened here, which would hide its closing from the loop.
    termios settings{};
    if (master < 0 || tcgetattr(master, &settings) != 0) return 0;
    return BaudOf(transmitting ? cfgetospeed(&settings) : cfgetispeed(&settings));
  }

  bool LineOpen() const override { return master >= 0; }

  // Ends the current wait so that Loop() works out its time-out again; otherwise it would sleep on
  // to the old one, or without end if there was none.
  void Queued() override { Wake(); }

  void Logged(const std::vector<LoggedByte>& released) override {
    if (log_file == nullptr) return;
    for (const LoggedByte& entry : released) {
      std::fprintf(log_file, "%s\n", ByteLog::FormatLine(entry).c_str());
    }
    // Flushed after each batch, so that the file is current while the box still runs.
    std::fflush(log_file);
  }

  // --- the loop, with the mutex held except while it waits ---

  // The PC's bytes are taken off the pty only as the line carries them, so
  // that the pty fills and a PC that writes ahead of the line waits.
  bool MasterWanted() const { return PcRoom() >= kReadAtRoom; }

  // False when nothing came.
  bool ReadMaster() {
    // Takes no more than the line model has room for. With no room the read would ask for 0 bytes
    // and return 0, which looks like a closed slave, so both callers go by MasterWanted() first.
    std::uint8_t buffer[kPcTransmitBuffer];
    const ssize_t count = read(master, buffer, std::min(sizeof buffer, PcRoom()));
    if (count <= 0) {
      // Linux reports EIO on the master once the slave's last descriptor is closed. Other errors,
      // such as EAGAIN, just mean nothing to read now.
      if (count == 0 || errno == EIO) SlaveGone();
      return false;
    }
    PcSent(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(count)));
    return true;
  }

  // What the PC wrote before a stop is on the line although the box never
  // got round to reading it (a stop and the PC's last bytes often come
  // together, more so on a busy machine): read it, so that the log holds it.
  void ReadWhatThePcSent() {
    // The poll does not wait, and the loop also ends once the room falls below kReadAtRoom, so a
    // PC that keeps writing cannot hold up the stop. After a hang-up master is -1 and nothing is
    // read.
    while (master >= 0 && !slave_closed && MasterWanted()) {
      pollfd probe{master, POLLIN, 0};
      if (poll(&probe, 1, 0) <= 0 || !(probe.revents & POLLIN) || !ReadMaster()) return;
    }
  }

  void WriteDue(std::int64_t now) {
    // Due bytes are taken out even when the slave is closed, so they are dropped at their time
    // instead of piling up for the next program that opens it.
    const std::vector<std::uint8_t> due = TakeDueForPc(now);
    write_blocked = false;
    // Nobody on the line: what the box sends goes nowhere, as on a real one.
    if (due.empty() || slave_closed) return;
    const ssize_t written = write(master, due.data(), due.size());
    // A full pty (EAGAIN) counts as 0 bytes written. If 10 bytes are due and 6 are accepted, the
    // last 4 go back through Unsent() and the loop asks for POLLOUT.
    const std::size_t done = written > 0 ? static_cast<std::size_t>(written) : 0;
    if (written < 0 && errno == EIO) {
      SlaveGone();
      return;
    }
    if (done < due.size()) {
      write_blocked = true;
      Unsent(std::span<const std::uint8_t>(due).subspan(done), now);
    }
  }

  // Reached from a failed read, a failed write or a POLLHUP. Either the run ends, or the loop
  // turns from the master to waiting for the next open.
  void SlaveGone() {
    if (engine().scenario().exit_when_slave_closes) {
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

  // Unread bytes from the PC count as not closed: the loop then polls the master again and reads
  // them before it comes back to the hang-up.
  bool SlaveStillClosed() const {
    pollfd probe{master, POLLIN, 0};
    return poll(&probe, 1, 0) > 0 && (probe.revents & POLLHUP) && !(probe.revents & POLLIN);
  }

  // Entered with the lock held and running set, and left with the lock held. Each pass does what
  // is due at one common time, then sleeps until the next due time or an event.
  void Loop(std::unique_lock<std::mutex>& lock, int stop_fd) {
    constexpr std::int64_t kSlaveCheckMicros = 100'000;
    while (!stop_requested && !finished) {
      const std::int64_t now = Now();
      ReleaseLog(now);
      WriteDue(now);
      RunBox(now);
      // Closing the master is what the PC sees as the hang-up. Open() makes no new pty while
      // hung_up() holds.
      if (hung_up()) {
        close(master);
        master = -1;
        break;
      }
      // Wakes WaitForRequests(), whose count RunBox() may have raised; the waiters get the mutex
      // when the loop releases it for its wait.
      changed.notify_all();

      pollfd fds[4];
      nfds_t count = 0;
      fds[count++] = {wake, POLLIN, 0};
      // 99 marks a descriptor left out of this pass; real indexes stay below 4. The master and the
      // watch are not polled together, so at most three entries are used.
      const nfds_t stop_index = stop_fd >= 0 ? count : 99;
      if (stop_fd >= 0) fds[count++] = {stop_fd, POLLIN, 0};
      // A hung-up master reports POLLHUP even when no events are asked for. Left in the set it
      // would end every ppoll() at once and the loop would spin.
      const nfds_t master_index = !slave_closed ? count : 99;
      if (!slave_closed) {
        fds[count++] = {
            master,
            static_cast<short>((MasterWanted() ? POLLIN : 0) | (write_blocked ? POLLOUT : 0)), 0};
      }
      const nfds_t watch_index = slave_closed && watch >= 0 ? count : 99;
      if (watch_index != 99) fds[count++] = {watch, POLLIN, 0};

      std::optional<std::int64_t> due = NextDue(write_blocked);
      if (slave_closed && watch < 0) {
        // With nothing due, or the next byte 5 s away, the wait is cut to 100 ms; a byte due in 30
        // ms still gets its 30 ms.
        due = std::min(due.value_or(now + kSlaveCheckMicros), now + kSlaveCheckMicros);
      }
      timespec timeout{};
      // The clock is read again because the work above took time: due at 12'500 and now 12'100
      // leaves 400 µs. An overdue byte gives 0, so ppoll() returns at once.
      if (due) timeout = Timespec(std::max<std::int64_t>(0, *due - Now()));

      // The only place where the loop lets other threads in. Whatever they change is picked up on
      // the next pass, as the loop tests its flags and due times again.
      lock.unlock();
      const int ready = ppoll(fds, count, due ? &timeout : nullptr, nullptr);
      lock.lock();
      // A signal is no error: revents are still 0 from the set-up, so the checks below find
      // nothing and the loop goes round again.
      if (ready < 0 && errno != EINTR) {
        error = SystemError("ppoll");
        break;
      }
      if (fds[0].revents & POLLIN) {
        // One read sets the counter back to 0 however many wake-ups came; left unread, it would
        // keep ppoll() from sleeping.
        std::uint64_t drained = 0;
        [[maybe_unused]] ssize_t got = read(wake, &drained, sizeof drained);
      }
      // POLLHUP counts as well, so closing the write end of a stop pipe also stops the box. The
      // descriptor is not read here.
      if (stop_index != 99 && (fds[stop_index].revents & (POLLIN | POLLHUP))) break;
      if (master_index != 99) {
        const short events = fds[master_index].revents;
        // POLLIN goes first because both can be set after a close: the PC's last bytes are read
        // before the hang-up is acted on.
        if (events & POLLIN) {
          ReadMaster();
        } else if (events & (POLLHUP | POLLERR)) {
          SlaveGone();
        }
      }
      if (watch_index != 99 && (fds[watch_index].revents & POLLIN)) {
        // Only the fact of an open matters, so the events are read and dropped until the
        // non-blocking read fails. If the opener has closed again already, the master's POLLHUP
        // leads back to SlaveGone().
        char events[4096];
        while (read(watch, events, sizeof events) > 0) {
        }
        slave_closed = false;
      } else if (slave_closed && watch < 0 && !SlaveStillClosed()) {
        slave_closed = false;
      }
    }
    // Comes before the last ReleaseLog(), so that these bytes are released to the log too.
    ReadWhatThePcSent();
    // Bytes already on their way are on the line: the log keeps them.
    ReleaseLog(std::numeric_limits<std::int64_t>::max());
    // Cleared last, so that whoever returns from WaitUntilStopped() finds the log complete.
    running = false;
    changed.notify_all();
  }

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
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
  // Set when the slave closes under exit_when_slave_closes. Unlike stop_requested, it is not reset
  // by Start() or Run().
  bool finished = false;
  bool slave_closed = false;
  bool write_blocked = false;
};

// ---------------------------------------------------------------------------

BoxSimulator::BoxSimulator(Scenario scenario) : impl_(std::make_unique<Impl>(scenario)) {}

// The thread holds a plain pointer to the Impl, so it must be joined before impl_ is destroyed.
BoxSimulator::~BoxSimulator() { Stop(); }

bool BoxSimulator::Open() {
  std::lock_guard lock(impl_->mutex);
  Impl& box = *impl_;
  if (box.master >= 0) return true;
  if (box.hung_up()) {
    box.error = "the box has hung up";
    return false;
  }
  // Non-blocking, because the loop reads and writes with the mutex held and a blocked call would
  // lock out every other caller. O_NOCTTY keeps the pty from becoming the process's controlling
  // terminal.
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
  // A failure is not an error: watch is then -1 and the loop looks for a reopened slave every 100
  // ms.
  box.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Set only when everything needed has succeeded, since master >= 0 is what marks the box as
  // open; after a failure Open() can be tried again.
  box.master = master;
  box.slave_path = path;
  return true;
}

bool BoxSimulator::Start() {
  if (!Open()) return false;
  std::lock_guard lock(impl_->mutex);
  // A run that ended by itself leaves its thread joinable, and assigning over such a thread would
  // terminate the program. Start() then returns false until Stop() has joined it.
  if (impl_->running || impl_->thread.joinable()) return impl_->running;
  // Set before the thread exists, so that a WaitUntilStopped() right after Start() does not take a
  // box that has yet to begin for a stopped one.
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

// The join is done without the mutex, which the loop needs to finish. A box under Run() has no
// thread to join, so there Stop() only asks; WaitUntilStopped() tells when the run is over.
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

// True at once for a box that was not started.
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

ByteLog& BoxSimulator::Log() { return impl_->log(); }

// Waits on the log's own mutex and not the box's, so the loop can go on adding bytes meanwhile.
bool BoxSimulator::WaitForLog(Direction direction, std::size_t count,
                              std::chrono::milliseconds timeout) {
  return impl_->log().WaitForCount(direction, count, timeout);
}

bool BoxSimulator::SetLogFile(const std::string& path) {
  std::lock_guard lock(impl_->mutex);
  // The new file is opened before the old one is closed, so on failure logging goes on to the old
  // file. Mode "w" empties an existing file.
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
  return impl_->engine().requests();
}

bool BoxSimulator::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout,
                                 [&] { return impl_->engine().requests().size() >= count; });
}

std::size_t BoxSimulator::AcknowledgedAnswers() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine().acknowledged_answers();
}

int BoxSimulator::BoxBaud() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine().baud();
}

bool BoxSimulator::InMonitor() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine().in_monitor();
}

void BoxSimulator::ReleaseXoff() {
  std::lock_guard lock(impl_->mutex);
  impl_->engine().ReleaseXoff();
}

void BoxSimulator::HoldXoff() {
  std::lock_guard lock(impl_->mutex);
  impl_->engine().HoldXoff(impl_->Now());
}

void BoxSimulator::SendRaw(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine().SendRaw(bytes);
}

bool BoxSimulator::RadioOn() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine().radio_on();
}

void BoxSimulator::SetRadioOn(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine().SetRadioOn(on);
}

int BoxSimulator::PowerKeyPresses() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine().power_key_presses();
}

std::optional<std::vector<std::uint8_t>> BoxSimulator::Element(ElementAddress address) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->Element(address);
}

void BoxSimulator::SetElement(ElementAddress address, std::vector<std::uint8_t> data) {
  std::lock_guard lock(impl_->mutex);
  // Creates the record if the radio does not have it, or replaces it whole.
  impl_->engine().eeprom()[address] = std::move(data);
}

void BoxSimulator::RemoveElement(ElementAddress address) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine().eeprom().erase(address);
}

std::vector<EepromRecord> BoxSimulator::Eeprom() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->Eeprom();
}

void BoxSimulator::SetEeprom(const std::vector<EepromRecord>& records) {
  std::lock_guard lock(impl_->mutex);
  impl_->SetEeprom(records);
}

void BoxSimulator::SetVersions(const std::vector<std::uint8_t>& versions) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine().SetVersions(versions);
}

// In the order SetVersions() describes: call processor 01 02 03, modem DSP 10 11, speech coder 20
// 21, box 30 31, then two zeros.
std::vector<std::uint8_t> BoxSimulator::DefaultVersions() {
  return {0x01, 0x02, 0x03, 0x10, 0x11, 0x20, 0x21, 0x30, 0x31, 0x00, 0x00};
}

std::optional<FlashCode> BoxSimulator::FlashRam() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine().flash_ram();
}

void BoxSimulator::SetFlashRam(std::optional<FlashCode> code) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine().SetFlashRam(std::move(code));
}

void BoxSimulator::RadioRequestsFlashing() {
  std::lock_guard lock(impl_->mutex);
  impl_->engine().RadioRequestsFlashing(impl_->Now());
}

bool BoxSimulator::Flashing() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine().flashing();
}

bool BoxSimulator::LoadEeprom(const std::string& flex_path) {
  std::lock_guard lock(impl_->mutex);
  return impl_->LoadEeprom(flex_path, impl_->error);
}

bool BoxSimulator::SaveEeprom(const std::string& flex_path) const {
  std::string error;
  // Eeprom() takes the mutex itself, so it has to run before the lock below. The file is written
  // from that copy with the mutex free, and the box keeps its timing during a slow write.
  if (WriteFlexImage(flex_path, Eeprom(), "EEPROM of the simulated radio", &error)) return true;
  std::lock_guard lock(impl_->mutex);
  impl_->error = error;
  return false;
}

void BoxSimulator::SetScenario(const Scenario& scenario) {
  std::lock_guard lock(impl_->mutex);
  impl_->engine().SetScenario(scenario);
  // The new scenario may make something due earlier than the time the loop is sleeping until.
  impl_->Wake();
}

Scenario BoxSimulator::CurrentScenario() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->engine().scenario();
}

}  // namespace sim
