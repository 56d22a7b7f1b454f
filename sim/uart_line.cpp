#include "sim/uart_line.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

// The line level (1 = mark) at time t, given frames that do not overlap.
class LineLevel {
 public:
  LineLevel(const std::vector<LineByte>& sent, double bit_micros)
      : sent_(sent), bit_micros_(bit_micros) {}

  int At(double t) const {
    auto after =
        std::upper_bound(sent_.begin(), sent_.end(), t, [](double time, const LineByte& entry) {
          return time < static_cast<double>(entry.micros);
        });
    if (after == sent_.begin()) return 1;
    const LineByte& frame = *(after - 1);
    const double offset = t - static_cast<double>(frame.micros);
    const int bit = static_cast<int>(std::floor(offset / bit_micros_));
    return FrameBit(frame.byte, bit);
  }

  // Times at which the level falls from mark to space, in order.
  std::vector<double> FallingEdges() const {
    std::vector<double> edges;
    for (const LineByte& frame : sent_) {
      for (int bit = 0; bit < kBitsPerByte; ++bit) {
        const int before = bit == 0 ? 1 : FrameBit(frame.byte, bit - 1);
        if (before == 1 && FrameBit(frame.byte, bit) == 0) {
          edges.push_back(static_cast<double>(frame.micros) + bit * bit_micros_);
        }
      }
    }
    return edges;
  }

 private:
  static int FrameBit(std::uint8_t byte, int bit) {
    if (bit == 0) return 0;
    if (bit >= 1 && bit <= 8) return (byte >> (bit - 1)) & 1;
    return 1;  // the stop bit, and the idle line after it
  }

  const std::vector<LineByte>& sent_;
  double bit_micros_;
};

}  // namespace

double ByteMicros(int baud) { return kBitsPerByte * 1e6 / std::max(baud, 1); }

std::vector<LineByte> ReceiveAtSpeed(const std::vector<LineByte>& sent, int sender_baud,
                                     int receiver_baud) {
  const LineLevel level(sent, 1e6 / std::max(sender_baud, 1));
  const double bit = 1e6 / std::max(receiver_baud, 1);
  const std::vector<double> edges = level.FallingEdges();

  std::vector<LineByte> received;
  double hunt_from = -1e300;
  std::size_t next_edge = 0;
  for (;;) {
    // A line still at space when the receiver starts hunting again is taken
    // as the next start bit at once, as a UART does after a break.
    double start = 0;
    if (level.At(hunt_from) == 0) {
      start = hunt_from;
    } else {
      while (next_edge < edges.size() && edges[next_edge] < hunt_from) ++next_edge;
      if (next_edge == edges.size()) break;
      start = edges[next_edge++];
    }
    if (level.At(start + 0.5 * bit) != 0) {
      hunt_from = start + 0.5 * bit;  // a glitch, not a start bit
      continue;
    }
    std::uint8_t byte = 0;
    for (int data_bit = 0; data_bit < 8; ++data_bit) {
      byte |= static_cast<std::uint8_t>(level.At(start + (data_bit + 1.5) * bit) << data_bit);
    }
    received.push_back({static_cast<std::int64_t>(std::llround(start + kBitsPerByte * bit)), byte});
    hunt_from = start + (kBitsPerByte - 0.5) * bit;
  }
  return received;
}

}  // namespace sim
