#pragma once
// The radio behind the box: its power state and power key, and reading and
// writing single EEPROM element records with read-back verification. Every
// operation is one complete exchange (or a short series) with the session's
// box and leaves session.outcome as its last transfer set it; the reason for
// a failure is in session.error_text.

#include <cstdint>

#include "link/box_session.h"
#include "link/run_observer.h"
#include "radio/eeprom_element.h"

namespace radio {

using boxlink::BoxSession;

// The status request EC: true when the box answers that the radio is on.
bool RadioIsOn(BoxSession& session);
// Polls RadioIsOn every 100 ms for up to limit_ms ((ms + 27) div 55 ticks);
// 0 asks once.
bool WaitRadioOn(BoxSession& session, std::uint16_t limit_ms);
// The power-key request DE, acknowledged, then 100 ms for the radio.
bool PressPowerKey(BoxSession& session);
// The power-key request DE and nothing else: it toggles the radio's power.
void TapPowerKey(BoxSession& session);

// Switches the radio on with at most two presses of the power key, 2 s apart.
// Before the first press, "Turning on the radio..." goes to the observer as
// text where the run stands.
bool EnsureRadioOn(BoxSession& session, boxlink::RunObserver* observer = nullptr);

// Reads one element record (request D9). ID 0 is refused without a request.
// The error text is set on every path (it keeps "GetFrame" on success).
bool ReadElement(BoxSession& session, std::uint8_t id, ElementArea area, std::uint8_t record,
                 EepromElement& element);
// The frames carry no sequence number, so a read whose exchange was
// irregular (a resent request, a stray reply or frame, a frame not ended in
// its place) is repeated once the line has fallen quiet, at most three
// exchanges in all, before its data are taken; every read and read-back
// below does so.
//
// Old contents that an undo record will keep: read twice, and taken only
// when both reads agree and nothing of the first was still coming during
// the second (three rounds at most; then "the two reads differ").
// The error text as ReadElement leaves it on failure.
bool ReadElementConfirmed(BoxSession& session, std::uint8_t id, ElementArea area,
                          std::uint8_t record, EepromElement& element);
// Of Map 1 with one answer wait of 3 s; ID 0 is asked for; the error text
// is left alone.
bool ReadMap1Element(BoxSession& session, std::uint8_t id, std::uint8_t record,
                     EepromElement& element);

// Writes one element record (request D8) and reads it back. Element 12 goes
// in its short form without an answer or read-back. When the read-back
// differs, element holds what the radio holds. The error text is empty on
// success, except for element 12.
bool WriteElement(BoxSession& session, std::uint8_t id, ElementArea area, std::uint8_t record,
                  EepromElement& element);
// Of Map 1, ID 0 included, read back with ReadMap1Element.
bool WriteMap1Element(BoxSession& session, std::uint8_t id, std::uint8_t record,
                      EepromElement& element);

}  // namespace radio
