#pragma once
// The serial communications library of the program: one port over a POSIX
// tty with a 2000-byte input buffer filled as a UART interrupt would (the
// host's Wait drains the descriptor into it), a 2000-byte output buffer
// written out without blocking, software XON/XOFF flow control with buffer
// marks, and the library's status code of the last operation.
//
// The output buffer counts what the device holds as well: a byte handed to
// the device stays counted until the line has carried it, by the port's own
// clock of the line speed (10 bits a byte at 8N1). So the program is never
// more than 2000 bytes ahead of the far end, however much the device takes
// at once (a pty takes tens of kilobytes), and "transmitter empty" means
// that the line has carried the last byte. VEXO_LINE_PACING=off in the
// environment leaves the pacing to the device alone, for a benchmark that
// streams into a reader taking everything at once.
//
// Every operation leaves its outcome in Status(): 0 for success, otherwise a
// code of the list below. An error that came in with a received byte (a UART
// framing or parity error, a break) is reported as the code plus 10000 by the
// get that returns that byte; the byte itself is still returned.
//
// A line that goes away (the device reports end of file, EIO or a hang-up)
// is "lost": the descriptor is no longer watched, nothing more is read or
// written, and every later operation reports kSerialLineLost without waiting:
// ByteReady is false, while TransmitterReady and TransmitterEmpty are true, so
// that no caller waits for a line that cannot move.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace platform {

// Status codes of the serial library. Message texts: SerialStatusText.
inline constexpr std::uint16_t kSerialOk = 0;
inline constexpr std::uint16_t kSerialNotOpen = 2900;
inline constexpr std::uint16_t kSerialParityError = 2902;
inline constexpr std::uint16_t kSerialFramingError = 2903;
inline constexpr std::uint16_t kSerialTimeout = 2910;
inline constexpr std::uint16_t kSerialNoData = 2911;
inline constexpr std::uint16_t kSerialOutputFull = 2912;
inline constexpr std::uint16_t kSerialPortInUse = 2950;
inline constexpr std::uint16_t kSerialNoSuchDevice = 2951;
inline constexpr std::uint16_t kSerialAccessDenied = 2952;
inline constexpr std::uint16_t kSerialNotATty = 2953;
inline constexpr std::uint16_t kSerialBadBaudRate = 2954;
inline constexpr std::uint16_t kSerialBadSettings = 2955;
inline constexpr std::uint16_t kSerialLineLost = 2956;
inline constexpr std::uint16_t kSerialIoError = 2957;
inline constexpr std::uint16_t kSerialAlreadyOpen = 2958;
// Added to a receive error code reported with the byte it came with.
inline constexpr std::uint16_t kSerialReportedOffset = 10000;

// The text for a status code, with or without kSerialReportedOffset.
std::string_view SerialStatusText(std::uint16_t code);

// Whether the value of /P= or --port names a device rather than a COM port's
// number: a path on POSIX, and on Windows also a COM port by its name (COM7,
// any case) or a device path (\\.\COM12).
bool NamesSerialDevice(std::string_view value);

// The device of COM1..COM4: $VEXO_COMn when set and not empty, else
// /dev/ttyS0../dev/ttyS3 (on Windows COM1..COM4). Empty for any other number.
std::string ComPortDevice(int port_number);

inline constexpr int kSerialBufferSize = 2000;
inline constexpr int kFlowFullMark = 1500;
inline constexpr int kFlowResumeMark = 500;

enum class Parity : char { kNone = 'N', kEven = 'E', kOdd = 'O' };

struct LineSettings {
  std::int32_t baud = 9600;
  Parity parity = Parity::kNone;
  int data_bits = 8;  // 5..8
  int stop_bits = 1;  // 1 or 2
};

enum class FlowControl {
  kOff,
  // XOFF/XON are sent for the input buffer and obeyed from the other end;
  // 11h and 13h received are removed from the input.
  kBothDirections,
  // XOFF/XON are sent for the input buffer only; 11h and 13h received are
  // data.
  kInputOnly,
};

enum class ModemLine : bool { kOff = false, kOn = true };

// A received byte as the tty hands it over with PARMRK: a byte that came
// with a UART error as FFh 00h byte, a real FFh as FFh FFh. Fed the tty's
// bytes one at a time in any chunking; a fed byte completes at most two
// received bytes.
struct ReceivedByte {
  std::uint8_t byte = 0;
  std::uint16_t error = kSerialOk;  // framing or parity error, without offset
  friend bool operator==(const ReceivedByte&, const ReceivedByte&) = default;
};

class MarkedByteDecoder {
 public:
  // Errors count as parity errors when the line has parity, else as framing
  // errors (a break is a framing error on a zero byte).
  explicit MarkedByteDecoder(Parity parity = Parity::kNone) : parity_(parity) {}
  // Returns how many received bytes the fed byte completed, stored in out.
  int Feed(std::uint8_t raw, ReceivedByte out[2]);
  void Reset() { state_ = 0; }

 private:
  Parity parity_;
  int state_ = 0;  // 0 plain, 1 after FFh, 2 after FFh 00h
};

// The device behind a port: a POSIX tty, or an in-memory line that a test
// puts behind the port (SetSerialDeviceOpener). Only the port calls it.
class SerialDevice {
 public:
  // What a read or a write moved. Gone: the device reported end of file,
  // EIO or a hang-up, so the line is lost.
  struct Transfer {
    std::size_t count = 0;
    bool gone = false;
  };

  virtual ~SerialDevice() = default;  // releases the device

  // Takes the line: raw with these settings (a rate the port supports),
  // held exclusively, both queues emptied. A status code; on failure the
  // device keeps its own settings.
  virtual std::uint16_t Start(const LineSettings& settings) = 0;
  // The bit rate alone; on failure the line keeps the rate it had.
  virtual std::uint16_t SetBaud(std::int32_t baud) = 0;
  virtual std::uint16_t SetModemLines(bool dtr, bool rts, ModemLine state) = 0;
  // Received bytes as a tty with PARMRK hands them over (MarkedByteDecoder).
  virtual Transfer Read(std::span<std::uint8_t> into) = 0;
  virtual Transfer Write(std::span<const std::uint8_t> bytes) = 0;
  // XON or XOFF, ahead of queued output where the device can.
  virtual void SendFlowByte(std::uint8_t byte) = 0;
  // Output that the device's own flow control stopped goes on.
  virtual void RestartOutput() = 0;
  virtual void FlushInput() = 0;
  virtual void FlushOutput() = 0;
  // Bytes the device still holds for the line.
  virtual int OutputQueued() = 0;
  // Nothing queued and the transmitter idle.
  virtual bool OutputEmpty() = 0;
  // Blocks until the device may take more output or timeout_ms passed.
  virtual void WaitWritable(int timeout_ms) = 0;
  // While watched, the host's Wait wakes when input is there (or the line
  // went away) and runs drain first.
  virtual void Watch(Host& host, std::function<void()> drain) = 0;
  virtual void Unwatch(Host& host) = 0;
  // Puts back the settings the device had before Start.
  virtual void Restore() = 0;
};

// Where SerialPort::Open finds the device of a path: the tty of that path,
// unless the opener installed here returns a device for it. For tests that
// put an in-memory line behind the program's port; an empty opener (the
// start) leaves ttys only.
using SerialDeviceOpener = std::function<std::unique_ptr<SerialDevice>(std::string_view path)>;
void SetSerialDeviceOpener(SerialDeviceOpener opener);

class SerialPort {
 public:
  SerialPort();
  ~SerialPort();  // Close()
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the device (see SetSerialDeviceOpener) exclusively (a second
  // opener is refused with kSerialPortInUse), raw with the given line
  // settings, DTR and RTS off, flow control off, and has CurrentHost() drain
  // it while it waits. The host must stay installed until Close. False with
  // Status() on failure.
  bool Open(std::string_view device, const LineSettings& settings);
  // Sends what is buffered for at most about a second, discards the rest
  // (and all of it while an XOFF from the other end holds it), and puts the
  // tty's own settings back. Safe to call when not open.
  void Close();
  bool IsOpen() const;
  bool LineLost() const;
  const std::string& Device() const;

  std::uint16_t Status() const;
  // The message of the last status; after a failed open of the device the
  // system's own reason (for example "No such file or directory").
  std::string_view StatusText() const;

  // The bit rate alone; parity, data and stop bits stay. An unsupported rate
  // leaves the line as it was with kSerialBadBaudRate.
  bool SetBaud(std::int32_t baud);
  std::int32_t Baud() const;
  void SetDtr(ModemLine state);
  void SetRts(ModemLine state);

  // Changing to a mode that does not obey XOFF releases a held transmitter.
  void SetFlowControl(FlowControl mode, int full_mark = kFlowFullMark,
                      int resume_mark = kFlowResumeMark);
  FlowControl Flow() const;

  // Into the output buffer. What does not fit waits (blocking in the host)
  // for the room the line makes; while an XOFF holds the output, or once the
  // line is lost, it is dropped with kSerialOutputFull.
  void PutByte(std::uint8_t byte);
  void PutString(std::span<const std::uint8_t> bytes);
  void PutString(std::string_view text);
  // For a stream of bytes: into the output buffer without handing it to the
  // device, so that SendQueued hands over many in one go. False, with
  // nothing queued, while the buffer is full or an XOFF the port has heard
  // holds it.
  bool Queue(std::uint8_t byte);
  // As many of the bytes as the buffer takes now (none while an XOFF holds
  // it); how many.
  std::size_t Queue(std::span<const std::uint8_t> bytes);
  // Takes in what has arrived (an XOFF among it holds the output; looked
  // for at most every 4 ms, and at every wait) and hands what is
  // queued to the device, as far as it takes it.
  void SendQueued();
  // Bytes queued and not yet handed to the device.
  int QueuedCount() const;
  // Bytes queued or handed over that the line has not yet carried by the
  // port's clock: at most kSerialBufferSize.
  int UnsentCount() const;
  // Bytes handed to the device since the port was opened.
  std::int64_t HandedOverCount() const;
  // A stopped stream goes no further: what is buffered is dropped, and so
  // is what the device still holds (a byte on the line completes).
  void DropOutput();
  // ByteReady without handing queued output over: whether a received byte
  // (other than XON/XOFF the port obeys) is waiting. Looks at the device at
  // most every 4 ms; a byte taken in meanwhile counts at once.
  bool InputWaiting();

  // The next received byte, or 0 with kSerialNoData when none is there.
  std::uint8_t GetByte();
  // What GetByte would hand out one by one, as far as the bytes came
  // without an error, appended to `text`: what was taken in already, without
  // asking the device. The byte with an error stays for GetByte; Status()
  // is kSerialOk.
  void TakeReceived(std::string& text);
  // Waits (blocking in the host, never spinning) up to a timer of
  // timeout_ticks BIOS ticks; 0 with kSerialTimeout when none came.
  std::uint8_t GetByte(int timeout_ticks);
  bool ByteReady();
  // The output buffer has room and no XOFF from the other end holds it.
  bool TransmitterReady();
  // Nothing buffered, the line has carried every byte handed over, and the
  // tty's own output queue is empty.
  bool TransmitterEmpty();
  // Empties the input buffer and the tty's input queue.
  void FlushInput();

  // Blocks in the host until input may have arrived or timeout_ms passed
  // (returns early on a key too), handing queued output on meanwhile that
  // the device could not take before. For pollers of ByteReady.
  void WaitInput(int timeout_ms);
  // Blocks in the host until the output may have moved on (input arrived,
  // which may be XON; a key came; or the line has carried what is unsent,
  // or a quarter of the buffer's worth of it, so that a stream refills it
  // while the line still has plenty to carry) or timeout_ms passed. For
  // pollers of TransmitterReady and TransmitterEmpty.
  void WaitOutput(int timeout_ms);

  // Bytes waiting in the input buffer (flow control bytes not yet removed
  // included).
  int InputCount() const;

 private:
  struct State;
  // Behind a pointer so that the tty headers stay inside the platform, and
  // so that the device's drain callback has a fixed address to call.
  std::unique_ptr<State> state_;
};

}  // namespace platform
