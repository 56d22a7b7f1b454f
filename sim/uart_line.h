#pragma once
// The serial line between PC and box, bit by bit: how long a byte takes and
// what a UART set to one speed makes of bytes sent at another.

#include <cstdint>
#include <vector>

namespace sim {

// One byte on the line: for bytes sent, the time its start bit begins; for
// bytes received, the time the receiver has it complete. Microseconds.
struct LineByte {
  std::int64_t micros = 0;
  std::uint8_t byte = 0;
};

// 8N1: a start bit, eight data bits, a stop bit.
inline constexpr int kBitsPerByte = 10;

// Microseconds one byte takes on the line at this speed.
double ByteMicros(int baud);

// What a receiver at receiver_baud gets from bytes sent at sender_baud, the
// line idle (mark) before, between and after them. The receiver hunts for a
// start bit, samples each bit in its middle at its own speed and delivers the
// byte whatever its stop bit says (framing errors do not stop a UART from
// delivering). At equal speeds the bytes come out as sent.
std::vector<LineByte> ReceiveAtSpeed(const std::vector<LineByte>& sent, int sender_baud,
                                     int receiver_baud);

}  // namespace sim
