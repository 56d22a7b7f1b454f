#include "radio/element_edit.h"

#include <string>

#include "radio/radio_access.h"

namespace radio {

bool RadioOnForEditing(BoxSession& session, boxlink::RunObserver& observer) {
  if (EnsureRadioOn(session, &observer)) return true;
  observer.Line(session.error_text);
  return false;
}

bool ReadForEditing(BoxSession& session, const ElementPlace& place, EepromElement& element,
                    boxlink::RunObserver& observer) {
  if (ReadElement(session, place.id, place.area, place.record, element)) return true;
  observer.Line("Error reading EEPROM:");
  observer.Line(session.error_text);
  if (!session.Ok()) {
    observer.Line("Error No. " + std::to_string(boxlink::OutcomeNumber(session.outcome)));
  }
  return false;
}

EditedWrite WriteFromEditing(BoxSession& session, const ElementPlace& place, EepromElement& edited,
                             boxlink::RunObserver& observer) {
  if (!RadioOnForEditing(session, observer)) return EditedWrite::kRadioNotOn;
  observer.Line({});
  observer.Text("Writing to EEPROM...");
  if (WriteElement(session, place.id, place.area, place.record, edited)) {
    observer.Line("OK !");
    return EditedWrite::kWritten;
  }
  observer.Line("Failed !");
  // The reason's own line ends it: what the window shows next follows
  // right below.
  observer.Text(session.error_text);
  return EditedWrite::kNotWritten;
}

bool FindNextRecord(BoxSession& session, ElementPlace& place, const EepromElement& reference,
                    EepromElement& edited, ElementSearchObserver& observer) {
  do {
    if (ReadElement(session, place.id, place.area, static_cast<std::uint8_t>(place.record + 1),
                    edited)) {
      ++place.record;
    } else {
      ++place.id;
      place.record = 1;
      edited = reference;
    }
    if (observer.SearchStopped()) return false;
  } while (!ReadElement(session, place.id, place.area, place.record, edited));
  return true;
}

}  // namespace radio
