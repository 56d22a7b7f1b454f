#include "flash/srecord_transfer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>

#include "flash/srecord.h"
#include "link/frame.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "util/hex_text.h"

namespace flash {

namespace {

constexpr std::size_t kBlockSize = 2048;
// A full port's wait ends by itself once the line has made room; while XOFF
// holds the transmitter, XON and keys wake it. This bounds it for a host that
// wakes on neither.
constexpr int kFullWaitMs = 1000;
// Unpaced, the queue is handed over in parts this large: fewer writes.
constexpr int kSendBatch = 1536;

// The file's bytes one at a time, read a block at a time.
class BlockReader {
 public:
  explicit BlockReader(platform::ByteReader& file) : file_(file) {}
  // The rest of the block, the next one read when it is used up; empty at
  // the end of the file or after a read error.
  std::span<const std::uint8_t> Rest() {
    if (position_ >= count_) {
      if (end_seen_) return {};
      if (!file_.Read(block_, count_).Ok()) {
        failed_ = true;
        count_ = 0;
      }
      position_ = 0;
      end_seen_ = count_ < block_.size();
    }
    return std::span<const std::uint8_t>(block_.data() + position_, count_ - position_);
  }
  void Take(std::size_t count) { position_ += count; }
  // A file that could not be read to its end was not sent.
  bool Failed() const { return failed_; }

 private:
  platform::ByteReader& file_;
  std::array<std::uint8_t, kBlockSize> block_{};
  std::size_t position_ = 0;
  std::size_t count_ = 0;
  bool end_seen_ = false;
  bool failed_ = false;
};

// Sends a sendable line and CR LF; the data sum counts the line whether or
// not the send got through. False when a send gave up.
bool SendRecordLine(platform::SerialPort& port, std::string_view line,
                    const TransferOptions& options, std::uint32_t& data_sum) {
  if (!IsSendableRecord(line)) return true;
  std::array<std::uint8_t, kMaxRecordLine + 2> text;
  std::copy(line.begin(), line.end(), text.begin());
  text[line.size()] = '\r';
  text[line.size() + 1] = '\n';
  bool sent = PutTextWait(port, std::span<const std::uint8_t>(text.data(), line.size() + 2),
                          options.stop_requested);
  // A few lines go to the device at a time; the line never starves, as the
  // device holds far more than that. A pause after each line needs the
  // line out first.
  if (!sent || port.QueuedCount() >= kSendBatch || options.line_delay_ms > 0) {
    port.SendQueued();
  }
  data_sum += RecordDataSum(line);
  return sent;
}

// The bytes read at which step told + 1 is reached: the least b with
// b * 71 / size above told.
std::int64_t NextStepAt(int told, std::int64_t size) {
  if (told >= kStreamProgressSteps || size <= 0) return std::numeric_limits<std::int64_t>::max();
  return (std::int64_t{told + 1} * size + kStreamProgressSteps - 1) / kStreamProgressSteps;
}

}  // namespace

bool PutTextWait(platform::SerialPort& port, std::span<const std::uint8_t> text,
                 bool (*stop_requested)()) {
  while (!text.empty()) {
    // Keys come in only while the program waits or once a millisecond: Esc
    // is looked for before each part the port takes at once.
    if (stop_requested != nullptr && stop_requested()) return false;
    text = text.subspan(port.Queue(text));
    if (text.empty()) return true;
    // A line that went away takes nothing more, and waits for nothing.
    if (port.LineLost()) return false;
    // Not ready: the buffer is full or XOFF holds it. What the device takes
    // now makes room at once; else the wait is for the line.
    port.SendQueued();
    const std::size_t taken = port.Queue(text);
    text = text.subspan(taken);
    if (taken == 0) port.WaitOutput(kFullWaitMs);
  }
  return true;
}

TransferOutcome TransferSRecords(boxlink::BoxSession& session, std::string_view path,
                                 const TransferOptions& options, TransferObserver& observer) {
  TransferOutcome outcome;
  platform::ByteReader file;
  std::int64_t size = 0;
  if (!file.Open(path).Ok() || !file.Size(size).Ok()) return outcome;
  platform::SerialPort* port = session.port;
  if (port == nullptr) return outcome;

  observer.StreamBegins(size);
  port->SetFlowControl(platform::FlowControl::kBothDirections, platform::kFlowFullMark,
                       platform::kFlowResumeMark);
  BlockReader reader(file);
  RecordLineSplitter splitter;
  std::int64_t bytes_read = 0;
  std::uint32_t data_sum = 0;
  int told = 0;
  std::int64_t next_step_at = NextStepAt(told, size);
  bool stopped = false;
  const bool paced = options.line_delay_ms > 0;
  const auto line_ended = [&] {
    // The box interrupts a load only to complain.
    if (port->InputWaiting()) {
      stopped = true;
    } else {
      stopped = !SendRecordLine(*port, splitter.Line(), options, data_sum);
    }
    if (paced) platform::DelayMilliseconds(options.line_delay_ms);
  };
  // A line (or what the block holds of it) at a time.
  for (std::span<const std::uint8_t> rest = reader.Rest(); !stopped && !rest.empty();
       rest = reader.Rest()) {
    RecordLineSplitter::Step step = RecordLineSplitter::Step::kMore;
    const std::size_t taken = splitter.Feed(rest, step);
    reader.Take(taken);
    switch (step) {
      case RecordLineSplitter::Step::kOverlong:
        // The bar stays as it stood: the load stopped inside a line.
        static_cast<void>(file.Close());
        port->DropOutput();
        return outcome;
      case RecordLineSplitter::Step::kLine: line_ended(); break;
      case RecordLineSplitter::Step::kMore: break;
    }
    bytes_read += static_cast<std::int64_t>(taken);
    // The observer is told only once the next step is reached.
    if (bytes_read < next_step_at) continue;
    told = static_cast<int>(
        std::min<std::int64_t>(bytes_read * kStreamProgressSteps / size, kStreamProgressSteps));
    observer.StreamProgress(bytes_read, size);
    next_step_at = NextStepAt(told, size);
  }
  // The end of the file ends its last line.
  if (!stopped && !reader.Failed() && splitter.End() == RecordLineSplitter::Step::kLine) {
    line_ended();
  }
  static_cast<void>(file.Close());
  outcome.complete = !stopped && !reader.Failed();
  // A load that stopped sends nothing more: the box would take the rest of
  // its records as monitor commands.
  if (outcome.complete) {
    port->SendQueued();
  } else {
    port->DropOutput();
  }
  observer.StreamEnds();
  outcome.checksum_text = util::HexWord(data_sum);
  return outcome;
}

}  // namespace flash
