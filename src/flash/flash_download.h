#pragma once
// Downloading a Flash-file into the box's RAM through its text monitor: the
// code already there, clearing the flash RAM, the fastest line speed the box
// confirms, the record load with its progress, the box's checksum held
// against the program's, and both ends back at 9600 baud.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flash/srecord_transfer.h"
#include "link/box_session.h"

namespace flash {

inline constexpr std::string_view kOverwriteQuestion =
    "There is allready code downloaded into VEXO's RAM.\r\nDo you want to overwrite this code ?";

// Keys typed before the box's last word: kept, or void (the one who runs
// the download must see it first).
enum class TypedAhead : bool { kKept = false, kDropped = true };

// What the download tells, in the order the box and the file bring it.
// Text and Line (RunObserver) carry the run's own lines and the box's text
// as it arrives while the run waits for it (a carriage return an empty
// Line); Ask carries kOverwriteQuestion: true to overwrite the code the box
// holds (its description has been told).
class DownloadObserver : public TransferObserver {
 public:
  // The download ends here: the lines of its error block.
  virtual void Failed(std::span<const std::string> /*lines*/) {}
  // The box is loading records at baud; the estimate in minutes.
  virtual void LoadBegins(std::int32_t /*baud*/, std::int64_t /*minutes*/) {}
  // The load stopped before the file's end: the line that says so.
  virtual void Stopped(std::string_view /*line*/) {}
  // Every record is out; the box's checksum is waited for.
  virtual void AwaitingChecksum() {}
  // The box showed the checksum sent; the box is put back at 9600 next.
  virtual void ChecksumConfirmed() {}
  // It did not: the lines that say so. The box's RAM is cleared next.
  virtual void ChecksumRefused(std::span<const std::string> /*lines*/) {}
  // Both ends are back at 9600 with the image in the box: a radio can be
  // flashed from it.
  virtual void ReadyToFlash() {}
  // The last lines are told; the run goes on once they have been seen.
  virtual void Acknowledge(TypedAhead /*typed_ahead*/) {}
};

enum class DownloadResult : std::uint8_t {
  kLoaded,            // the box confirmed the checksum
  kBadFile,           // the file could not be read or the box could not load it as meant
  kNoMonitor,         // the box did not enter its monitor
  kNoAnswer,          // code in the box, but no prompt after its description
  kDeclined,          // the code in the box was to stay
  kNotCleared,        // no prompt after clearing the flash RAM
  kNoLineSpeed,       // no prompt at 38400, 19200 or 9600 baud
  kNotLoading,        // the load command was not taken
  kStopped,           // Esc, the box, an overlong line or the file stopped it
  kChecksumMismatch,  // the box did not show the checksum sent
};

struct DownloadOutcome {
  DownloadResult result = DownloadResult::kNoMonitor;
  // The lines that say why it failed, as told (Failed, Stopped,
  // ChecksumRefused).
  std::vector<std::string> message;
  std::int32_t baud = 0;      // the raised speed the box confirmed, or 0
  std::string checksum_text;  // set once the file could be opened for the load
};

struct DownloadOptions {
  TransferOptions transfer;
};

// The whole dialogue for the Flash-file at path over the session's port.
// The file is read and checked whole first: one that cannot be read, has a
// line of more than 518 characters, a record whose own checksum is wrong or
// no end record is refused with its line and reason, and nothing is sent.
// The line ends at 9600 baud; from the speed change on, every way out puts
// both ends back there.
DownloadOutcome DownloadFlashFile(boxlink::BoxSession& session, std::string_view path,
                                  const DownloadOptions& options, DownloadObserver& observer);

// The estimate told before the load: size div (baud * 6) + 1 minutes (a
// byte is 10 bits on the line).
std::int64_t DownloadMinutes(std::int64_t file_size, std::int32_t baud);

}  // namespace flash
