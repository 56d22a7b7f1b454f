#pragma once
// The box engine on a serial line with its timing: bytes take their line time
// at their sender's speed, a receiver set to another speed gets noise
// (uart_line.h), and every byte goes into the log once it is complete on the
// line. Pure: the owner brings the clock, the PC's speed and the PC's bytes,
// and takes the bytes due for the PC. Owners: the simulator on a pty
// (box_sim.h) and the tests' in-memory line.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/box_engine.h"
#include "sim/box_sim.h"
#include "sim/uart_line.h"

namespace sim {

inline constexpr std::size_t kPcTransmitBuffer = 4096;

class TimedBox : public BoxLine {
 public:
  explicit TimedBox(const Scenario& scenario);

  BoxEngine& engine() { return engine_; }
  const BoxEngine& engine() const { return engine_; }
  ByteLog& log() { return log_; }

  // Bytes the PC wrote just now, on their way at its transmit speed.
  void PcSent(std::span<const std::uint8_t> bytes);
  // How many more bytes the PC's side takes now. Like a serial driver's
  // transmit buffer it holds kPcTransmitBuffer bytes on their way at most,
  // so that a PC that writes ahead of the line waits for it (and an XOFF
  // it hears finds the rest still in its own hands); unpaced, any number.
  std::size_t PcRoom() const;
  // Moves into the log what is complete on the line by now, in time order.
  void ReleaseLog(std::int64_t now);
  // The bytes due at the PC by now, in order. What the PC's side cannot take
  // yet goes back with Unsent and is due again at once.
  std::vector<std::uint8_t> TakeDueForPc(std::int64_t now);
  void Unsent(std::span<const std::uint8_t> bytes, std::int64_t now);
  // Hands the box what its UART delivered by now and runs its timers.
  void RunBox(std::int64_t now);
  // For a line with nobody at the box's end: what reached it by now is gone.
  void DropAtBox(std::int64_t now);
  // The next time one of the above has something to do; bytes for the PC
  // count only while its side takes them.
  std::optional<std::int64_t> NextDue(bool pc_side_blocked = false) const;
  // The box closed the line.
  bool hung_up() const { return hangup_; }

  // The radio's EEPROM as records, for the controls of either line.
  std::optional<std::vector<std::uint8_t>> Element(ElementAddress address) const;
  std::vector<EepromRecord> Eeprom() const;
  void SetEeprom(const std::vector<EepromRecord>& records);
  // From a Flex-file; false with error_text when it cannot be read.
  bool LoadEeprom(const std::string& flex_path, std::string& error_text);

  // BoxLine, for the engine.
  void Transmit(const std::vector<std::uint8_t>& bytes) override;
  std::int64_t TransmitDoneMicros() const override;
  void SetBaud(int baud) override { box_baud_ = baud; }
  void HangUp() override { hangup_ = true; }

 protected:
  ~TimedBox() override = default;

  // Microseconds since the start; never going back.
  virtual std::int64_t Now() const = 0;
  // The speed of the PC's side for sending or receiving; 0 when unknown.
  virtual int PcBaud(bool transmitting) const = 0;
  // Whether the box's end of the line is there to send on.
  virtual bool LineOpen() const = 0;
  // Bytes that just went into the log.
  virtual void Logged(const std::vector<LoggedByte>&) {}
  // The box queued bytes for the PC.
  virtual void Queued() {}

 private:
  // Bytes sent now at sender_baud behind what the sender still has on the
  // line: logged once complete on the line, delivered as the receiver gets
  // them.
  void Send(std::span<const std::uint8_t> bytes, Direction direction, int sender_baud,
            int receiver_baud, bool paced, double& sender_free, std::deque<LoggedByte>& logged,
            std::deque<LineByte>& delivered);
  // Bytes sent at sender_baud as the receiver at receiver_baud gets them.
  static void Deliver(const std::vector<LineByte>& sent, int sender_baud, int receiver_baud,
                      bool paced, std::int64_t now, std::deque<LineByte>& queue);

  ByteLog log_;
  bool hangup_ = false;
  int box_baud_ = 9600;
  double transmit_free_ = 0;     // when the box's transmitter is next free
  double receive_free_ = 0;      // when the PC's last byte is complete on the line
  std::deque<LineByte> to_pc_;   // bytes for the PC, by the time they are due
  std::deque<LineByte> to_box_;  // bytes the box's UART delivers, by time
  std::deque<LoggedByte> from_pc_;
  std::deque<LoggedByte> from_box_;

  BoxEngine engine_;  // last: it sets the line's speed when built
};

}  // namespace sim
