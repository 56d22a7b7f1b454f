#pragma once
// The EEPROM editor's exchanges with the radio: switching it on, reading the
// element record for the grid, writing the edited record back with its
// read-back, and F10's search for the next record. Each reports the lines
// the editor's windows show through an observer and never draws; the
// editor's screens (editor/) draw them.

#include <cstdint>

#include "link/box_session.h"
#include "link/run_observer.h"
#include "radio/eeprom_element.h"

namespace radio {

using boxlink::BoxSession;

// The element record an editor works on.
struct ElementPlace {
  ElementArea area = ElementArea::kRadioMap1;
  std::uint8_t id = 0;
  std::uint8_t record = 1;
};

class ElementSearchObserver : public boxlink::RunObserver {
 public:
  // Asked once for every record F10's search has tried: true ends it.
  virtual bool SearchStopped() { return false; }
};

// EnsureRadioOn ("Turning on the radio..." as text where the run stands);
// on failure its reason as a line.
bool RadioOnForEditing(BoxSession& session, boxlink::RunObserver& observer);

// The record read into element. On failure the lines "Error reading
// EEPROM:" and the reason, and "Error No. " with the link's number when the
// last transfer failed.
bool ReadForEditing(BoxSession& session, const ElementPlace& place, EepromElement& element,
                    boxlink::RunObserver& observer);

enum class EditedWrite : std::uint8_t { kWritten, kNotWritten, kRadioNotOn };

// The radio switched on as RadioOnForEditing does, then an empty line, the
// text "Writing to EEPROM..." and the record written with its read-back,
// then the line "OK !", or the line "Failed !" and the reason as text
// without a line end. After a read-back that differed, edited holds what
// the radio holds.
EditedWrite WriteFromEditing(BoxSession& session, const ElementPlace& place, EepromElement& edited,
                             boxlink::RunObserver& observer);

// F10: the next record of the element into edited, else record 1 of the
// next element that has one (255 wraps to 0), place following it; a
// record that is not there puts the reference back into edited. The search
// asks the observer after every step and ends when it says stop: false
// then, with place and edited as that step left them.
bool FindNextRecord(BoxSession& session, ElementPlace& place, const EepromElement& reference,
                    EepromElement& edited, ElementSearchObserver& observer);

}  // namespace radio
