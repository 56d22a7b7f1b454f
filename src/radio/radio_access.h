#pragma once
// The radio behind the box: its power state and power key, and reading and
// writing single EEPROM element records with read-back verification. Every
// operation is one complete exchange (or a short series) over LinkPort and
// leaves boxlink::LinkStatus() as its last transfer set it; the reason for a
// failure is in ErrorText (link/error_text.h).

#include <cstdint>

#include "link/error_text.h"
#include "radio/eeprom_element.h"

namespace radio {

// The status request EC: true when the box answers that the radio is on.
bool RadioIsOn();
// Polls RadioIsOn every 100 ms for up to limit_ms ((ms + 27) div 55 ticks);
// 0 asks once.
bool WaitRadioOn(std::uint16_t limit_ms);
// The power-key request DE, acknowledged, then 100 ms for the radio.
bool PressPowerKey();
// The power-key request DE and nothing else: it toggles the radio's power.
void TapPowerKey();

enum class ShowProgress : bool { kNo = false, kYes = true };
// Switches the radio on with at most two presses of the power key, 2 s apart.
// With progress, "Turning on the radio..." is written at the cursor first.
bool EnsureRadioOn(ShowProgress show_progress);

// Reads one element record (request D9). ID 0 is refused without a request.
// ErrorText is set on every path (it keeps "GetFrame" on success).
bool ReadElement(std::uint8_t id, ElementArea area, std::uint8_t record, EepromElement& element);
// The frames carry no sequence number, so a read whose exchange was
// irregular (a resent request, a stray reply or frame, a frame not ended in
// its place) is repeated once the line has fallen quiet, at most three
// exchanges in all, before its data are taken; every read and read-back
// below does so.
//
// Old contents that an undo record will keep: read twice, and taken only
// when both reads agree and nothing of the first was still coming during
// the second (three rounds at most; then "the two reads differ").
// ErrorText as ReadElement leaves it on failure.
bool ReadElementConfirmed(std::uint8_t id, ElementArea area, std::uint8_t record,
                          EepromElement& element);
// Of Map 1 with one answer wait of 3 s; ID 0 is asked for; ErrorText is left
// alone.
bool ReadMap1Element(std::uint8_t id, std::uint8_t record, EepromElement& element);

// Writes one element record (request D8) and reads it back. Element 12 goes
// in its short form without an answer or read-back. When the read-back
// differs, element holds what the radio holds. ErrorText is empty on success,
// except for element 12.
bool WriteElement(std::uint8_t id, ElementArea area, std::uint8_t record, EepromElement& element);
// Of Map 1, ID 0 included, read back with ReadMap1Element.
bool WriteMap1Element(std::uint8_t id, std::uint8_t record, EepromElement& element);

}  // namespace radio
