#include "support/memory_line.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <utility>

#include "platform/serial.h"
#include "sim/timed_box.h"

namespace test_support {

namespace {

constexpr std::uint8_t kMark = 0xFF;
// What the slave of a pty takes before its reader has read anything.
constexpr std::size_t kPtyHolds = 20 * 1024;
// The simulator reads the pty once its line has taken this much room.
constexpr std::size_t kReadAtRoom = sim::kPcTransmitBuffer / 4;

void Earliest(std::optional<std::int64_t>& earliest, std::optional<std::int64_t> time) {
  if (time && (!earliest || *time < *earliest)) earliest = time;
}

}  // namespace

// The line and the box on it. Times of the box and its log count from the
// line's start; the host's clock from the host's.
class MemoryLine::Impl final : public sim::TimedBox, public VirtualTimeSource {
 public:
  Impl(VirtualTimeHost& host, const sim::Scenario& scenario, bool connected)
      : sim::TimedBox(scenario),
        host_(host),
        connected_(connected),
        start_(host.NowMicros()),
        name_("memory-line-" + std::to_string(++count_)) {
    Registry()[name_] = this;
    platform::SetSerialDeviceOpener(OpenDevice);
    host_.SetSource(this);
  }

  ~Impl() override;

  VirtualTimeHost& host() { return host_; }
  const std::string& name() const { return name_; }
  // The box's time: microseconds since the line's start.
  std::int64_t LineNow() const { return now_; }
  std::string error;

  // Brings the line up to the host's time: a look at the box sees it as now.
  void CatchUp() { RunUntil(host_.NowMicros()); }

  void After(int after_ms, std::function<void()> action) {
    CatchUp();
    actions_.emplace(now_ + std::int64_t{after_ms} * 1000, std::move(action));
  }

  void Stop() {
    CatchUp();
    Finish();
  }
  bool Stopped() const { return stopped_; }

  // VirtualTimeSource
  std::optional<std::int64_t> NextEventMicros() override {
    std::optional<std::int64_t> next = NextEvent();
    if (next) *next += start_;
    return next;
  }

  void RunUntil(std::int64_t micros) override {
    // An action may look at the box meanwhile: the line is where it is.
    if (running_) return;
    running_ = true;
    const std::int64_t until = micros - start_;
    for (;;) {
      const std::optional<std::int64_t> next = NextEvent();
      if (!next || *next > until) break;
      now_ = std::max(now_, *next);
      Step();
    }
    now_ = std::max(now_, until);
    running_ = false;
  }

  bool WakeWatched() override {
    if (!drain_ || (pc_input_.empty() && !hung_up())) return false;
    // A copy: the drain may unwatch.
    std::function<void()> drain = drain_;
    drain();
    return true;
  }

  // The PC's end.
  std::unique_ptr<platform::SerialDevice> Open();
  void Closed(const Device* device);
  void Started(const platform::LineSettings& settings) {
    CatchUp();
    pc_baud_ = settings.baud;
    pc_input_.clear();
    pty_.clear();
  }
  void SetPcBaud(int baud) {
    CatchUp();
    pc_baud_ = baud;
  }
  platform::SerialDevice::Transfer Read(std::span<std::uint8_t> into) {
    CatchUp();
    const std::size_t count = std::min(into.size(), pc_input_.size());
    std::copy_n(pc_input_.begin(), count, into.begin());
    pc_input_.erase(pc_input_.begin(), pc_input_.begin() + static_cast<long>(count));
    return {count, count == 0 && hung_up()};
  }
  platform::SerialDevice::Transfer Write(std::span<const std::uint8_t> bytes) {
    CatchUp();
    if (hung_up()) return {0, true};
    // A box that no longer runs takes nothing off the line.
    if (stopped_) return {bytes.size(), false};
    // As much as the pty holds; the box's side reads it as its line makes
    // room.
    const std::size_t taken = std::min(bytes.size(), kPtyHolds - pty_.size());
    pty_.insert(pty_.end(), bytes.begin(), bytes.begin() + static_cast<long>(taken));
    ReadPty();
    return {taken, false};
  }
  // tcflush of the output: what the box's side has not read is gone.
  void FlushOutput() {
    CatchUp();
    pty_.clear();
  }
  void SendFlowByte(std::uint8_t byte) {
    CatchUp();
    if (!hung_up() && !stopped_) PcSent(std::span<const std::uint8_t>(&byte, 1));
  }
  void FlushInput() {
    CatchUp();
    pc_input_.clear();
  }
  void Watch(std::function<void()> drain) { drain_ = std::move(drain); }
  void Unwatch() { drain_ = nullptr; }

 protected:
  std::int64_t Now() const override { return now_; }
  int PcBaud(bool) const override { return pc_baud_; }
  bool LineOpen() const override { return !hung_up(); }

 private:
  static std::map<std::string, Impl*>& Registry() {
    static std::map<std::string, Impl*> lines;
    return lines;
  }
  static std::unique_ptr<platform::SerialDevice> OpenDevice(std::string_view path) {
    auto line = Registry().find(std::string(path));
    if (line == Registry().end()) return nullptr;
    return line->second->Open();
  }

  // In the line's time; none once the box no longer runs.
  std::optional<std::int64_t> NextEvent() const {
    if (stopped_) return std::nullopt;
    std::optional<std::int64_t> next = NextDue();
    if (!actions_.empty()) Earliest(next, actions_.begin()->first);
    return next;
  }

  // The simulator's read of the pty: once its line has room enough.
  void ReadPty() {
    const std::size_t room = PcRoom();
    if (pty_.empty() || room < std::min(kReadAtRoom, pty_.size())) return;
    const std::size_t count = std::min(room, pty_.size());
    const std::vector<std::uint8_t> read(pty_.begin(), pty_.begin() + static_cast<long>(count));
    pty_.erase(pty_.begin(), pty_.begin() + static_cast<long>(count));
    PcSent(read);
  }

  void Step() {
    ReleaseLog(now_);
    ReadPty();
    for (std::uint8_t byte : TakeDueForPc(now_)) {
      // Nobody on the line: what the box sends goes nowhere.
      if (device_ == nullptr) continue;
      pc_input_.push_back(byte);
      // As a tty with PARMRK gives a real FFh.
      if (byte == kMark) pc_input_.push_back(kMark);
    }
    if (connected_) {
      RunBox(now_);
    } else {
      DropAtBox(now_);
    }
    while (!actions_.empty() && actions_.begin()->first <= now_) {
      std::function<void()> action = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      action();
    }
    if (hung_up()) Finish();
  }

  void Finish() {
    // Bytes already on their way are on the line: the log keeps them.
    ReleaseLog(std::numeric_limits<std::int64_t>::max());
    stopped_ = true;
  }

  static inline int count_ = 0;
  VirtualTimeHost& host_;
  const bool connected_;
  const std::int64_t start_;
  const std::string name_;
  std::int64_t now_ = 0;
  bool running_ = false;
  bool stopped_ = false;
  std::multimap<std::int64_t, std::function<void()>> actions_;

  Device* device_ = nullptr;
  int pc_baud_ = 9600;                 // the slave's speed until the PC sets its own
  std::deque<std::uint8_t> pc_input_;  // as the tty would hand it over
  std::deque<std::uint8_t> pty_;       // written by the PC, not yet read by the box's side
  std::function<void()> drain_;
};

// The PC's end as the serial port drives it; like a pty in front of the
// simulator it takes some 20 KB at once, which the box's side reads as its
// line makes room: the line time is the line's.
class MemoryLine::Device final : public platform::SerialDevice {
 public:
  enum class Kind { kOpen, kRefused };
  Device(Impl& line, Kind kind) : line_(&line), kind_(kind) {}
  ~Device() override {
    if (line_ != nullptr && kind_ == Kind::kOpen) line_->Closed(this);
  }
  // The line went before its port.
  void Detach() { line_ = nullptr; }

  std::uint16_t Start(const platform::LineSettings& settings) override {
    if (kind_ == Kind::kRefused) return platform::kSerialPortInUse;
    if (Live()) line_->Started(settings);
    return platform::kSerialOk;
  }
  std::uint16_t SetBaud(std::int32_t baud) override {
    if (Live()) line_->SetPcBaud(baud);
    return platform::kSerialOk;
  }
  std::uint16_t SetModemLines(bool, bool, platform::ModemLine) override {
    Live();
    return platform::kSerialOk;
  }
  Transfer Read(std::span<std::uint8_t> into) override {
    return Live() ? line_->Read(into) : Transfer{0, true};
  }
  Transfer Write(std::span<const std::uint8_t> bytes) override {
    return Live() ? line_->Write(bytes) : Transfer{0, true};
  }
  // Like tcflow, ahead of the transmit buffer's limit.
  void SendFlowByte(std::uint8_t byte) override {
    if (Live()) line_->SendFlowByte(byte);
  }
  void RestartOutput() override {}
  void FlushInput() override {
    if (Live()) line_->FlushInput();
  }
  void FlushOutput() override {
    if (Live()) line_->FlushOutput();
  }
  int OutputQueued() override { return 0; }
  bool OutputEmpty() override { return true; }
  void WaitWritable(int) override {}
  void Watch(platform::Host&, std::function<void()> drain) override {
    if (line_ != nullptr) line_->Watch(std::move(drain));
  }
  void Unwatch(platform::Host&) override {
    if (line_ != nullptr) line_->Unwatch();
  }
  void Restore() override {}

 private:
  // Counts the call against the host's bound; false once the line is gone.
  bool Live() {
    if (line_ == nullptr) return false;
    line_->host().CountCall();
    return true;
  }

  Impl* line_;
  Kind kind_;
};

MemoryLine::Impl::~Impl() {
  Registry().erase(name_);
  if (Registry().empty()) platform::SetSerialDeviceOpener(nullptr);
  if (device_ != nullptr) device_->Detach();
  host_.DropSource(this);
}

std::unique_ptr<platform::SerialDevice> MemoryLine::Impl::Open() {
  // Like a pty whose master has closed, a line the box hung up is gone.
  if (hung_up()) return nullptr;
  if (device_ != nullptr) return std::make_unique<Device>(*this, Device::Kind::kRefused);
  auto device = std::make_unique<Device>(*this, Device::Kind::kOpen);
  device_ = device.get();
  return device;
}

void MemoryLine::Impl::Closed(const Device* device) {
  if (device != device_) return;
  CatchUp();
  device_ = nullptr;
  drain_ = nullptr;
  pc_input_.clear();
  if (engine().scenario().exit_when_slave_closes) Finish();
}

// ---------------------------------------------------------------------------

MemoryLine::MemoryLine(VirtualTimeHost& host, const sim::Scenario& scenario)
    : MemoryLine(host, scenario, true) {}

MemoryLine::MemoryLine(VirtualTimeHost& host, const sim::Scenario& scenario, bool connected)
    : impl_(std::make_unique<Impl>(host, scenario, connected)) {}

std::unique_ptr<MemoryLine> MemoryLine::Unconnected(VirtualTimeHost& host) {
  return std::unique_ptr<MemoryLine>(new MemoryLine(host, sim::Scenario{}, false));
}

MemoryLine::~MemoryLine() = default;

void MemoryLine::After(int after_ms, std::function<void()> action) {
  impl_->After(after_ms, std::move(action));
}

std::string MemoryLine::SlavePath() const { return impl_->name(); }
std::string MemoryLine::ErrorText() const { return impl_->error; }
void MemoryLine::Stop() { impl_->Stop(); }

bool MemoryLine::WaitUntilStopped(std::chrono::milliseconds timeout) const {
  return impl_->host().PassUntil([this] { return impl_->Stopped(); }, timeout.count());
}

sim::ByteLog& MemoryLine::Log() {
  impl_->CatchUp();
  return impl_->log();
}

bool MemoryLine::WaitForLog(sim::Direction direction, std::size_t count,
                            std::chrono::milliseconds timeout) {
  return impl_->host().PassUntil([&] { return impl_->log().Count(direction) >= count; },
                                 timeout.count());
}

std::vector<sim::RequestFrame> MemoryLine::Requests() const {
  impl_->CatchUp();
  return impl_->engine().requests();
}

bool MemoryLine::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  return impl_->host().PassUntil([&] { return impl_->engine().requests().size() >= count; },
                                 timeout.count());
}

std::size_t MemoryLine::AcknowledgedAnswers() const {
  impl_->CatchUp();
  return impl_->engine().acknowledged_answers();
}

int MemoryLine::BoxBaud() const {
  impl_->CatchUp();
  return impl_->engine().baud();
}

bool MemoryLine::InMonitor() const {
  impl_->CatchUp();
  return impl_->engine().in_monitor();
}

void MemoryLine::ReleaseXoff() {
  impl_->CatchUp();
  impl_->engine().ReleaseXoff();
}

void MemoryLine::HoldXoff() {
  impl_->CatchUp();
  impl_->engine().HoldXoff(impl_->LineNow());
}

void MemoryLine::SendRaw(const std::vector<std::uint8_t>& bytes) {
  impl_->CatchUp();
  impl_->engine().SendRaw(bytes);
}

bool MemoryLine::RadioOn() const {
  impl_->CatchUp();
  return impl_->engine().radio_on();
}

void MemoryLine::SetRadioOn(bool on) {
  impl_->CatchUp();
  impl_->engine().SetRadioOn(on);
}

int MemoryLine::PowerKeyPresses() const {
  impl_->CatchUp();
  return impl_->engine().power_key_presses();
}

std::optional<std::vector<std::uint8_t>> MemoryLine::Element(sim::ElementAddress address) const {
  impl_->CatchUp();
  return impl_->Element(address);
}

void MemoryLine::SetElement(sim::ElementAddress address, std::vector<std::uint8_t> data) {
  impl_->CatchUp();
  impl_->engine().eeprom()[address] = std::move(data);
}

void MemoryLine::RemoveElement(sim::ElementAddress address) {
  impl_->CatchUp();
  impl_->engine().eeprom().erase(address);
}

std::vector<sim::EepromRecord> MemoryLine::Eeprom() const {
  impl_->CatchUp();
  return impl_->Eeprom();
}

void MemoryLine::SetEeprom(const std::vector<sim::EepromRecord>& records) {
  impl_->CatchUp();
  impl_->SetEeprom(records);
}

void MemoryLine::SetVersions(const std::vector<std::uint8_t>& versions) {
  impl_->CatchUp();
  impl_->engine().SetVersions(versions);
}

bool MemoryLine::LoadEeprom(const std::string& flex_path) {
  impl_->CatchUp();
  return impl_->LoadEeprom(flex_path, impl_->error);
}

std::optional<sim::FlashCode> MemoryLine::FlashRam() const {
  impl_->CatchUp();
  return impl_->engine().flash_ram();
}

void MemoryLine::SetFlashRam(std::optional<sim::FlashCode> code) {
  impl_->CatchUp();
  impl_->engine().SetFlashRam(std::move(code));
}

void MemoryLine::RadioRequestsFlashing() {
  impl_->CatchUp();
  impl_->engine().RadioRequestsFlashing(impl_->LineNow());
}

bool MemoryLine::Flashing() const {
  impl_->CatchUp();
  return impl_->engine().flashing();
}

void MemoryLine::SetScenario(const sim::Scenario& scenario) {
  impl_->CatchUp();
  impl_->engine().SetScenario(scenario);
}

sim::Scenario MemoryLine::CurrentScenario() const {
  impl_->CatchUp();
  return impl_->engine().scenario();
}

}  // namespace test_support
