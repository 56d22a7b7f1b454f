#pragma once
// Locking a radio to the Sarvel network: the radio's identification element
// is compared with the operator identification value, and only a radio that
// matches has the lock file LOCKTK.FIX flexed into it, silently.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "flex/flex_radio.h"
#include "link/box_session.h"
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

struct LockOptions {
  // The lock file's path.
  std::string lock_path;
  // The flexing of the lock file: the undo choice and file as the browser's.
  FlexOptions flex;
};

enum class LockResult : std::uint8_t {
  kRadioNotOn,  // the session's error text said
  kNoResponse,  // the identification element could not be read
  kNotSarvel,   // nothing written
  kLocked,      // the lock file flexed without an error
  kFailed,      // the flexing of the lock file failed
};

// The radio switched on (and given 700 ms when it was off), the
// identification test and the silent flexing. Everything said goes to the
// observer as text and lines, in the order the lock window shows them: the
// flexing's undo notices among them, nothing else of the flexing.
LockResult LockRadio(boxlink::BoxSession& session, const LockOptions& options,
                     FlexObserver& observer);

}  // namespace flex
