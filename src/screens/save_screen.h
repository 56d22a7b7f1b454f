#pragma once
// Saving EEPROM to a Flex-file as the editor shows it: one dialog for both
// saves, with the file name, replace or add to a file that exists, the info
// line of a new file, and the save's closing line over a key prompt.

#include <cstdint>
#include <string>

#include "flex/eeprom_to_file.h"
#include "link/box_session.h"
#include "radio/eeprom_element.h"

namespace screens {

// The name typed last in either dialog (at most 8 characters, upper case),
// offered again by the next one; empty at program start.
std::string& LastFileName();

// An element of length 0 returns at once without a window.
flex::SaveOutcome SaveElementScreen(const flex::ElementToSave& saved);

flex::SaveOutcome SaveRangeScreen(boxlink::BoxSession& session, const flex::RangeToSave& range);

}  // namespace screens
