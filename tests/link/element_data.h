#pragma once
// An element record from its data bytes and back, for the cases that write
// one or look at what a read gave.

#include <cstdint>
#include <vector>

#include "radio/eeprom_element.h"

namespace linktest {

inline radio::EepromElement ElementOf(const std::vector<std::uint8_t>& data) {
  radio::EepromElement element;
  element.SetData(data);
  return element;
}

inline std::vector<std::uint8_t> DataOf(const radio::EepromElement& element) {
  return {element.Data().begin(), element.Data().end()};
}

}  // namespace linktest
