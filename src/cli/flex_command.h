#pragma once
// vexo flex: the flexing of Enter (or of Ctrl+Enter, with an undo file) in
// the file browser, without the screen: the radio switched on first, every
// record written and verified by read-back, a line on standard error for
// each record that failed and a summary line on standard output.

#include <string>
#include <string_view>
#include <vector>

#include "cli/invocation.h"
#include "flex/flex_radio.h"
#include "link/box_session.h"
#include "radio/radio_info.h"

namespace cli {

// The line of standard error for one record; empty for a record that was
// written.
std::string RecordLine(const flex::RecordOutcome& outcome);

// The radio switched on (and given the time it needs before writes) and
// what it says of itself read, for the journal's lines: its versions into
// `version` and the identification element. What it does not give is left
// out. False, with the reason in the session's error text, when the radio
// does not come on.
bool ReadRadioIdentity(boxlink::BoxSession& session, radio::RadioVersion& version);

// The Flex-file at path flexed as the browser flexes it, with the undo file
// at undo_path (none when empty), each failed record said on standard
// error (and the first of them kept in first_failure when given); Ctrl+C
// or SIGTERM ends it after the element being written.
flex::FlexReport FlexFile(boxlink::BoxSession& session, std::string_view path,
                          std::string_view undo_path, std::string* first_failure = nullptr);

// The summary of a run that got to the file: the counts of the F1 details.
std::string FlexSummary(std::string_view path, const flex::FlexReport& report,
                        std::string_view undo_path);

// Each record of the Flex-file read back from the radio and compared.
struct Verification {
  int records = 0;                    // records of the file
  int verified = 0;                   // of them, the radio holds exactly its data
  std::vector<std::string> failures;  // a line for each of the others
};
Verification VerifyRadio(boxlink::BoxSession& session, std::string_view path);

ExitStatus RunFlex(boxlink::BoxSession& session, std::string_view path, std::string_view undo_path);

}  // namespace cli
