#include "radio/radio_info.h"

#include "link/frame.h"
#include "radio/radio_access.h"
#include "radio/write_journal.h"
#include "util/hex_text.h"

namespace radio {

namespace {

// The version request and its answer: C4 with 11 bytes.
constexpr std::uint8_t kVersionAnswerLength = 12;
constexpr std::uint16_t kVersionAnswerSeconds = 1;
constexpr std::uint8_t kFirstRecord = 1;

// Ends in a comma and a space because each reason is appended to it directly.
constexpr std::string_view kVersionFailure = "Can't get version info, ";

// Version bytes of the answer from content byte `first`, joined by ".".
std::string VersionText(const boxlink::LinkFrame& answer, std::size_t first, std::size_t count) {
  std::string text;
  // The separator goes in front of each byte but the first, so bytes 01, 02 and 0A give
  // "01.02.0A".
  for (std::size_t k = first; k < first + count; ++k) {
    if (!text.empty()) text += '.';
    text += util::HexByte(answer.Content(k));
  }
  return text;
}

// Gives the reason that GetVersionInfo appends to kVersionFailure. A code outside the three cases,
// such as the request's own code left in the frame, ends as "Unknown error".
std::string_view VersionAnswerText(std::uint8_t code) {
  switch (code) {
    case boxlink::request::kInternalFault: return "Internal malfunction detected";
    case boxlink::request::kNotRecognised: return "message not recognized";
    case boxlink::request::kRefused: return "radio doesn't respond";
    default: return "Unknown error";
  }
}

struct SubText {
  std::uint8_t sub;
  std::string_view text;
};

constexpr std::string_view kUnknownSub = "Unknown error.";

// A prefix and the text of its sub-code, with nothing between them.
std::string Prefixed(std::string_view prefix, std::uint8_t sub, std::initializer_list<SubText> subs,
                     std::string_view other = kUnknownSub) {
  // For the prefix "Modem error: ", sub-code 04 gives "Modem error: Run time bad ID." and an
  // unlisted 02 gives "Modem error: Unknown error." An empty other leaves the bare prefix.
  std::string text(prefix);
  for (const SubText& entry : subs) {
    if (entry.sub == sub) return text += entry.text;
  }
  return text += other;
}

constexpr std::string_view kMmiPowerDown = "MMI power down: ";
constexpr std::string_view kSuicideTimer = " + MMI suicide timer expired.";

// Code 08: by the sub-code alone. The sub-codes with bit 7 set are those of
// bit 7 clear with the suicide timer expired as well.
std::string MmiPowerDownText(std::uint8_t sub) {
  // Each row serves two sub-codes: 43 is "No handset", and C3 (43 with bit 7 set) is the same text
  // followed by kSuicideTimer.
  static constexpr SubText kPeripheralFaults[] = {
      {0x41, "Bad DSC bus uplink frame priority"},
      {0x42, "Too many DSC bus peripherals"},
      {0x43, "No handset"},
      {0x44, "Bad EEPROM tier info"},
      {0x46, "Peripherals BIC detected too many NMB's"},
      {0x47, "Master BIC detected too many NMB's"},
      {0x48, "Too many errors writing to peripherals"},
      {0x49, "Too many external card readers"},
  };
  // These sub-codes already have bit 7 set, so their text is followed by kSuicideTimer in every
  // case and 01 to 06 match nothing.
  static constexpr SubText kTimerFaults[] = {
      {0x81, "Safety timer expired"},
      {0x82, "Ignition off"},
      {0x83, "Power button hit"},
      {0x84, "Low battery"},
      {0x85, "DSC bus peripheral removed or stuck high"},
      {0x86, "External power line toggled"},
  };
  for (const SubText& entry : kPeripheralFaults) {
    if (sub == entry.sub) return std::string(kMmiPowerDown) += entry.text;
    if (sub == (entry.sub | 0x80)) {
      return (std::string(kMmiPowerDown) += entry.text) += kSuicideTimer;
    }
  }
  for (const SubText& entry : kTimerFaults) {
    if (sub == entry.sub) return (std::string(kMmiPowerDown) += entry.text) += kSuicideTimer;
  }
  // An unlisted sub-code gives no text at all, not even the prefix. ShowRadioInfo then reports
  // that no error is stored and does not offer to clear it.
  return {};
}

}  // namespace

void GetVersionInfo(BoxSession& session, RadioVersion& info) {
  info = RadioVersion{};
  boxlink::LinkFrame frame = boxlink::MakeFrame({boxlink::request::kVersion});
  if (boxlink::SendFrame(session, frame) != boxlink::LinkOutcome::kOk) {
    session.SetErrorText(std::string(kVersionFailure) + "VEXO doesn't respond");
    return;
  }
  // Only the answer's code and LEN decide: an answer that did not come
  // leaves the request's own code in the buffer.
  boxlink::GetFrame(session, frame, kVersionAnswerSeconds);
  if (frame.Command() != boxlink::request::kVersionAnswer || frame.Len() != kVersionAnswerLength) {
    session.SetErrorText(std::string(kVersionFailure) += VersionAnswerText(frame.Command()));
    return;
  }
  info.CallProcessor = VersionText(frame, 1, 3);
  info.ModemDsp = VersionText(frame, 4, 2);
  info.SpeechCoder = VersionText(frame, 6, 2);
  info.BoxVersion = VersionText(frame, 8, 2);
  NoteRadioVersions(session, info.CallProcessor, info.ModemDsp, info.SpeechCoder, info.BoxVersion);
  session.SetErrorText({});
  EepromElement fault;
  if (ReadMap1Element(session, kFaultElement, kFirstRecord, fault)) {
    info.FaultCode = fault.bytes[1];
    info.FaultSub = fault.bytes[2];
  } else {
    session.SetErrorText(std::string(kVersionFailure) + "radio doesn't respond");
  }
}

bool GetSimLock(BoxSession& session, bool& locked) {
  EepromElement flag;
  if (!ReadMap1Element(session, kSimLockElement, kFirstRecord, flag) || flag.Length() != 1) {
    return false;
  }
  locked = flag.bytes[1] != 0;
  return true;
}

std::string FaultText(std::uint8_t fault_code, std::uint8_t fault_sub) {
  switch (fault_code) {
    case 0x00: return {};
    case 0x01: return "CPU exception error.";
    case 0x02: return "External RAM error.";
    case 0x03:
      return Prefixed("Modem error: ", fault_sub,
                      {{0x01, "Bad modem ID."}, {0x04, "Run time bad ID."}});
    case 0x04:
      return Prefixed("Modem error from DSP: ", fault_sub,
                      {{0x01, "Checkerboard test failed on ext X mem."},
                       {0x02, "Shifted diagonal fail on ext X mem."},
                       {0x04, "Checkerboard test failed on int X mem."},
                       {0x08, "Shifted diagonal fail on int X mem."},
                       {0x16, "Problem with code checksum."}});
    case 0x05:
      return Prefixed("Speech coder powerup failure: ", fault_sub,
                      {{0x01, "Timed out."}, {0x02, "Bad ID."}});
    case 0x06:
      return Prefixed("Exec detected error: ", fault_sub,
                      {{0x01, "Out of memory."},
                       {0x02, "Bad free."},
                       {0x03, "Invalid port."},
                       {0x04, "Invalid DSP ID."},
                       {0x05, "Bad pointer."}});
    case 0x07: return "EEPROM error: Invalid checksum.";
    case 0x08: return MmiPowerDownText(fault_sub);
    case 0x09: return "QSPI mode fault.";
    case 0x0A: return "Layer 1 error.";
    case 0x0B: return "Layer 1 interrupt table overrun";
    case 0x0C:
      return Prefixed("RAT error: ", fault_sub,
                      {{0x00, "Too many RATs."}, {0x01, "RAT assignment failed."}}, {});
    default: return "Unknown error!";
  }
}

std::string BreakDescription(std::string_view description, std::size_t width) {
  std::string text(description);
  if (text.size() <= width) return text;
  // Searches backwards from the width and stops at 1, so the unsigned position never wraps below
  // 0. With width 50, the 55 characters of "MMI power down: Peripherals BIC detected too many
  // NMB's" have a space as the 50th, so the break goes in after it and "NMB's" starts the next
  // line. A text with no space or hyphen in that range comes back unchanged.
  for (std::size_t position = width; position >= 1; --position) {
    const char character = text[position - 1];
    if (character == ' ' || character == '-') {
      text.insert(position, "\r\n");
      break;
    }
  }
  return text;
}

InfoOutcome ReadRadioInformation(BoxSession& session, RadioInformation& information,
                                 RadioInfoObserver& observer) {
  information = RadioInformation{};
  if (!EnsureRadioOn(session, &observer)) {
    observer.Outcome(false, session.error_text);
    return InfoOutcome::kRadioNotOn;
  }
  observer.RadioOn();
  GetVersionInfo(session, information.version);
  if (!session.error_text.empty()) {
    observer.Outcome(false, session.error_text);
    return InfoOutcome::kNotRead;
  }
  information.fault_text = FaultText(information.version.FaultCode, information.version.FaultSub);
  bool locked = false;
  if (GetSimLock(session, locked)) information.sim_locked = locked;
  observer.Outcome(true, {});
  return InfoOutcome::kRead;
}

bool ClearFaultCode(BoxSession& session, boxlink::RunObserver& observer) {
  EepromElement element;
  bool cleared = ReadMap1Element(session, kFaultElement, kFirstRecord, element);
  if (cleared) {
    element.bytes[1] = 0;
    element.bytes[2] = 0;
    cleared = WriteMap1Element(session, kFaultElement, kFirstRecord, element);
  }
  observer.Outcome(cleared, cleared ? std::string_view{} : std::string_view{session.error_text});
  return cleared;
}

}  // namespace radio
