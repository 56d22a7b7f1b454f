#pragma once
// Streaming a Flash-file into the box once its monitor is loading records:
// every well-formed S-record line goes out character by character under
// XON/XOFF, the data bytes are summed into the checksum the box will be held
// to, and a bar on row 25 shows how far the file has gone.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/serial.h"

namespace flash {

// Reads the file at path in 2048-byte blocks and sends its record lines over
// LinkPort, LineDelay milliseconds after each. True when the file was sent to
// its end; false when it could not be opened (nothing drawn), or the load
// stopped: Esc (left in the keyboard buffer), a character from the box
// waiting at a line end, or a line of more than 518 characters. The checksum
// text is the low 16 bits of the data sum as four upper-case hex digits
// ("0000" for a file without data records); it is set whenever the file
// could be opened. `progress`, when given, is told the bytes read and the
// file's size whenever the bar grows.
using TransferProgress = std::function<void(std::int64_t bytes_read, std::int64_t size)>;
bool TransferSRecords(std::string_view path, std::string& checksum_text,
                      const TransferProgress& progress = {});

// Characters into the port's output queue: waits (blocking in the host,
// never spinning) while the port cannot take them; false, with the rest
// unsent, once Esc is the last key typed (looked for before each part the
// port takes). The caller hands the queue over (SendQueued).
bool PutTextWait(platform::SerialPort& port, std::span<const std::uint8_t> text);

// The progress bar on row 25: "0%", the 71-cell double line in light red and
// "100%", straight into video memory.
void DrawProgressBar();
// Turns cells 1..k of the bar light green, k = bytes_read * 71 / size; only
// cells beyond last_drawn are touched, and last_drawn becomes k.
void UpdateProgress(std::int64_t bytes_read, std::int64_t size, int& last_drawn);

}  // namespace flash
