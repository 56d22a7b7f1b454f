#pragma once
// Streaming a Flash-file into the box once its monitor is loading records:
// every well-formed S-record line goes out under XON/XOFF with the line kept
// full, the data bytes are summed into the checksum the box will be held
// to, and the observer is told how far the file has gone.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "link/box_session.h"
#include "link/frame.h"
#include "link/run_observer.h"
#include "platform/serial.h"

namespace flash {

struct TransferOptions {
  // The pause after each line sent, in milliseconds (0: none).
  int line_delay_ms = 0;
  // Asked before each part the port takes; true stops the load (the
  // technician's Esc, vexo's interrupt). nullptr: nothing stops it.
  bool (*stop_requested)() = nullptr;
};

// What the stream tells besides RunObserver's reports.
class TransferObserver : public boxlink::RunObserver {
 public:
  // The file is open and its size known; nothing is sent yet.
  virtual void StreamBegins(std::int64_t /*size*/) {}
  // The file has been read this far: told whenever bytes_read * 71 / size
  // grows, the steps of the full-screen program's bar.
  virtual void StreamProgress(std::int64_t /*bytes_read*/, std::int64_t /*size*/) {}
  // The stream is over, sent to its end or not.
  virtual void StreamEnds() {}
};

inline constexpr int kStreamProgressSteps = 71;

struct TransferOutcome {
  // The file went to its end. Not when it could not be opened (nothing is
  // told then), or the load stopped: stop_requested (Esc is left in the
  // keyboard buffer), a character from the box waiting at a line end, or a
  // line of more than 518 characters.
  bool complete = false;
  // The low 16 bits of the data sum as four upper-case hex digits ("0000"
  // for a file without data records); set whenever the file could be opened.
  std::string checksum_text;
};

// Reads the file at path in 2048-byte blocks and sends its record lines
// over the session's port.
TransferOutcome TransferSRecords(boxlink::BoxSession& session, std::string_view path,
                                 const TransferOptions& options, TransferObserver& observer);

// Characters into the port's output queue: waits (blocking in the host,
// never spinning) while the port cannot take them; false, with the rest
// unsent, once stop_requested says so (asked before each part the port
// takes). The caller hands the queue over (SendQueued).
bool PutTextWait(platform::SerialPort& port, std::span<const std::uint8_t> text,
                 bool (*stop_requested)());

}  // namespace flash
