#pragma once
// Downloading a Flash-file into the box's RAM through its text monitor: the
// code already there, clearing the flash RAM, the fastest line speed the box
// confirms, the record load with its progress, the box's checksum held
// against the program's, and both ends back at 9600 baud.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace flash {

// The whole dialogue for the Flash-file DataDir + file_name (the name as the
// browser shows it, extension included). The file is read and checked whole
// first: one that cannot be read, has a line of more than 518 characters, a
// record whose own checksum is wrong or no end record is refused with its
// line and reason, and nothing is sent. The caller saves and restores the
// screen around it. The line ends at 9600 baud whatever Settings().BaudRate
// holds; from the speed change on, every way out puts both ends back there.
void DownloadFlashFile(std::string_view file_name);

// What the dialogue asks of the one who runs it, and how far the load has
// come. The full-screen program asks the technician; the vexo command
// answers for itself and draws its own progress.
class DownloadDialogue {
 public:
  virtual ~DownloadDialogue() = default;
  // The box holds code already (its description has been shown): true to
  // overwrite it.
  virtual bool OverwriteCode() = 0;
  // The dialogue's last lines are shown ("Press any key to continue...").
  virtual void Acknowledge() = 0;
  // The file has been read this far; told whenever the bar on row 25 grows.
  virtual void Progress(std::int64_t bytes_read, std::int64_t size) = 0;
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
  // The red lines of the dialogue's error block, as shown.
  std::vector<std::string> message;
  std::int32_t baud = 0;      // the raised speed the box confirmed, or 0
  std::string checksum_text;  // set once the file could be opened for the load
};

// The same dialogue for the Flash-file at path, shown in its box titled with
// title, asking `dialogue`.
DownloadOutcome DownloadFlashFile(std::string_view path, std::string_view title,
                                  DownloadDialogue& dialogue);

// The estimate shown before the load: size div (baud * 6) + 1 minutes (a
// byte is 10 bits on the line).
std::int64_t DownloadMinutes(std::int64_t file_size, std::int32_t baud);

}  // namespace flash
