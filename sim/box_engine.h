#pragma once
// What the box does with the bytes it receives: request frames with their
// ACK/NAK and answers, the text monitor, and the radio behind the box. Pure:
// bytes and times in, bytes out through BoxLine; no I/O and no clock.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/box_sim.h"

namespace sim {

// The box's side of the line, as the engine drives it.
class BoxLine {
 public:
  virtual ~BoxLine() = default;
  // Queues bytes behind everything queued before.
  virtual void Transmit(const std::vector<std::uint8_t>& bytes) = 0;
  // When the queued bytes will all have left the box.
  virtual std::int64_t TransmitDoneMicros() const = 0;
  // The box's UART speed for what it sends after the bytes already queued,
  // and for what it receives from now on.
  virtual void SetBaud(int baud) = 0;
  // Closes the line for good.
  virtual void HangUp() = 0;
};

class NoisyLine;

// The box keeps its own copy of the wire bytes rather than the program's, so
// that it stays an independent check of them.
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kXon = 0x11;
inline constexpr std::uint8_t kXoff = 0x13;

// The wire form of a frame with this content (LEN = content size, 1..255).
std::vector<std::uint8_t> BuildFrame(const std::vector<std::uint8_t>& content);

class BoxEngine {
 public:
  BoxEngine(const Scenario& scenario, BoxLine& line);
  ~BoxEngine();
  BoxEngine(const BoxEngine&) = delete;
  BoxEngine& operator=(const BoxEngine&) = delete;

  // A byte as the box's UART delivered it at time now.
  void Received(std::uint8_t byte, std::int64_t now);
  // Runs what is due at time now (delayed answers, power-on, XON, hang-up).
  void Tick(std::int64_t now);
  // The next time Tick has something to do.
  std::optional<std::int64_t> NextDeadline() const;

  const Scenario& scenario() const { return scenario_; }
  void SetScenario(const Scenario& scenario);

  const std::vector<RequestFrame>& requests() const { return requests_; }
  std::size_t acknowledged_answers() const { return acknowledged_answers_; }
  bool hung_up() const { return hung_up_; }

  int baud() const { return baud_; }
  bool in_monitor() const { return mode_ == Mode::kMonitor; }
  void HoldXoff(std::int64_t now);
  void ReleaseXoff();
  void SendRaw(const std::vector<std::uint8_t>& bytes) { line_.Transmit(bytes); }

  bool radio_on() const { return radio_on_; }
  void SetRadioOn(bool on);
  int power_key_presses() const { return power_key_presses_; }
  std::map<ElementAddress, std::vector<std::uint8_t>>& eeprom() { return eeprom_; }
  const std::map<ElementAddress, std::vector<std::uint8_t>>& eeprom() const { return eeprom_; }
  void SetVersions(const std::vector<std::uint8_t>& versions);

  const std::optional<FlashCode>& flash_ram() const { return flash_ram_; }
  void SetFlashRam(std::optional<FlashCode> code) { flash_ram_ = std::move(code); }
  void RadioRequestsFlashing(std::int64_t now);
  bool flashing() const { return flashing_; }
  int FlashState() const;

  // The radio's two display lines as its display shows them now.
  const std::string& display_line(int line) const { return display_[line == 1 ? 0 : 1]; }
  // Test-Mode triggers (EE) that found the flag set in element 13.
  int test_mode_entries() const { return test_mode_entries_; }

 private:
  enum class Mode { kFrames, kMonitor, kLoading };

  // A record load in progress: what the box has stored so far and the
  // records still waiting in its buffer.
  struct Load {
    std::string line;
    std::string name;  // from the S0 header record
    std::uint32_t bytes = 0;
    std::uint32_t sum = 0;  // of the data bytes of S1, S2 and S3 records
    int records = 0;
    std::deque<std::pair<std::int64_t, int>> waiting;  // (stored at, bytes)
    int buffered = 0;
    bool held = false;  // XOFF sent
  };

  struct PendingAnswer {
    std::int64_t due = 0;
    std::vector<std::uint8_t> content;
  };

  struct PendingText {
    std::int64_t due = 0;
    std::string text;
    bool ends_flashing = false;
  };

  void FrameByte(std::uint8_t byte, std::int64_t now);
  void FrameComplete(std::int64_t now);
  void Hear(std::uint8_t byte, std::int64_t now);
  void Acknowledged(const std::vector<std::uint8_t>& content, std::int64_t now);
  // The answer content for a request, or nullopt for ACK only.
  std::optional<std::vector<std::uint8_t>> Handle(const std::vector<std::uint8_t>& content,
                                                  std::int64_t now);
  std::vector<std::uint8_t> ReadElement(const std::vector<std::uint8_t>& content) const;
  std::vector<std::uint8_t> WriteElement(const std::vector<std::uint8_t>& content);
  bool Store(ElementAddress address, const std::vector<std::uint8_t>& written);
  bool AnswerOverridden(std::uint8_t id) const;
  void PressPowerKey(std::int64_t now);
  // A frame that answers nothing, sent after this answer (LineNoise).
  std::vector<std::uint8_t> StrayFrameAfter(const std::vector<std::uint8_t>& answer);

  std::optional<std::vector<std::uint8_t>> RemoteRequest(const std::vector<std::uint8_t>& content);
  std::vector<std::uint8_t> DisplayAnswer() const;
  std::vector<std::uint8_t> NextEvent();
  void PressRadioKey(std::uint8_t key);
  void EnterTestMode();
  void ShowDisplay();

  void LoadByte(std::uint8_t byte, std::int64_t now);
  void LoadRecord(const std::string& line, std::int64_t now);
  enum class EndOfLoad { kComplete, kAbandoned };
  // Back to the monitor; a complete load is stored and its checksum printed.
  void EndLoad(EndOfLoad end);
  void StoreWaitingRecords(std::int64_t now);
  void MonitorByte(std::uint8_t byte, std::int64_t now);
  void MonitorLine(const std::string& line, std::int64_t now);
  void Print(const std::string& text);
  void DescribeFlashRam();
  void StartFlashing(std::int64_t now);
  // The flood's next piece, when one is due.
  void Flood(std::int64_t now);
  std::optional<std::int64_t> NextFloodPiece() const;

  Scenario scenario_;
  // Everything the box sends and hears goes through the line's noise.
  std::unique_ptr<NoisyLine> noisy_;
  BoxLine& line_;
  int baud_;
  Mode mode_;

  // Frame reception.
  std::vector<std::uint8_t> frame_;  // from LEN on; empty while hunting STX
  bool in_frame_ = false;
  std::int64_t last_frame_byte_ = 0;
  std::vector<RequestFrame> requests_;
  std::optional<std::vector<std::uint8_t>> last_nak_;
  int acknowledged_requests_ = 0;

  std::deque<PendingAnswer> answers_;
  // ACKs sent late (LineNoise), with their due times.
  std::deque<PendingAnswer> late_acks_;
  std::optional<std::int64_t> awaiting_ack_until_;
  std::size_t acknowledged_answers_ = 0;

  std::optional<std::int64_t> xon_due_;
  bool hangup_pending_ = false;
  std::optional<std::int64_t> hangup_due_;
  bool hung_up_ = false;
  std::int64_t bytes_heard_ = 0;
  std::int64_t flood_next_ = 0;

  std::string monitor_line_;
  Load load_;

  // The radio.
  bool radio_on_;
  std::optional<std::int64_t> power_on_due_;
  int presses_while_off_ = 0;
  int power_key_presses_ = 0;
  std::map<ElementAddress, std::vector<std::uint8_t>> eeprom_;
  std::vector<std::uint8_t> versions_;

  // Flashing.
  std::optional<FlashCode> flash_ram_;
  bool flashing_ = false;
  std::deque<PendingText> scheduled_;  // by due time
  std::optional<std::int64_t> flash_request_due_;

  // Remote control: the display, what has been keyed in, and the key and
  // flip events not yet asked for.
  std::string display_[2];
  std::string keyed_;
  bool calling_ = false;
  bool test_mode_ = false;
  int test_mode_entries_ = 0;
  std::deque<std::uint8_t> events_;
  std::optional<bool> flip_reported_;
  int display_queries_ = 0;
  bool silenced_ = false;
};

}  // namespace sim
