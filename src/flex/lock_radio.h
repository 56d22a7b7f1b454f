#pragma once
// Locking a radio to the Sarvel network: the radio's identification element
// is compared with the operator identification value, and only a radio that
// matches has the lock file LOCKTK.FIX flexed into it, silently.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "radio/write_journal.h"

namespace flex {

// The operator identification value: a radio is a Sarvel radio when its
// identification element holds exactly these 9 bytes. The one place the
// system keeps it.
inline constexpr std::array<std::uint8_t, 9> kOperatorIdentification = {
    0x53, 0x41, 0x52, 0x56, 0x45, 0x4C, 0x2D, 0x54, 0x4B};

// Element 108, record 1, radio EEPROM Map 1.
inline constexpr std::uint8_t kIdentificationElement = radio::kIdentificationElement;

// The lock file, in the data directory.
inline constexpr std::string_view kLockFileName = "LOCKTK.FIX";

// Exactly 9 bytes, each equal to the operator identification value's.
bool IsOperatorIdentification(std::span<const std::uint8_t> element_data);

// The command (Alt+F10 of the browser): its window, radio power-up, the
// identification test and the silent flexing, reported in the window.
void LockRadio();

}  // namespace flex
