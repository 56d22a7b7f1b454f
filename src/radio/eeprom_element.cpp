/*
 * Stores data behind its length byte; older bytes past the new length stay and count in ==.
 */
#include "radio/eeprom_element.h"

#include <algorithm>

namespace radio {

void EepromElement::SetData(std::span<const std::uint8_t> data) {
  std::size_t length = std::min<std::size_t>(data.size(), 255);
  bytes[0] = static_cast<std::uint8_t>(length);
  std::copy_n(data.begin(), length, bytes.begin() + 1);
}

}  // namespace radio
