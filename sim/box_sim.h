#pragma once
// vexobox-sim: the VEXO-Box and a radio behind it, played on the master side of
// a pseudo-terminal. The program under test opens SlavePath() as its serial
// port; the box answers frames and monitor commands as the real one does.
//
// Line model. The box has its own line speed (9600, 19200 or 38400, changed by
// "Baud N" in its monitor and by the frame EF b). It reads the PC's speed from
// the slave's termios on every exchange; while the two differ, bytes in both
// directions are decoded by a UART model at the receiver's speed, so they
// arrive as noise (and in another number), never as the bytes sent.
// Bytes the box sends leave at the line speed, 10 bits a byte. Bytes the PC
// writes reach the box as if they crossed the line at the PC's speed: a frame
// of n bytes is complete at the box n * 10 / baud seconds after it was written,
// and the box's ACK comes only then. A PC side whose "transmitter empty" does
// not wait for the same line time sees long frames acknowledged late.
//
// Threads. Start() runs the box on its own thread; every public member may be
// called from any thread while it runs. Run() does the same work on the
// calling thread (the vexobox-sim program).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// ---------------------------------------------------------------------------
// The byte log: every byte on the line, both ways, as its sender sent it, with
// the time at which it was complete on the line (microseconds since start).

enum class Direction : std::uint8_t { kPcToBox, kBoxToPc };

struct LoggedByte {
  Direction direction = Direction::kPcToBox;
  std::int64_t micros = 0;
  std::uint8_t byte = 0;
};

class ByteLog {
 public:
  void Append(const LoggedByte& entry);
  std::vector<LoggedByte> Entries() const;
  // The bytes of one direction, in order.
  std::vector<std::uint8_t> Bytes(Direction direction) const;
  std::size_t Count(Direction direction) const;
  // Blocks until the direction holds at least count bytes; false on time-out.
  bool WaitForCount(Direction direction, std::size_t count,
                    std::chrono::milliseconds timeout) const;
  void Clear();
  // Off: entries are no longer kept (the vexobox-sim program, which only
  // writes them to its --log file, would otherwise keep every byte of a
  // long run in memory).
  void KeepEntries(bool keep);

  // Lines "<micros> pc>box|box>pc <HH>" as the program's --log file holds them.
  static std::string FormatLine(const LoggedByte& entry);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<LoggedByte> entries_;
  bool keep_ = true;
};

// ---------------------------------------------------------------------------
// The radio's EEPROM: elements by ID in three areas, each with records counted
// from 1, each record of a fixed length (its length when it was set).

enum class Area : std::uint8_t { kMap1 = 0, kSim = 1, kMap2 = 2 };

struct ElementAddress {
  std::uint8_t id = 0;
  Area area = Area::kMap1;
  std::uint8_t record = 1;
  friend auto operator<=>(const ElementAddress&, const ElementAddress&) = default;
};

struct EepromRecord {
  ElementAddress address;
  std::vector<std::uint8_t> data;
};

// Reads the records of a Flex-file (tolerant: header lines "#ADDR[:REC]/LEN"
// and their hex data, everything else skipped). nullopt when the file cannot
// be read; error_text then says why.
std::optional<std::vector<EepromRecord>> ReadFlexImage(const std::string& path,
                                                       std::string* error_text = nullptr);
// Writes the records in the system's own Flex-file layout. False with
// error_text on failure.
bool WriteFlexImage(const std::string& path, const std::vector<EepromRecord>& records,
                    const std::string& description, std::string* error_text = nullptr);

// ---------------------------------------------------------------------------
// The box's flash RAM: the radio software it holds, as its monitor command
// "CS" describes it.

struct FlashCode {
  std::string name;            // the line the box prints for the image
  std::uint32_t bytes = 0;     // data bytes stored
  std::uint16_t checksum = 0;  // low 16 bits of their sum
  friend bool operator==(const FlashCode&, const FlashCode&) = default;
};

// The flash state the box reports while it flashes a radio, and the answer
// a scenario gives for a box that acknowledges the query and never answers.
inline constexpr int kFlashStateBusy = 0;
inline constexpr int kFlashStateUnanswered = -1;

// ---------------------------------------------------------------------------
// Scenarios: how the box misbehaves. Defaults describe a healthy box.

// Faults a noisy line made, each way (see LineNoise).
struct LineFaultCounts {
  std::int64_t garbled_to_box = 0, muted_to_box = 0, flipped_to_box = 0, doubled_to_box = 0;
  std::int64_t garbled_to_pc = 0, muted_to_pc = 0, flipped_to_pc = 0, doubled_to_pc = 0;
  // Of the box: ACKs sent late, and frames it sent that answer nothing.
  std::int64_t late_acks = 0, stray_frames = 0;
  std::int64_t Total() const {
    return garbled_to_box + muted_to_box + flipped_to_box + doubled_to_box + garbled_to_pc +
           muted_to_pc + flipped_to_pc + doubled_to_pc + late_acks + stray_frames;
  }
};

// A noisy line at the box's end. Each byte either way is garbled (arrives
// as another byte), muted (lost), has one bit flipped or arrives twice, with
// these chances in parts per million, drawn from the seed, so that a run is
// played again byte for byte. The log keeps what the PC sent and what the
// box heard is in its requests; of the box's bytes the log keeps what left
// the noise. Two faults of the box itself are drawn from the same sequence:
// an ACK sent late_ack_ms late (its answer after it), so that the PC sends
// the request again and the box answers it twice; and after an answer frame
// a stray frame: that answer once more, or a frame of random content.
struct LineNoise {
  std::uint32_t seed = 1;
  int garble_ppm = 0;
  int mute_ppm = 0;
  int flip_ppm = 0;
  int double_ppm = 0;
  int late_ack_ppm = 0;  // of each request frame acknowledged
  int late_ack_ms = 300;
  int stray_frame_ppm = 0;  // of each answer frame
  // Added to as the faults are made, when given (a test reads them).
  std::shared_ptr<LineFaultCounts> counts;
};

enum class AckMode : std::uint8_t {
  kNormal,      // ACK a good request frame, NAK a bad one
  kNakAlways,   // NAK every request frame and act on none
  kNakThenAck,  // NAK a request the first time, ACK its repetition
  kSilent,      // no reply byte and no answer to any request frame
  kStrayByte,   // stray_byte instead of the ACK, and no answer
};

struct Scenario {
  AckMode ack = AckMode::kNormal;
  std::uint8_t stray_byte = '>';
  // The ACK of this request frame (counted from 1) reaches the PC as
  // stray_byte, as a noisy line garbles it; the box acts on the request and
  // answers it as usual (0: none garbled).
  int garbled_ack_of_request = 0;

  // The ACKs of late_acks request frames from this one (counted from 1)
  // leave noise.late_ack_ms late, their answers after them, as LineNoise's
  // late ACKs do (0: none).
  int late_ack_of_request = 0;
  int late_acks = 1;
  // The answer to this request frame is sent twice (0: none).
  int answer_twice_of_request = 0;

  // Request frames with exactly one of these contents are refused with NAK
  // and not acted on, whatever ack says.
  std::vector<std::vector<std::uint8_t>> refused_requests;

  // Answer frames carry a wrong CS.
  bool bad_answer_checksum = false;
  // Time from the ACK to the answer frame.
  int answer_delay_ms = 2;

  // After acknowledging this many request frames the box sends XOFF (13h),
  // and XON (11h) xoff_hold_ms later (-1: only when ReleaseXoff() is called).
  int xoff_after_frames = -1;
  int xoff_hold_ms = -1;

  // Element requests: answer this code (F0, F1, F2 or another) instead of D9
  // data or E0; 0 answers normally. answer_element limits it to one ID
  // (-1: every element).
  std::uint8_t read_answer = 0;
  std::uint8_t write_answer = 0;
  int answer_element = -1;
  // The version request BB: this code instead of C4 (0: normally).
  std::uint8_t version_answer = 0;
  // A write leaves the element with written length + this many bytes (the
  // rest its old bytes, or zeros); 0 keeps every element's fixed length.
  int stored_length_delta = 0;
  // A write stores the byte at this index inverted, so the read-back differs
  // (-1: stores faithfully).
  int corrupt_stored_byte = -1;
  // A write to an element the radio does not have: created with the written
  // length when true, refused with F2 when false.
  bool create_on_write = false;

  // The box's line speed at start, and whether it starts in its monitor
  // (as a box left at a raised speed does) or handling frames.
  int start_baud = 9600;
  bool start_in_monitor = false;

  // After this many request frames (their exchanges complete) the box closes
  // the master: the PC sees the line hang up. -1: never.
  int hangup_after_frames = -1;
  // Once the box has heard this many bytes it closes the master, in the
  // middle of whatever it was doing: a frame, a monitor line, a record load
  // (0, or a count already reached: at once). -1: never.
  int hangup_after_bytes = -1;

  // Faults on the line (none by default).
  LineNoise noise;
  // From flood_after_ms after the start the box sends random bytes of every
  // value, back to back, for flood_ms (0: never), answering as usual
  // between them.
  int flood_after_ms = 0;
  int flood_ms = 0;

  // The radio: on at start or not; presses of the power key (DE) that switch
  // it on; time it takes to report on after the last press.
  bool radio_on = false;
  int presses_to_power_on = 1;
  int power_on_delay_ms = 300;

  // Line timing (see the top of this file); off gives instant bytes.
  bool pace_output = true;
  bool pace_input = true;

  // The run ends once the program on the slave side has closed it (after it
  // was opened at least once).
  bool exit_when_slave_closes = false;

  // Flashing. The code in the box's RAM at start (counts only at
  // construction); none: the box holds no software.
  std::optional<FlashCode> flash_code;
  // The state byte s of the answer EB 14 s to the query EB 13 09: 0..255, or
  // kFlashStateUnanswered. None: the box's own state, 3 with code in RAM, 2
  // without, kFlashStateBusy while it flashes a radio.
  std::optional<int> flash_state;
  // From "Programming FLASH in Mobile..." to the box's prompt after it. The
  // program waits 60 s for that prompt; longer is a radio that never
  // finishes.
  int flash_ms = 43'000;
  // A radio asks the box for software this long after the start (-1: only
  // when RadioRequestsFlashing() is called; counts only at construction).
  int request_flashing_after_ms = -1;

  // The record load (monitor command "LS"). Storing one record takes this
  // long; records that wait meanwhile fill the box's buffer, which sends XOFF
  // when kLoadBufferFull bytes wait and XON once kLoadBufferResume are left
  // (0: every record is stored at once).
  int load_record_us = 0;
  // After this many records the box complains and leaves the load (-1:
  // never), as a box does that cannot store what it is sent.
  int load_complaint_after_records = -1;
  // The checksum the box prints after a load is one more than its own.
  bool wrong_load_checksum = false;
  // After a load the box stores the records but says nothing: no checksum
  // line and no prompt; it answers the next command again.
  bool silent_after_load = false;
  // "LS" goes unanswered: the box stays in its monitor and says nothing.
  bool ignore_load_command = false;
  // Monitor commands, by their first word in upper case ("" for an empty
  // line), that the box takes in silence: no answer, no prompt, and nothing
  // done (a "^FF" that clears nothing, a "BAUD" that changes nothing).
  std::vector<std::string> silent_commands;
  // Above this speed what the box sends arrives garbled (a cable that cannot
  // carry it); 0: every speed is clean.
  int clean_output_max_baud = 0;

  // Remote control. The radio's flip as it stands (the box reports it as an
  // event when remote control starts and whenever it changes), whether a
  // SIM card is in, and whether the ringer rings.
  bool flip_closed = false;
  bool sim_inserted = true;
  bool ringer_active = false;
  // After answering this many display queries (EB 15 01) the box falls
  // silent for good: no reply byte and no answer to any request frame, as
  // if its cable had been pulled (-1: never).
  int silent_after_display_queries = -1;
};

// The box's buffer for records waiting to be stored, in bytes.
inline constexpr int kLoadBufferFull = 1024;
inline constexpr int kLoadBufferResume = 256;

// One request frame as the box took it from the line.
struct RequestFrame {
  std::int64_t micros = 0;            // when its last byte arrived
  std::vector<std::uint8_t> content;  // LEN content bytes, command code first
  bool checksum_ok = false;           // CS and ETX as they must be
};

// ---------------------------------------------------------------------------
// What a test sees and changes of the box and radio, whichever line it is on:
// this simulator on a pty, or the box engine behind an in-memory serial line
// on virtual time (the tests' MemoryLine). Waits end when their condition
// holds or their time is over: real time here, virtual time there.

class BoxControls {
 public:
  virtual ~BoxControls() = default;

  // The device the PC opens to reach the box.
  virtual std::string SlavePath() const = 0;
  virtual std::string ErrorText() const = 0;
  // Ends the box's run; what is logged stays. Safe to call more than once.
  virtual void Stop() = 0;
  // Until the run has ended (a hang-up, or Stop); false on time-out.
  virtual bool WaitUntilStopped(std::chrono::milliseconds timeout) const = 0;

  virtual ByteLog& Log() = 0;
  // Until the log holds at least count bytes of the direction.
  virtual bool WaitForLog(Direction direction, std::size_t count,
                          std::chrono::milliseconds timeout) = 0;
  // Request frames received so far (good and bad).
  virtual std::vector<RequestFrame> Requests() const = 0;
  // Until at least count request frames have been received.
  virtual bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const = 0;
  // Answer frames the PC acknowledged with ACK.
  virtual std::size_t AcknowledgedAnswers() const = 0;

  // The box.
  virtual int BoxBaud() const = 0;
  virtual bool InMonitor() const = 0;
  // Sends XON now and ends an XOFF hold.
  virtual void ReleaseXoff() = 0;
  // Sends XOFF now and holds it (until ReleaseXoff or xoff_hold_ms).
  virtual void HoldXoff() = 0;
  // Bytes the box sends as they are (paced and garbled like any other).
  virtual void SendRaw(const std::vector<std::uint8_t>& bytes) = 0;

  // The radio.
  virtual bool RadioOn() const = 0;
  virtual void SetRadioOn(bool on) = 0;
  virtual int PowerKeyPresses() const = 0;  // DE requests acted on
  virtual std::optional<std::vector<std::uint8_t>> Element(ElementAddress address) const = 0;
  // Sets the record's contents, and with them its fixed length.
  virtual void SetElement(ElementAddress address, std::vector<std::uint8_t> data) = 0;
  virtual void RemoveElement(ElementAddress address) = 0;
  virtual std::vector<EepromRecord> Eeprom() const = 0;
  virtual void SetEeprom(const std::vector<EepromRecord>& records) = 0;
  // The 11 version bytes after C4: call processor [0..2], modem DSP [3..4],
  // speech coder [5..6], box [7..8], two more.
  virtual void SetVersions(const std::vector<std::uint8_t>& versions) = 0;
  // From a Flex-file; false with ErrorText() when it cannot be read.
  virtual bool LoadEeprom(const std::string& flex_path) = 0;

  // The box's flash RAM.
  virtual std::optional<FlashCode> FlashRam() const = 0;
  virtual void SetFlashRam(std::optional<FlashCode> code) = 0;
  // A radio asks for software, as one in Test-Mode does when its code is
  // keyed in: with code in RAM the box flashes it ("Programming FLASH in
  // Mobile...", progress dots, " OK" and its prompt after flash_ms), without
  // it prints "Mobile requests flashing.". Either way unasked, in frames mode
  // as well as in the monitor.
  virtual void RadioRequestsFlashing() = 0;
  // From the start of a flashing until its prompt has been sent.
  virtual bool Flashing() const = 0;

  // Replaces the scenario while running (takes effect at the next byte;
  // start_baud, start_in_monitor and radio_on count only at construction).
  virtual void SetScenario(const Scenario& scenario) = 0;
  virtual Scenario CurrentScenario() const = 0;
};

// ---------------------------------------------------------------------------

class BoxSimulator final : public BoxControls {
 public:
  explicit BoxSimulator(Scenario scenario = {});
  ~BoxSimulator() override;  // stops the box and closes the pty
  BoxSimulator(const BoxSimulator&) = delete;
  BoxSimulator& operator=(const BoxSimulator&) = delete;

  // Creates the pty (master raw, the slave at 9600 8N1 raw). False with
  // ErrorText() when the system refuses. Done by Start() and Run() if needed.
  bool Open();
  // Runs the box on a background thread.
  bool Start();
  // Runs the box on this thread until Stop(), the stop descriptor becomes
  // readable (a signal's self-pipe), a hang-up scenario, or the slave closing
  // with exit_when_slave_closes.
  bool Run(int stop_fd = -1);
  // Joins the thread; the pty stays open until destruction (or a hang-up
  // closed it).
  void Stop() override;
  // True while the run goes on; false after Stop(), a hang-up or an error.
  bool Running() const;
  bool WaitUntilStopped(std::chrono::milliseconds timeout) const override;

  // The pty's slave.
  std::string SlavePath() const override;
  std::string ErrorText() const override;

  ByteLog& Log() override;
  bool WaitForLog(Direction direction, std::size_t count,
                  std::chrono::milliseconds timeout) override;
  // Appends every logged byte to this file as ByteLog::FormatLine lines.
  bool SetLogFile(const std::string& path);

  std::vector<RequestFrame> Requests() const override;
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const override;
  std::size_t AcknowledgedAnswers() const override;

  int BoxBaud() const override;
  bool InMonitor() const override;
  void ReleaseXoff() override;
  void HoldXoff() override;
  void SendRaw(const std::vector<std::uint8_t>& bytes) override;

  bool RadioOn() const override;
  void SetRadioOn(bool on) override;
  int PowerKeyPresses() const override;
  std::optional<std::vector<std::uint8_t>> Element(ElementAddress address) const override;
  void SetElement(ElementAddress address, std::vector<std::uint8_t> data) override;
  void RemoveElement(ElementAddress address) override;
  std::vector<EepromRecord> Eeprom() const override;
  void SetEeprom(const std::vector<EepromRecord>& records) override;
  void SetVersions(const std::vector<std::uint8_t>& versions) override;
  static std::vector<std::uint8_t> DefaultVersions();

  std::optional<FlashCode> FlashRam() const override;
  void SetFlashRam(std::optional<FlashCode> code) override;
  void RadioRequestsFlashing() override;
  bool Flashing() const override;

  bool LoadEeprom(const std::string& flex_path) override;
  bool SaveEeprom(const std::string& flex_path) const;

  void SetScenario(const Scenario& scenario) override;
  Scenario CurrentScenario() const override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
