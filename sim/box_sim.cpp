#include "sim/box_sim.h"

// Placeholder bodies so that the API links while the box is being written.

namespace sim {

void ByteLog::Append(const LoggedByte& entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
  changed_.notify_all();
}
std::vector<LoggedByte> ByteLog::Entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}
std::vector<std::uint8_t> ByteLog::Bytes(Direction direction) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> bytes;
  for (const auto& entry : entries_) {
    if (entry.direction == direction) bytes.push_back(entry.byte);
  }
  return bytes;
}
std::size_t ByteLog::Count(Direction direction) const { return Bytes(direction).size(); }
bool ByteLog::WaitForCount(Direction direction, std::size_t count,
                           std::chrono::milliseconds) const {
  return Count(direction) >= count;
}
void ByteLog::Clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}
std::string ByteLog::FormatLine(const LoggedByte&) { return {}; }

std::optional<std::vector<EepromRecord>> ReadFlexImage(const std::string&, std::string*) {
  return std::nullopt;
}
bool WriteFlexImage(const std::string&, const std::vector<EepromRecord>&, const std::string&,
                    std::string*) {
  return false;
}

class BoxSimulator::Impl {
 public:
  Scenario scenario;
  ByteLog log;
};

BoxSimulator::BoxSimulator(Scenario scenario) : impl_(std::make_unique<Impl>()) {
  impl_->scenario = scenario;
}
BoxSimulator::~BoxSimulator() = default;
bool BoxSimulator::Open() { return false; }
bool BoxSimulator::Start() { return false; }
bool BoxSimulator::Run(int) { return false; }
void BoxSimulator::Stop() {}
bool BoxSimulator::Running() const { return false; }
bool BoxSimulator::WaitUntilStopped(std::chrono::milliseconds) const { return true; }
std::string BoxSimulator::SlavePath() const { return {}; }
std::string BoxSimulator::ErrorText() const { return "not written yet"; }
ByteLog& BoxSimulator::Log() { return impl_->log; }
bool BoxSimulator::SetLogFile(const std::string&) { return false; }
std::vector<RequestFrame> BoxSimulator::Requests() const { return {}; }
bool BoxSimulator::WaitForRequests(std::size_t, std::chrono::milliseconds) const { return false; }
std::size_t BoxSimulator::AcknowledgedAnswers() const { return 0; }
int BoxSimulator::BoxBaud() const { return 9600; }
bool BoxSimulator::InMonitor() const { return false; }
void BoxSimulator::ReleaseXoff() {}
void BoxSimulator::HoldXoff() {}
void BoxSimulator::SendRaw(const std::vector<std::uint8_t>&) {}
bool BoxSimulator::RadioOn() const { return false; }
void BoxSimulator::SetRadioOn(bool) {}
int BoxSimulator::PowerKeyPresses() const { return 0; }
std::optional<std::vector<std::uint8_t>> BoxSimulator::Element(ElementAddress) const {
  return std::nullopt;
}
void BoxSimulator::SetElement(ElementAddress, std::vector<std::uint8_t>) {}
void BoxSimulator::RemoveElement(ElementAddress) {}
std::vector<EepromRecord> BoxSimulator::Eeprom() const { return {}; }
void BoxSimulator::SetEeprom(const std::vector<EepromRecord>&) {}
void BoxSimulator::SetVersions(const std::vector<std::uint8_t>&) {}
std::vector<std::uint8_t> BoxSimulator::DefaultVersions() { return {}; }
bool BoxSimulator::LoadEeprom(const std::string&) { return false; }
bool BoxSimulator::SaveEeprom(const std::string&) const { return false; }
void BoxSimulator::SetScenario(const Scenario& scenario) { impl_->scenario = scenario; }
Scenario BoxSimulator::CurrentScenario() const { return impl_->scenario; }

}  // namespace sim
