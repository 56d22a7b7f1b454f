#include "sim/timed_box.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sim {

// The engine gets *this while the derived class does not exist yet. During its construction it can
// use SetBaud and HangUp, but nothing that reaches the pure virtuals Now, PcBaud or LineOpen.
TimedBox::TimedBox(const Scenario& scenario) : engine_(scenario, *this) {}

void TimedBox::Transmit(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty() || !LineOpen()) return;
  Send(bytes, Direction::kBoxToPc, box_baud_, PcBaud(false), engine_.scenario().pace_output,
       transmit_free_, from_box_, to_pc_);
  Queued();
}

std::int64_t TimedBox::TransmitDoneMicros() const {
  const std::int64_t now = Now();
  if (!engine_.scenario().pace_output) return now;
  // Rounded up so that the answer is not before the last byte's end: a transmitter free at 2083.33
  // gives 2084.
  return std::max(now, static_cast<std::int64_t>(std::ceil(transmit_free_)));
}

void TimedBox::Deliver(const std::vector<LineByte>& sent, int sender_baud, int receiver_baud,
                       bool paced, std::int64_t now, std::deque<LineByte>& queue) {
  std::vector<LineByte> arriving;
  // A receiver speed of 0 (unknown) counts as a match; start times then just move on by one byte
  // time.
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

void TimedBox::PcSent(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const int pc_baud = PcBaud(true);
  Send(bytes, Direction::kPcToBox, pc_baud == 0 ? box_baud_ : pc_baud, box_baud_,
       engine_.scenario().pace_input, receive_free_, from_pc_, to_box_);
}

// Entries leave from_pc_ through ReleaseLog, so room grows only after that ran. PcSent itself
// enforces no limit; the min keeps the unsigned subtraction from wrapping when more than the
// buffer's size is queued.
std::size_t TimedBox::PcRoom() const {
  if (!engine_.scenario().pace_input) return std::numeric_limits<std::size_t>::max();
  // What is still in from_pc_ has not yet left the line.
  return kPcTransmitBuffer - std::min(from_pc_.size(), kPcTransmitBuffer);
}

void TimedBox::Send(std::span<const std::uint8_t> bytes, Direction direction, int sender_baud,
                    int receiver_baud, bool paced, double& sender_free,
                    std::deque<LoggedByte>& logged, std::deque<LineByte>& delivered) {
  const std::int64_t now = Now();
  const double byte_micros = ByteMicros(sender_baud);
  // At 9600 baud a byte takes 1041.67 microseconds: two bytes sent at 0 on an idle line begin at 0
  // and 1042 and are complete at 1042 and 2083. The running time stays a double so that rounding
  // does not add up over a long batch.
  double begin = std::max(static_cast<double>(now), sender_free);
  std::vector<LineByte> sent;
  for (std::uint8_t byte : bytes) {
    sent.push_back({std::llround(begin), byte});
    const std::int64_t done = paced ? std::llround(begin + byte_micros) : now;
    logged.push_back({direction, done, byte});
    // Advances even when unpaced, because ReceiveAtSpeed needs frames that do not overlap.
    begin += byte_micros;
  }
  if (paced) sender_free = begin;
  Deliver(sent, sender_baud, receiver_baud, paced, now, delivered);
}

void TimedBox::ReleaseLog(std::int64_t now) {
  std::vector<LoggedByte> released;
  for (;;) {
    std::deque<LoggedByte>* next = nullptr;
    for (std::deque<LoggedByte>* queue : {&from_pc_, &from_box_}) {
      if (queue->empty() || queue->front().micros > now) continue;
      // The strict comparison gives a tie to from_pc_, which is looked at first.
      if (next == nullptr || queue->front().micros < next->front().micros) next = queue;
    }
    if (next == nullptr) break;
    log_.Append(next->front());
    released.push_back(next->front());
    next->pop_front();
  }
  if (!released.empty()) Logged(released);
}

std::vector<std::uint8_t> TimedBox::TakeDueForPc(std::int64_t now) {
  std::vector<std::uint8_t> due;
  while (!to_pc_.empty() && to_pc_.front().micros <= now) {
    due.push_back(to_pc_.front().byte);
    to_pc_.pop_front();
  }
  return due;
}

void TimedBox::Unsent(std::span<const std::uint8_t> bytes, std::int64_t now) {
  // Pushed last to first, so that the bytes stand in their old order ahead of those not yet due.
  for (std::size_t i = bytes.size(); i > 0; --i) to_pc_.push_front({now, bytes[i - 1]});
}

void TimedBox::RunBox(std::int64_t now) {
  while (!to_box_.empty() && to_box_.front().micros <= now) {
    const std::uint8_t byte = to_box_.front().byte;
    to_box_.pop_front();
    engine_.Received(byte, now);
  }
  // Timers run after the due bytes are handed over, and the log is released last so that it
  // includes what the engine just sent, if complete by now.
  engine_.Tick(now);
  ReleaseLog(now);
}

void TimedBox::DropAtBox(std::int64_t now) {
  while (!to_box_.empty() && to_box_.front().micros <= now) to_box_.pop_front();
  ReleaseLog(now);
}

std::optional<std::int64_t> TimedBox::NextDue(bool pc_side_blocked) const {
  std::optional<std::int64_t> next = engine_.NextDeadline();
  auto earliest = [&next](std::int64_t time) {
    if (!next || time < *next) next = time;
  };
  // Bytes put back by Unsent are due at once; counting them while the PC's side is blocked would
  // wake the owner over and over.
  if (!to_pc_.empty() && !pc_side_blocked) earliest(to_pc_.front().micros);
  if (!to_box_.empty()) earliest(to_box_.front().micros);
  if (!from_pc_.empty()) earliest(from_pc_.front().micros);
  if (!from_box_.empty()) earliest(from_box_.front().micros);
  return next;
}

std::optional<std::vector<std::uint8_t>> TimedBox::Element(ElementAddress address) const {
  const auto& eeprom = engine_.eeprom();
  const auto element = eeprom.find(address);
  if (element == eeprom.end()) return std::nullopt;
  return element->second;
}

std::vector<EepromRecord> TimedBox::Eeprom() const {
  std::vector<EepromRecord> records;
  for (const auto& [address, data] : engine_.eeprom()) records.push_back({address, data});
  return records;
}

void TimedBox::SetEeprom(const std::vector<EepromRecord>& records) {
  auto& eeprom = engine_.eeprom();
  eeprom.clear();
  // When an address occurs twice, the last record wins.
  for (const EepromRecord& record : records) eeprom[record.address] = record.data;
}

bool TimedBox::LoadEeprom(const std::string& flex_path, std::string& error_text) {
  // Read in full before SetEeprom clears anything, so a failed read leaves the EEPROM as it was.
  const std::optional<std::vector<EepromRecord>> records = ReadFlexImage(flex_path, &error_text);
  if (!records) return false;
  SetEeprom(*records);
  return true;
}

}  // namespace sim
