#pragma once
// Radio information: the radio's software versions, the box's version, the
// fault the radio has stored with its description, and whether the radio is
// SIM-locked; and clearing the stored fault. Every routine is one exchange
// (or a short series) with the session's box and never draws: the
// "Radio information" window and vexo's info show what they read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/box_session.h"
#include "link/run_observer.h"

namespace radio {

using boxlink::BoxSession;

// Each version is two-digit upper-case hex bytes joined by ".".
struct RadioVersion {
  std::string CallProcessor;  // three bytes: 8 characters
  std::string ModemDsp;       // two bytes: 5 characters
  std::string SpeechCoder;
  std::string BoxVersion;
  std::uint8_t FaultCode = 0;  // data byte 1 of element 81, record 1, Map 1
  std::uint8_t FaultSub = 0;   // data byte 2 of the same record
};

// The element of the stored fault (code, sub-code) and of the SIM-lock flag,
// record 1 of Map 1 each.
inline constexpr std::uint8_t kFaultElement = 81;
inline constexpr std::uint8_t kSimLockElement = 97;

// The version request BB, then the fault element. session.error_text is
// empty on success and holds the reason otherwise; every field is reset
// first.
void GetVersionInfo(BoxSession& session, RadioVersion& info);
// False when the flag cannot be read or its element is not one byte long;
// locked is then left as it was.
bool GetSimLock(BoxSession& session, bool& locked);
// The description of a stored fault; empty when none is stored (code 00,
// and code 08 with an unknown sub-code).
std::string FaultText(std::uint8_t fault_code, std::uint8_t fault_sub);
// One line break (CR LF) after the last space or hyphen at or before
// position width, when the text is longer than width; the window's own
// wrapping does the rest.
std::string BreakDescription(std::string_view description, std::size_t width);

// Everything the window shows, read in one run.
struct RadioInformation {
  RadioVersion version;
  std::string fault_text;          // empty: no fault stored
  std::optional<bool> sim_locked;  // none: the flag cannot be read
};

enum class InfoOutcome : std::uint8_t {
  kRead,
  kRadioNotOn,  // the radio could not be switched on
  kNotRead,     // no versions or no fault element
};

class RadioInfoObserver : public boxlink::RunObserver {
 public:
  // The radio is on; the reading begins.
  virtual void RadioOn() {}
};

// Switches the radio on ("Turning on the radio..." goes to the observer as
// text where the run stands), then reads the versions, the fault and the
// SIM lock. A failure goes to observer.Outcome with its reason, which also
// stays in session.error_text; kRead goes there as a success without text.
// information is reset first.
InfoOutcome ReadRadioInformation(BoxSession& session, RadioInformation& information,
                                 RadioInfoObserver& observer);

// Zeroes data bytes 1 and 2 of the fault element, its length and other bytes
// as they were. The observer's Outcome gets the reason of a failure: the
// write's text, or what session.error_text held when the read failed.
bool ClearFaultCode(BoxSession& session, boxlink::RunObserver& observer);

}  // namespace radio
