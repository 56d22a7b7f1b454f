#pragma once
// A noisy line at the box's end: every byte the box hears or sends may be
// garbled (arrive as another byte), muted (lost) or have one bit flipped,
// each with its own chance, from a seed, so that a run with faults can be
// played again byte for byte. Pure: no clock, no I/O.

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "sim/box_engine.h"

namespace sim {

class NoisyLine final : public BoxLine {
 public:
  NoisyLine(BoxLine& line, const LineNoise& noise);

  // A new seed starts its sequence afresh; the same seed goes on with it.
  void SetNoise(const LineNoise& noise);

  // What one byte became on the line: none (lost), itself or another, or
  // two (it arrived twice).
  struct Passed {
    std::uint8_t bytes[2] = {};
    int count = 0;
  };
  // A byte from the PC as the box hears it.
  Passed Heard(std::uint8_t byte);
  // The box's own faults, counted as made: true with the chance given.
  bool LateAck();
  bool StrayFrame();
  // Random bytes of every value (a box that floods the line), from a
  // sequence of their own so that a flood leaves the faults as they were.
  std::vector<std::uint8_t> Garbage(std::size_t count);

  // BoxLine: what the box sends goes through the noise on to the line.
  void Transmit(const std::vector<std::uint8_t>& bytes) override;
  std::int64_t TransmitDoneMicros() const override { return line_.TransmitDoneMicros(); }
  void SetBaud(int baud) override { line_.SetBaud(baud); }
  void HangUp() override { line_.HangUp(); }

 private:
  Passed Pass(std::uint8_t byte, Direction direction);
  bool Chance(int ppm, std::int64_t LineFaultCounts::*field);
  bool Quiet() const;
  void Count(std::int64_t LineFaultCounts::*field) const;

  BoxLine& line_;
  LineNoise noise_;
  std::mt19937 faults_;
  std::mt19937 garbage_;
};

}  // namespace sim
