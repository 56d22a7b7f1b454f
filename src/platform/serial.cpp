#include "platform/serial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <thread>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace platform {

namespace {

constexpr std::uint8_t kXon = 0x11;
constexpr std::uint8_t kXoff = 0x13;
// How long Close lets buffered output go out before it discards the rest.
constexpr std::int64_t kCloseDrainMicros = 1'000'000;
// The longest a wait for input leaves output that the device could not take
// yet unattended: far less than a device holds at the line speed.
constexpr int kOutputWaitMs = 55;
// How often InputWaiting and SendQueued read the device at most: a stream
// asks once a line, and what the box says (a complaint, an XOFF) needs no
// quicker answer than this with a buffer's worth already on the line.
constexpr std::int64_t kInputLookMicros = 4000;
// A full output buffer takes more once this much of it has left the line: a
// stream wakes a few times for each buffer's worth, and the line still has
// the rest to carry meanwhile, so that it never runs dry.
constexpr std::int64_t kRefillBytes = kSerialBufferSize / 4;
// The far end's clock and ours differ a little, and a reader behind a pty
// takes what it holds a few milliseconds late: the buffer keeps this much
// line time free, so that the far end is never more than the buffer behind.
constexpr std::int64_t kFarEndSlackNanos = 20'000'000;
// Unpaced, a full device is waited for this long at most: keys are looked at
// in between.
constexpr int kUnpacedWaitMs = 20;

// An input buffer entry: the byte in the low 8 bits, the receive error code
// (without offset) above.
using Entry = std::uint32_t;

std::uint8_t EntryByte(Entry entry) { return static_cast<std::uint8_t>(entry & 0xFF); }
std::uint16_t EntryError(Entry entry) { return static_cast<std::uint16_t>(entry >> 8); }

std::int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SerialDeviceOpener& OpenerSlot() {
  static SerialDeviceOpener opener;
  return opener;
}

}  // namespace

struct SerialPort::State {
  std::unique_ptr<SerialDevice> device;
  std::string name;
  Host* host = nullptr;
  bool watched = false;
  bool lost = false;
  LineSettings settings;
  std::uint16_t status = kSerialOk;
  // The system's reason for the open failure that left open_status.
  std::string open_reason;
  std::uint16_t open_status = kSerialOk;

  FlowControl flow = FlowControl::kOff;
  int full_mark = kFlowFullMark;
  int resume_mark = kFlowResumeMark;
  bool xoff_sent = false;
  // XOFF from the other end holds the output (only while it is obeyed).
  bool output_held = false;

  std::deque<Entry> input;
  std::string output;
  MarkedByteDecoder decoder;
  // When the last byte handed to the device has left the line, in
  // nanoseconds of the host's clock, at the line speed: a pty takes tens of
  // kilobytes at once and has no line time of its own, and the far end of a
  // real line sees the bytes only then. What is handed over and not yet
  // carried counts against the output buffer, as the DOS library's 2000
  // bytes held everything unsent.
  std::int64_t line_busy_until = 0;
  // Bytes that Queue may still take without looking at the clock: a lower
  // bound of Room(), as time only makes more.
  std::size_t queue_credit = 0;
  std::int64_t handed_over = 0;
  // Off only where VEXO_LINE_PACING says so: a pty whose reader takes
  // everything at once (a benchmark of the stream's processor time).
  bool paced = true;
  // The device refused output: no write is tried again before a wait (a
  // full pty wakes its writer only once it has room).
  bool device_full = false;
  // When InputWaiting or SendQueued last read the device.
  std::int64_t input_looked_at = -kInputLookMicros;
  // Whether they read it now: no more than every kInputLookMicros.
  bool InputDue() {
    const std::int64_t now = Now();
    if (now - input_looked_at < kInputLookMicros && now >= input_looked_at) return false;
    input_looked_at = now;
    return true;
  }

  bool Usable() const { return device != nullptr && !lost; }
  bool HonoursXoff() const { return flow == FlowControl::kBothDirections; }
  std::int64_t Now() const { return host != nullptr ? host->MonotonicMicros() : SteadyMicros(); }

  std::int64_t NowNanos() const { return Now() * 1000; }

  // The line time of one byte, in nanoseconds (exact enough that a long
  // stream's clock keeps with the line's).
  std::int64_t CharNanos() const { return CharNanosAt(settings.baud); }
  std::int64_t CharNanosAt(std::int32_t baud) const {
    int bits =
        1 + settings.data_bits + (settings.parity == Parity::kNone ? 0 : 1) + settings.stop_bits;
    return std::int64_t{bits} * 1'000'000'000 / std::max<std::int32_t>(baud, 1);
  }

  std::int64_t LineNanosLeft() const {
    return std::max<std::int64_t>(line_busy_until - NowNanos(), 0);
  }

  // Handed to the device and not yet carried by the line, by the port's
  // clock (or what a real tty says it still holds, when more).
  std::size_t InFlight() {
    const std::int64_t char_nanos = CharNanos();
    std::int64_t bytes = (LineNanosLeft() + char_nanos - 1) / char_nanos;
    if (Usable()) bytes = std::max<std::int64_t>(bytes, DeviceQueued());
    return static_cast<std::size_t>(bytes);
  }
  // What the device says it holds, asked at most every kInputLookMicros (a
  // stream asks for room often; a pty always says 0).
  std::int64_t device_queued = 0;
  std::int64_t device_queued_at = -kInputLookMicros;
  std::int64_t DeviceQueued() {
    const std::int64_t now = Now();
    if (now - device_queued_at >= kInputLookMicros || now < device_queued_at) {
      device_queued_at = now;
      device_queued = device->OutputQueued();
    }
    return device_queued;
  }

  std::size_t Unsent() { return output.size() + InFlight(); }
  std::size_t Room() {
    const std::size_t slack = paced ? static_cast<std::size_t>(kFarEndSlackNanos / CharNanos()) : 0;
    const std::size_t size =
        kSerialBufferSize - std::min<std::size_t>(slack, kSerialBufferSize / 4);
    return size - std::min(Unsent(), size);
  }

  bool Held() const { return output_held && HonoursXoff(); }
  platform::Host& Waiter() const { return host != nullptr ? *host : CurrentHost(); }

  // What is unsent is dropped: a byte already on the line still completes.
  void DropOutput() {
    output.clear();
    device_full = false;
    queue_credit = 0;
    device_queued_at = -kInputLookMicros;
    if (!Usable()) return;
    device->FlushOutput();
    line_busy_until = std::min(line_busy_until, NowNanos() + CharNanos());
  }

  void MarkLost() {
    lost = true;
    output.clear();
    queue_credit = 0;
    output_held = false;
    UpdateWatch();
  }

  void UpdateWatch() {
    bool wanted = Usable() && host != nullptr && input.size() < kSerialBufferSize;
    if (wanted == watched) return;
    watched = wanted;
    if (wanted) {
      device->Watch(*host, [this] { Drain(); });
    } else {
      device->Unwatch(*host);
    }
  }

  // What the UART interrupt does: received bytes into the input buffer,
  // queued bytes out as far as the device takes them.
  void Drain() {
    device_full = false;
    ReadAvailable();
    // Just read: InputWaiting need not ask the device again at once.
    input_looked_at = Now();
    WriteOut();
  }

  void ReadAvailable() {
    if (!Usable()) return;
    std::uint8_t raw[512];
    // Raw bytes give no more entries than their number (but for an FFh held
    // over from the last read), so reading no more than the room keeps the
    // buffer within its size.
    while (input.size() < kSerialBufferSize) {
      std::size_t room = std::min(sizeof raw, kSerialBufferSize - input.size());
      SerialDevice::Transfer read = device->Read(std::span<std::uint8_t>(raw, room));
      if (read.count > 0) {
        for (std::size_t i = 0; i < read.count; ++i) {
          ReceivedByte received[2];
          int completed = decoder.Feed(raw[i], received);
          for (int k = 0; k < completed; ++k) Take(received[k].byte, received[k].error);
        }
        // A short read took all there was; asking again would only hear so.
        if (read.count < room) break;
        continue;
      }
      if (read.gone) MarkLost();
      break;
    }
    CheckInputMarks();
    UpdateWatch();
  }

  void Take(std::uint8_t byte, std::uint16_t error) {
    input.push_back(Entry{byte} | Entry{error} << 8);
    // XON and XOFF act when they arrive; they leave the buffer when a read
    // reaches them, so that a mode change in between still sees them as data.
    if (error == 0 && HonoursXoff()) {
      if (byte == kXoff) output_held = true;
      if (byte == kXon) output_held = false;
    }
  }

  void SkipFlowBytes() {
    if (!HonoursXoff()) return;
    while (!input.empty() && EntryError(input.front()) == 0 &&
           (EntryByte(input.front()) == kXon || EntryByte(input.front()) == kXoff)) {
      input.pop_front();
    }
  }

  void SendFlowByte(std::uint8_t byte) {
    if (Usable()) device->SendFlowByte(byte);
  }

  void CheckInputMarks() {
    if (flow == FlowControl::kOff) return;
    int count = static_cast<int>(input.size());
    if (!xoff_sent && count >= full_mark) {
      SendFlowByte(kXoff);
      xoff_sent = true;
    } else if (xoff_sent && count <= resume_mark) {
      SendFlowByte(kXon);
      xoff_sent = false;
    }
  }

  // Everything buffered goes to the device at once: the buffer's bound
  // already counts what the device holds.
  void WriteOut() {
    while (Usable() && !output.empty() && !Held() && !device_full) {
      SerialDevice::Transfer written = device->Write(std::span<const std::uint8_t>(
          reinterpret_cast<const std::uint8_t*>(output.data()), output.size()));
      if (written.count > 0) {
        output.erase(0, written.count);
        handed_over += static_cast<std::int64_t>(written.count);
        if (paced) {
          line_busy_until = std::max(line_busy_until, NowNanos()) +
                            static_cast<std::int64_t>(written.count) * CharNanos();
        }
        if (!output.empty()) device_full = true;
        continue;
      }
      if (written.gone) MarkLost();
      device_full = true;
      break;
    }
  }

  // Status for a call that found the port unusable.
  std::uint16_t DeadStatus() const { return device == nullptr ? kSerialNotOpen : kSerialLineLost; }

  // Drains and says whether the line can still move. One that cannot is
  // "ready" and "empty" for the transmitter tests, so that nobody waits on it.
  bool DrainLive() {
    Drain();
    status = Usable() ? kSerialOk : DeadStatus();
    return Usable();
  }

  void SetModemLines(bool dtr, bool rts, ModemLine state) {
    status = Usable() ? device->SetModemLines(dtr, rts, state) : DeadStatus();
  }

  void ReleaseDevice() {
    // A host that is no longer installed may be gone; only the current one is
    // told.
    if (watched && host != nullptr && host == &CurrentHost()) device->Unwatch(*host);
    watched = false;
    device.reset();
  }
};

int MarkedByteDecoder::Feed(std::uint8_t raw, ReceivedByte out[2]) {
  switch (state_) {
    case 1:
      if (raw == 0x00) {
        state_ = 2;
        return 0;
      }
      state_ = 0;
      out[0] = {0xFF, kSerialOk};
      if (raw == 0xFF) return 1;
      // Not a mark after all: FFh was data, and so is this byte.
      return 1 + Feed(raw, out + 1);
    case 2:
      state_ = 0;
      out[0] = {raw, parity_ == Parity::kNone ? kSerialFramingError : kSerialParityError};
      return 1;
    default:
      if (raw == 0xFF) {
        state_ = 1;
        return 0;
      }
      out[0] = {raw, kSerialOk};
      return 1;
  }
}

std::string_view SerialStatusText(std::uint16_t code) {
  switch (code % kSerialReportedOffset) {
    case kSerialOk: return "No error";
    case kSerialNotOpen: return "Port not open";
    case kSerialParityError: return "UART receiver parity error";
    case kSerialFramingError: return "UART receiver framing error";
    case kSerialTimeout: return "Receive time-out";
    case kSerialNoData: return "No character received";
    case kSerialOutputFull: return "Transmit buffer full";
    case kSerialPortInUse: return "Port is in use by another program";
    case kSerialNoSuchDevice: return "No such device";
    case kSerialAccessDenied: return "Access to the port denied";
    case kSerialNotATty: return "Not a serial port";
    case kSerialBadBaudRate: return "Bit rate not supported";
    case kSerialBadSettings: return "Line settings not supported";
    case kSerialLineLost: return "Line lost, the device has gone away";
    case kSerialIoError: return "Input/output error";
    case kSerialAlreadyOpen: return "Port already open";
    default: return "Unknown error";
  }
}

void SetSerialDeviceOpener(SerialDeviceOpener opener) { OpenerSlot() = std::move(opener); }

SerialPort::SerialPort() : state_(std::make_unique<State>()) {}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(std::string_view device, const LineSettings& settings) {
  State& s = *state_;
  if (s.device != nullptr) {
    s.status = kSerialAlreadyOpen;
    return false;
  }
  if (!SupportedBaud(settings.baud)) {
    s.status = kSerialBadBaudRate;
    return false;
  }
  std::string path(device);
  s.open_reason.clear();
  std::unique_ptr<SerialDevice> opened;
  if (OpenerSlot()) opened = OpenerSlot()(path);
  if (opened == nullptr) {
    std::uint16_t status = kSerialOk;
    opened = OpenSystemSerialDevice(path, status, s.open_reason);
    if (opened == nullptr) {
      s.status = status;
      s.open_status = status;
      return false;
    }
  }
  if (settings.data_bits < 5 || settings.data_bits > 8 || settings.stop_bits < 1 ||
      settings.stop_bits > 2) {
    opened.reset();
    s.status = kSerialBadSettings;
    return false;
  }
  std::uint16_t started = opened->Start(settings);
  if (started != kSerialOk) {
    opened.reset();
    s.status = started;
    return false;
  }
  s.device = std::move(opened);
  s.name = path;
  s.lost = false;
  s.settings = settings;
  s.decoder = MarkedByteDecoder(settings.parity);
  s.input.clear();
  s.output.clear();
  s.flow = FlowControl::kOff;
  s.xoff_sent = false;
  s.output_held = false;
  s.host = &CurrentHost();
  s.line_busy_until = 0;
  s.queue_credit = 0;
  s.handed_over = 0;
  s.device_full = false;
  const char* pacing = std::getenv("VEXO_LINE_PACING");
  s.paced = pacing == nullptr || std::string_view(pacing) != "off";
  s.SetModemLines(true, true, ModemLine::kOff);
  s.UpdateWatch();
  s.status = kSerialOk;
  return true;
}

void SerialPort::Close() {
  State& s = *state_;
  if (s.device == nullptr) return;
  if (!s.lost) {
    // Output the box still holds back with XOFF is stale by now (a request
    // already reported as failed among it): it is dropped, not sent in one
    // burst as the port goes.
    if (s.output_held && s.HonoursXoff()) {
      s.output.clear();
      s.device->FlushOutput();
    }
    // Neither an XOFF from the box nor a stopped tty may hold the exit.
    s.device->RestartOutput();
    s.output_held = false;
    if (s.xoff_sent) s.SendFlowByte(kXon);
    std::int64_t deadline = SteadyMicros() + kCloseDrainMicros;
    for (;;) {
      s.device_full = false;
      s.WriteOut();
      if (s.lost || (s.output.empty() && s.device->OutputEmpty())) break;
      std::int64_t left = deadline - SteadyMicros();
      if (left <= 0) break;
      int wait_ms = static_cast<int>(std::min<std::int64_t>(left / 1000 + 1, 20));
      if (s.output.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      } else {
        s.device->WaitWritable(wait_ms);
      }
    }
    // What is still queued would make closing wait for it.
    if (!s.lost && (!s.output.empty() || s.device->OutputQueued() > 0)) s.device->FlushOutput();
  }
  s.device->Restore();
  s.ReleaseDevice();
  s.host = nullptr;
  s.lost = false;
  s.input.clear();
  s.output.clear();
  s.flow = FlowControl::kOff;
  s.xoff_sent = false;
  s.output_held = false;
  s.status = kSerialOk;
}

bool SerialPort::IsOpen() const { return state_->device != nullptr; }
bool SerialPort::LineLost() const { return state_->lost; }
const std::string& SerialPort::Device() const { return state_->name; }
std::uint16_t SerialPort::Status() const { return state_->status; }

std::string_view SerialPort::StatusText() const {
  const State& s = *state_;
  if (s.device == nullptr && !s.open_reason.empty() && s.status == s.open_status) {
    return s.open_reason;
  }
  return SerialStatusText(s.status);
}
std::int32_t SerialPort::Baud() const { return state_->settings.baud; }
FlowControl SerialPort::Flow() const { return state_->flow; }
int SerialPort::InputCount() const { return static_cast<int>(state_->input.size()); }

bool SerialPort::SetBaud(std::int32_t baud) {
  State& s = *state_;
  if (!s.Usable()) {
    s.status = s.DeadStatus();
    return false;
  }
  if (!SupportedBaud(baud)) {
    s.status = kSerialBadBaudRate;
    return false;
  }
  s.status = s.device->SetBaud(baud);
  if (s.status != kSerialOk) return false;
  // What the line has still to carry goes at the new speed.
  const auto in_flight = static_cast<std::int64_t>(s.InFlight());
  s.settings.baud = baud;
  if (in_flight > 0) s.line_busy_until = s.NowNanos() + in_flight * s.CharNanos();
  s.queue_credit = 0;
  return true;
}

void SerialPort::SetDtr(ModemLine state) { state_->SetModemLines(true, false, state); }
void SerialPort::SetRts(ModemLine state) { state_->SetModemLines(false, true, state); }

void SerialPort::SetFlowControl(FlowControl mode, int full_mark, int resume_mark) {
  State& s = *state_;
  full_mark = std::clamp(full_mark, 1, kSerialBufferSize);
  resume_mark = std::clamp(resume_mark, 0, full_mark - 1);
  s.flow = mode;
  s.full_mark = full_mark;
  s.resume_mark = resume_mark;
  if (!s.HonoursXoff()) s.output_held = false;
  if (mode == FlowControl::kOff && s.xoff_sent) {
    s.SendFlowByte(kXon);
    s.xoff_sent = false;
  }
  s.CheckInputMarks();
  s.WriteOut();
  s.status = s.device == nullptr ? kSerialNotOpen : kSerialOk;
}

void SerialPort::PutByte(std::uint8_t byte) { PutString(std::span<const std::uint8_t>(&byte, 1)); }

std::size_t SerialPort::Queue(std::span<const std::uint8_t> bytes) {
  State& s = *state_;
  if (!s.Usable()) {
    s.status = s.DeadStatus();
    return 0;
  }
  if (s.Held()) return 0;
  if (s.queue_credit < bytes.size()) s.queue_credit = s.Room();
  const std::size_t taken = std::min(s.queue_credit, bytes.size());
  s.queue_credit -= taken;
  s.output.append(reinterpret_cast<const char*>(bytes.data()), taken);
  s.status = kSerialOk;
  return taken;
}

bool SerialPort::Queue(std::uint8_t byte) {
  State& s = *state_;
  if (!s.Usable()) {
    s.status = s.DeadStatus();
    return false;
  }
  if (s.Held()) return false;
  // The clock is looked at only once the room last seen is used up.
  if (s.queue_credit == 0) s.queue_credit = s.Room();
  if (s.queue_credit == 0) return false;
  --s.queue_credit;
  s.output.push_back(static_cast<char>(byte));
  s.status = kSerialOk;
  return true;
}

void SerialPort::SendQueued() {
  State& s = *state_;
  // A stream hands over every kilobyte or so: what has arrived is taken in
  // at most every 4 ms (every wait takes it in as well).
  if (s.InputDue()) s.ReadAvailable();
  s.WriteOut();
  s.status = s.Usable() ? kSerialOk : s.DeadStatus();
}

int SerialPort::QueuedCount() const { return static_cast<int>(state_->output.size()); }

int SerialPort::UnsentCount() const { return static_cast<int>(state_->Unsent()); }

std::int64_t SerialPort::HandedOverCount() const { return state_->handed_over; }

void SerialPort::DropOutput() {
  State& s = *state_;
  s.DropOutput();
  s.status = s.device == nullptr ? kSerialNotOpen : kSerialOk;
}

bool SerialPort::InputWaiting() {
  State& s = *state_;
  // Asked once a line while records stream: the device is read no more than
  // every 4 ms (what came meanwhile waits in it; every wait reads it
  // as well).
  if (s.InputDue()) s.ReadAvailable();
  s.SkipFlowBytes();
  const bool ready = !s.input.empty();
  s.status = ready || s.Usable() ? kSerialOk : s.DeadStatus();
  return ready;
}

void SerialPort::PutString(std::string_view text) {
  PutString(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size()));
}

void SerialPort::PutString(std::span<const std::uint8_t> bytes) {
  State& s = *state_;
  if (!s.Usable()) {
    s.status = s.DeadStatus();
    return;
  }
  s.ReadAvailable();
  s.status = kSerialOk;
  s.queue_credit = 0;
  // A string is not cut while the line moves: the rest waits for the room
  // that the line makes (a frame after a long stream of text). Held by
  // XOFF, what does not fit is dropped.
  for (;;) {
    const std::size_t taken = std::min(s.Room(), bytes.size());
    s.output.append(reinterpret_cast<const char*>(bytes.data()), taken);
    bytes = bytes.subspan(taken);
    s.WriteOut();
    if (bytes.empty() || !s.Usable() || s.Held()) break;
    const std::int64_t needed = static_cast<std::int64_t>(bytes.size()) * s.CharNanos();
    s.Waiter().Wait(static_cast<int>(
        std::clamp<std::int64_t>((needed + 999'999) / 1'000'000, 1, kOutputWaitMs)));
    s.device_full = false;
    s.ReadAvailable();
  }
  if (!bytes.empty()) s.status = kSerialOutputFull;
  if (s.lost) s.status = kSerialLineLost;
}

std::uint8_t SerialPort::GetByte() {
  State& s = *state_;
  // A byte already taken in is handed out without asking the device again:
  // a burst read in one go costs one read, not one a byte.
  if (s.input.empty()) s.Drain();
  s.SkipFlowBytes();
  if (s.input.empty()) {
    s.status = s.Usable() ? kSerialNoData : s.DeadStatus();
    return 0;
  }
  Entry entry = s.input.front();
  s.input.pop_front();
  std::uint16_t error = EntryError(entry);
  s.status = error == 0 ? kSerialOk : static_cast<std::uint16_t>(error + kSerialReportedOffset);
  s.CheckInputMarks();
  s.UpdateWatch();
  return EntryByte(entry);
}

void SerialPort::TakeReceived(std::string& text) {
  State& s = *state_;
  const bool honours_xoff = s.HonoursXoff();
  while (!s.input.empty() && EntryError(s.input.front()) == 0) {
    const std::uint8_t byte = EntryByte(s.input.front());
    s.input.pop_front();
    if (!honours_xoff || (byte != kXon && byte != kXoff)) text.push_back(static_cast<char>(byte));
  }
  s.status = kSerialOk;
  s.CheckInputMarks();
  s.UpdateWatch();
}

std::uint8_t SerialPort::GetByte(int timeout_ticks) {
  State& s = *state_;
  TickTimer timer = TickTimer::Ticks(timeout_ticks);
  for (;;) {
    if (ByteReady()) return GetByte();
    if (!s.Usable()) return 0;  // ByteReady left the reason
    if (timer.Expired()) {
      s.status = kSerialTimeout;
      return 0;
    }
    WaitInput(std::max(1, timer.MillisecondsLeft()));
  }
}

bool SerialPort::ByteReady() {
  State& s = *state_;
  s.Drain();
  s.SkipFlowBytes();
  bool ready = !s.input.empty();
  s.status = ready || s.Usable() ? kSerialOk : s.DeadStatus();
  return ready;
}

bool SerialPort::TransmitterReady() {
  State& s = *state_;
  if (!s.DrainLive()) return true;
  return !s.Held() && s.Room() > 0;
}

bool SerialPort::TransmitterEmpty() {
  State& s = *state_;
  if (!s.DrainLive()) return true;
  return s.output.empty() && s.NowNanos() >= s.line_busy_until && s.device->OutputEmpty();
}

void SerialPort::FlushInput() {
  State& s = *state_;
  // XON or XOFF still queued in the tty must act before the rest goes.
  s.ReadAvailable();
  s.input.clear();
  s.decoder.Reset();
  if (s.Usable()) s.device->FlushInput();
  s.CheckInputMarks();
  s.UpdateWatch();
  s.status = s.device == nullptr ? kSerialNotOpen : kSerialOk;
}

void SerialPort::WaitInput(int timeout_ms) {
  State& s = *state_;
  Host& host = s.host != nullptr ? *s.host : CurrentHost();
  int wait_ms = std::max(timeout_ms, 0);
  // Output the device could not take yet goes on while the program waits,
  // as under a UART interrupt: the wait ends in time to hand it over.
  const bool output_waits = s.Usable() && !s.output.empty() && !s.Held();
  if (output_waits) wait_ms = std::min(wait_ms, kOutputWaitMs);
  host.Wait(wait_ms);
  s.device_full = false;
  if (output_waits) s.WriteOut();
}

void SerialPort::WaitOutput(int timeout_ms) {
  State& s = *state_;
  Host& host = s.host != nullptr ? *s.host : CurrentHost();
  int wait_ms = std::max(timeout_ms, 0);
  const bool held = s.Held();
  if (wait_ms > 1 && s.Usable()) {
    // Until what was handed over (and, not held, what is buffered) may have
    // left the line: an XOFF does not stop bytes already on their way. A
    // full buffer takes more once a part of it has gone.
    std::int64_t left = s.LineNanosLeft();
    if (!held) left += static_cast<std::int64_t>(s.output.size()) * s.CharNanos();
    // A tty slower than the port's clock: what it still holds.
    if (left == 0 && !held) left = std::int64_t{s.device->OutputQueued()} * s.CharNanos();
    left = std::min(left, kRefillBytes * s.CharNanos());
    // Held with nothing on its way: only an XON (input) or a key moves
    // anything, and either ends the wait.
    if (left > 0 || !held) {
      wait_ms =
          static_cast<int>(std::clamp<std::int64_t>((left + 999'999) / 1'000'000, 1, wait_ms));
    }
  }
  // Output the device could not take yet is handed on in time (see WaitInput).
  const bool output_waits = s.Usable() && !s.output.empty() && !held;
  if (output_waits && !s.paced) {
    // Unpaced, only the device holds the stream back: its room is waited
    // for, not the line time.
    s.device->WaitWritable(std::min(wait_ms, kUnpacedWaitMs));
    s.device_full = false;
    s.WriteOut();
    return;
  }
  if (output_waits) wait_ms = std::min(wait_ms, kOutputWaitMs);
  host.Wait(wait_ms);
  s.device_full = false;
  if (output_waits) s.WriteOut();
}

}  // namespace platform
