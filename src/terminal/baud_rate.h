#pragma once
// The link-speed selector (F2 of the browser): the three speeds of the box
// cycled with the space bar, the box's rate request on Enter and the PC side
// set to the same speed. Unlike the terminal's change it does not check the
// link afterwards and does not roll back.

#include <cstdint>

namespace terminal {

// 9600 -> 19200 -> 38400 -> 9600; any other rate stays as it is.
std::int32_t NextBaudRate(std::int32_t baud);
// The b of the rate request EF b: 1 for 19200, 2 for 38400, 0 for any other.
std::uint8_t RateRequestCode(std::int32_t baud);

// The selector. Settings().BaudRate is edited in place and put back on Esc.
void SelectBaudRate();

}  // namespace terminal
