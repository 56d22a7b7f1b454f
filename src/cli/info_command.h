#pragma once
// vexo info: what the "Radio information" window shows, as lines of text or
// as one JSON object: the radio's versions, the fault it has stored with
// its description, whether it is SIM-locked, and the box's version.

#include <string>
#include <string_view>

#include "cli/invocation.h"
#include "link/box_session.h"
#include "radio/radio_info.h"

namespace cli {

using radio::RadioInformation;

// The labels of the window, one line each; the SIM lock's line is left out
// when the flag cannot be read, as there.
std::string InformationText(const RadioInformation& information);
// One JSON object on one line: schema (kJsonSchema), port (the device),
// call_processor, modem_dsp, speech_coder, box_version (strings), fault_code
// and fault_sub (two hex digits each), fault_text (empty: none stored),
// sim_locked (true, false or null).
std::string InformationJson(const RadioInformation& information, std::string_view port);

// The radio switched on without a word, then what the window reads, on
// the session of the box; a failure is said with its reason.
ExitStatus RunInfo(boxlink::BoxSession& session, bool json);

}  // namespace cli
