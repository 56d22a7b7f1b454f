#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <vector>

#include "platform/serial_device.h"
#include "platform/wake_windows.h"
#include "platform/wide_text_windows.h"

namespace platform {

namespace {

constexpr std::uint8_t kMarkByte = 0xFF;
// What one read asks of the driver, and what one write hands it at most.
constexpr DWORD kReadChunk = 4096;
constexpr std::size_t kWriteChunk = 4096;
// A read waits for its first byte without a bound and ends once the line
// has been quiet this long after a byte: the timeouts that both Windows and
// Wine honour for "what has come, as soon as it has come" (Wine does not end
// a read of MAXDWORD/MAXDWORD/constant at the first byte).
constexpr DWORD kReadGapMs = 2;

std::uint16_t OpenErrorCode(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST: return kSerialNoSuchDevice;
    // Windows opens a COM port for one program only: a second open is
    // refused as access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY: return kSerialPortInUse;
    default: return kSerialIoError;
  }
}

// COM10 and above, and any name without a device prefix, need the device
// namespace ("\\.\COM10"); COM1 to COM9 take it as well.
std::wstring DevicePath(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return WideText(path);
  return L"\\\\.\\" + WideText(path);
}

// A COM port with overlapped reads and writes: one read is kept pending
// into a buffer of the device's own, and its event is the descriptor the
// host waits on, so that no wait spins and none sleeps in steps. What has
// come is handed out by Read with every FFh doubled, as a tty with PARMRK
// marks a real FFh (Windows says nothing of which byte a framing or parity
// error came with).
class ComDevice final : public SerialDevice {
 public:
  static std::unique_ptr<ComDevice> Open(const std::string& path, std::uint16_t& status,
                                         std::string& reason) {
    HANDLE handle = ::CreateFileW(DevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  0,  // exclusive, as Windows opens a port
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      status = OpenErrorCode(error);
      reason = WindowsErrorText(error);
      return nullptr;
    }
    DCB saved{};
    saved.DCBlength = sizeof saved;
    COMMTIMEOUTS saved_timeouts{};
    if (!::GetCommState(handle, &saved) || !::GetCommTimeouts(handle, &saved_timeouts)) {
      ::CloseHandle(handle);
      status = kSerialNotATty;
      return nullptr;
    }
    return std::unique_ptr<ComDevice>(new ComDevice(handle, saved, saved_timeouts));
  }

  ~ComDevice() override {
    ::CancelIoEx(handle_, nullptr);
    FinishRead(true);
    FinishWrite(true);
    ::CloseHandle(handle_);
    ::CloseHandle(read_event_);
    ::CloseHandle(write_event_);
  }

  std::uint16_t Start(const LineSettings& wanted) override {
    DCB line = saved_;
    line.BaudRate = static_cast<DWORD>(wanted.baud);
    line.ByteSize = static_cast<BYTE>(wanted.data_bits);
    line.Parity = wanted.parity == Parity::kEven  ? EVENPARITY
                  : wanted.parity == Parity::kOdd ? ODDPARITY
                                                  : NOPARITY;
    line.StopBits = wanted.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    line.fBinary = TRUE;
    line.fParity = wanted.parity != Parity::kNone;
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    line.fDtrControl = DTR_CONTROL_DISABLE;
    line.fRtsControl = RTS_CONTROL_DISABLE;
    // Flow control is the port's own: the driver's XON/XOFF would hide 11h
    // and 13h in both modes.
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fErrorChar = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
    if (!::SetCommState(handle_, &line)) {
      Restore();
      return ::GetLastError() == ERROR_INVALID_PARAMETER ? kSerialBadSettings : kSerialIoError;
    }
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (!::GetCommState(handle_, &applied) || applied.BaudRate != line.BaudRate) {
      Restore();
      return kSerialBadBaudRate;
    }
    // A write never times out either.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kReadGapMs;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!::SetCommTimeouts(handle_, &timeouts)) {
      Restore();
      return kSerialIoError;
    }
    ::PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    arrived_.clear();
    StartRead();
    return gone_ ? kSerialIoError : kSerialOk;
  }

  std::uint16_t SetBaud(std::int32_t baud) override {
    DCB line{};
    line.DCBlength = sizeof line;
    if (!::GetCommState(handle_, &line)) return kSerialIoError;
    const DWORD old_baud = line.BaudRate;
    line.BaudRate = static_cast<DWORD>(baud);
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (!::SetCommState(handle_, &line) || !::GetCommState(handle_, &applied) ||
        applied.BaudRate != line.BaudRate) {
      line.BaudRate = old_baud;
      ::SetCommState(handle_, &line);
      return kSerialBadBaudRate;
    }
    return kSerialOk;
  }

  std::uint16_t SetModemLines(bool dtr, bool rts, ModemLine state) override {
    const bool on = state == ModemLine::kOn;
    bool done = true;
    if (dtr) done = ::EscapeCommFunction(handle_, on ? SETDTR : CLRDTR) && done;
    if (rts) done = ::EscapeCommFunction(handle_, on ? SETRTS : CLRRTS) && done;
    // A port without modem lines (a redirected one) has nothing to set.
    return done || ::GetLastError() == ERROR_NOT_SUPPORTED ||
                   ::GetLastError() == ERROR_INVALID_FUNCTION
               ? kSerialOk
               : kSerialIoError;
  }

  Transfer Read(std::span<std::uint8_t> into) override {
    Collect();
    std::size_t count = 0;
    while (!arrived_.empty() && count < into.size()) {
      const std::uint8_t byte = arrived_.front();
      if (byte == kMarkByte) {
        if (into.size() - count < 2) break;
        into[count++] = kMarkByte;
      }
      into[count++] = byte;
      arrived_.pop_front();
    }
    Arm();
    return {count, count == 0 && gone_};
  }

  Transfer Write(std::span<const std::uint8_t> bytes) override {
    if (gone_) return {0, true};
    if (!FinishWrite(false)) return {0, gone_};
    const std::size_t count = std::min(bytes.size(), kWriteChunk);
    writing_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
    write_overlapped_ = {};
    write_overlapped_.hEvent = write_event_;
    DWORD written = 0;
    if (::WriteFile(handle_, writing_.data(), static_cast<DWORD>(count), &written,
                    &write_overlapped_)) {
      writing_.clear();
      return {count, false};
    }
    if (::GetLastError() != ERROR_IO_PENDING) {
      writing_.clear();
      gone_ = true;
      return {0, true};
    }
    write_pending_ = true;
    return {count, false};
  }

  void SendFlowByte(std::uint8_t byte) override {
    // Ahead of the queued output, as the driver sends it.
    ::TransmitCommChar(handle_, static_cast<char>(byte));
  }

  void RestartOutput() override { ::EscapeCommFunction(handle_, SETXON); }

  // PurgeComm where a tty is flushed: the driver's queue and the read in
  // flight both go.
  void FlushInput() override {
    ::PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR);
    // Not every driver aborts the read in flight for PurgeComm (Wine's
    // does not): it is cancelled by name.
    if (read_pending_) ::CancelIoEx(handle_, &read_overlapped_);
    FinishRead(true);
    arrived_.clear();
    StartRead();
  }

  void FlushOutput() override {
    ::PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
    if (write_pending_) ::CancelIoEx(handle_, &write_overlapped_);
    FinishWrite(true);
  }

  int OutputQueued() override {
    FinishWrite(false);
    COMSTAT status{};
    DWORD errors = 0;
    int queued = write_pending_ ? static_cast<int>(writing_.size()) : 0;
    if (::ClearCommError(handle_, &errors, &status)) {
      queued = std::max(queued, static_cast<int>(status.cbOutQue));
    }
    return queued;
  }

  bool OutputEmpty() override { return OutputQueued() == 0; }

  void WaitWritable(int timeout_ms) override {
    if (!write_pending_) return;
    ::WaitForSingleObject(write_event_, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    FinishWrite(false);
  }

  void Watch(Host& host, std::function<void()> drain) override {
    Arm();
    host.WatchDescriptor(EventDescriptor(read_event_), std::move(drain));
  }
  void Unwatch(Host& host) override { host.UnwatchDescriptor(EventDescriptor(read_event_)); }

  void Restore() override {
    ::SetCommState(handle_, &saved_);
    ::SetCommTimeouts(handle_, &saved_timeouts_);
  }

 private:
  ComDevice(HANDLE handle, const DCB& saved, const COMMTIMEOUTS& saved_timeouts)
      : handle_(handle),
        saved_(saved),
        saved_timeouts_(saved_timeouts),
        read_event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        write_event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    reading_.resize(kReadChunk);
  }

  // Asks the driver for the next bytes; what it has at once is taken at once.
  void StartRead() {
    while (!gone_ && !read_pending_) {
      read_overlapped_ = {};
      read_overlapped_.hEvent = read_event_;
      DWORD got = 0;
      if (::ReadFile(handle_, reading_.data(), kReadChunk, &got, &read_overlapped_)) {
        arrived_.insert(arrived_.end(), reading_.begin(), reading_.begin() + got);
        if (got == 0) break;  // a driver that ends reads at once: asked again at the next look
        continue;
      }
      if (::GetLastError() == ERROR_IO_PENDING) {
        read_pending_ = true;
      } else {
        gone_ = true;
      }
    }
  }

  // Takes what the pending read brought, if it is done, and asks again.
  void Collect() {
    if (read_pending_ && !FinishRead(false)) return;
    StartRead();
  }

  // True when no read is pending any more (its bytes taken).
  bool FinishRead(bool wait) {
    if (!read_pending_) return true;
    DWORD got = 0;
    if (!::GetOverlappedResult(handle_, &read_overlapped_, &got, wait ? TRUE : FALSE)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return false;
      read_pending_ = false;
      if (error != ERROR_OPERATION_ABORTED) gone_ = true;
      return true;
    }
    read_pending_ = false;
    arrived_.insert(arrived_.end(), reading_.begin(), reading_.begin() + got);
    return true;
  }

  bool FinishWrite(bool wait) {
    if (!write_pending_) return true;
    DWORD written = 0;
    if (!::GetOverlappedResult(handle_, &write_overlapped_, &written, wait ? TRUE : FALSE)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return false;
      if (error != ERROR_OPERATION_ABORTED) gone_ = true;
    }
    write_pending_ = false;
    writing_.clear();
    return true;
  }

  // The event is set while there is something to drain: bytes handed out
  // not yet, a read completed, or a line gone; otherwise it waits for the
  // pending read. Reset before the look, so that a read completing after
  // it sets it again.
  void Arm() {
    ::ResetEvent(read_event_);
    Collect();
    if (!arrived_.empty() || gone_) ::SetEvent(read_event_);
  }

  HANDLE handle_;
  DCB saved_;
  COMMTIMEOUTS saved_timeouts_;
  HANDLE read_event_;
  HANDLE write_event_;
  OVERLAPPED read_overlapped_{};
  OVERLAPPED write_overlapped_{};
  std::vector<std::uint8_t> reading_;
  std::vector<std::uint8_t> writing_;
  std::deque<std::uint8_t> arrived_;
  bool read_pending_ = false;
  bool write_pending_ = false;
  bool gone_ = false;
};

}  // namespace

// The rates a tty takes; a driver that cannot do one refuses it when it is set.
bool SupportedBaud(std::int32_t baud) {
  static constexpr std::int32_t kRates[] = {50,    75,    110,    134,    150,    200,   300,
                                            600,   1200,  1800,   2400,   4800,   9600,  19200,
                                            38400, 57600, 115200, 230400, 460800, 921600};
  return std::find(std::begin(kRates), std::end(kRates), baud) != std::end(kRates);
}

std::unique_ptr<SerialDevice> OpenSystemSerialDevice(const std::string& path, std::uint16_t& status,
                                                     std::string& reason) {
  return ComDevice::Open(path, status, reason);
}

bool NamesSerialDevice(std::string_view value) {
  if (value.empty()) return false;
  if (value.front() == '/' || value.front() == '\\') return true;
  if (value.size() < 4 || std::toupper(static_cast<unsigned char>(value[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(value[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(value[2])) != 'M') {
    return false;
  }
  return std::all_of(value.begin() + 3, value.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// COM1..COM4 by their own names; $VEXO_COMn names another device for one.
std::string ComPortDevice(int port_number) {
  if (port_number < 1 || port_number > 4) return {};
  std::string name = "VEXO_COM" + std::to_string(port_number);
  const char* value = std::getenv(name.c_str());
  if (value != nullptr && *value != '\0') return value;
  return "COM" + std::to_string(port_number);
}

}  // namespace platform
