#pragma once
// The simulated box behind an in-memory serial line, on the virtual clock of a
// VirtualTimeHost. The program's SerialPort opens SlavePath() as it would a
// tty (through the serial library's device opener) and gets a device that
// behaves as the simulator's pty does: bytes take their line time at the
// port's speed and the box's (10 bits a byte), a PC and a box at different
// speeds hear noise, FFh comes marked as a tty with PARMRK gives it, XON and
// XOFF are plain bytes for the port's own flow control, and a box that hangs
// up leaves a device that reports the line gone. The box is the simulator's
// own engine on the same line timing (sim/timed_box.h), so that everything a
// test asserts of the box (its log, its requests, its radio) reads as on the
// pty.
//
// The line exists for the time of a test; the port must be closed before it
// goes (a device left open then reports the line gone).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/box_sim.h"
#include "support/virtual_time_host.h"

namespace test_support {

class MemoryLine final : public sim::BoxControls {
 public:
  // The box with this scenario at the far end.
  MemoryLine(VirtualTimeHost& host, const sim::Scenario& scenario);
  // A line with nobody at the far end: the log keeps what the PC sends.
  static std::unique_ptr<MemoryLine> Unconnected(VirtualTimeHost& host);
  ~MemoryLine() override;
  MemoryLine(const MemoryLine&) = delete;
  MemoryLine& operator=(const MemoryLine&) = delete;

  // Runs a test's action (a box control, say) once virtual time reaches
  // after_ms from now, between two bytes on the line.
  void After(int after_ms, std::function<void()> action);

  // A name no tty has; opened by SerialPort::Open while the line exists.
  std::string SlavePath() const override;
  std::string ErrorText() const override;
  void Stop() override;
  bool WaitUntilStopped(std::chrono::milliseconds timeout) const override;

  sim::ByteLog& Log() override;
  bool WaitForLog(sim::Direction direction, std::size_t count,
                  std::chrono::milliseconds timeout) override;
  std::vector<sim::RequestFrame> Requests() const override;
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
  std::optional<std::vector<std::uint8_t>> Element(sim::ElementAddress address) const override;
  void SetElement(sim::ElementAddress address, std::vector<std::uint8_t> data) override;
  void RemoveElement(sim::ElementAddress address) override;
  std::vector<sim::EepromRecord> Eeprom() const override;
  void SetEeprom(const std::vector<sim::EepromRecord>& records) override;
  void SetVersions(const std::vector<std::uint8_t>& versions) override;
  bool LoadEeprom(const std::string& flex_path) override;

  std::optional<sim::FlashCode> FlashRam() const override;
  void SetFlashRam(std::optional<sim::FlashCode> code) override;
  void RadioRequestsFlashing() override;
  bool Flashing() const override;

  void SetScenario(const sim::Scenario& scenario) override;
  sim::Scenario CurrentScenario() const override;

 private:
  class Impl;
  class Device;
  MemoryLine(VirtualTimeHost& host, const sim::Scenario& scenario, bool connected);

  // Behind a pointer: the controls are const where the box is only looked
  // at, yet every look first brings the line up to the host's time.
  std::unique_ptr<Impl> impl_;
};

}  // namespace test_support
