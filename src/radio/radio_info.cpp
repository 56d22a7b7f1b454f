#include "radio/radio_info.h"

#include "link/error_text.h"
#include "link/frame.h"
#include "link/link_port.h"
#include "radio/radio_access.h"
#include "radio/write_journal.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/hex_text.h"

namespace radio {

namespace {

using namespace ui::colours;

// The version request and its answer: C4 with 11 bytes.
constexpr std::uint8_t kVersionAnswerLength = 12;
constexpr std::uint16_t kVersionAnswerSeconds = 1;
constexpr std::uint8_t kFirstRecord = 1;

constexpr std::string_view kVersionFailure = "Can't get version info, ";

// The text window inside the frame, with one more column of margin on the
// left; its width is the one the description is broken at.
constexpr int kBoxLeft = 14, kBoxTop = 5, kBoxRight = 66, kBoxBottom = 20;
constexpr int kTextLeft = 16, kTextTop = 6, kTextRight = 65, kTextBottom = 19;

// Version bytes of the answer from content byte `first`, joined by ".".
std::string VersionText(const boxlink::LinkFrame& answer, std::size_t first, std::size_t count) {
  std::string text;
  for (std::size_t k = first; k < first + count; ++k) {
    if (!text.empty()) text += '.';
    text += util::HexByte(answer.Content(k));
  }
  return text;
}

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
  return {};
}

void WriteValue(std::string_view label, std::string_view value) {
  ui::SetForeground(kBlack);
  ui::Write(label);
  ui::SetForeground(kRed);
  ui::WriteLine(value);
}

// The empty line above a prompt of `prompt_rows` rows, unless the window has
// no row left for it: a two-line description with the SIM line would
// otherwise scroll the first line of the information out.
void EmptyLineIfRoom(int prompt_rows) {
  const ui::TextWindow window = ui::CurrentWindow();
  if (ui::CursorRow() + prompt_rows <= window.bottom - window.top + 1) ui::WriteLine();
}

// The prompt in the window's text colour, then one whole key.
ui::WholeKey PromptKey(std::string_view prompt) {
  ui::Write(prompt);
  return ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
}

void ClearFaultCode() {
  ui::ClearScreen();
  EepromElement element;
  bool cleared = ReadMap1Element(kFaultElement, kFirstRecord, element);
  if (cleared) {
    element.bytes[1] = 0;
    element.bytes[2] = 0;
    cleared = WriteMap1Element(kFaultElement, kFirstRecord, element);
  }
  if (cleared) {
    ui::WriteLine("Fault code is cleared.");
  } else {
    ui::WriteLine("Sorry, can't clear the fault code, VEXO doesn't respond.");
    ui::WriteLine(boxlink::ErrorText());
  }
  PromptKey(ui::kPressAnyKey);
}

}  // namespace

RadioVersion& RadioVersionInfo() {
  static RadioVersion info;
  return info;
}

void GetVersionInfo(RadioVersion& info) {
  info = RadioVersion{};
  boxlink::LinkFrame frame = boxlink::MakeFrame({boxlink::request::kVersion});
  boxlink::SendFrame(boxlink::LinkPort(), frame);
  if (boxlink::LinkStatus() != boxlink::kLinkOk) {
    boxlink::SetErrorText(std::string(kVersionFailure) + "VEXO doesn't respond");
    return;
  }
  // Only the answer's code and LEN decide: an answer that did not come
  // leaves the request's own code in the buffer.
  boxlink::GetFrame(boxlink::LinkPort(), frame, kVersionAnswerSeconds);
  if (frame.Command() != boxlink::request::kVersionAnswer || frame.Len() != kVersionAnswerLength) {
    boxlink::SetErrorText(std::string(kVersionFailure) += VersionAnswerText(frame.Command()));
    return;
  }
  info.CallProcessor = VersionText(frame, 1, 3);
  info.ModemDsp = VersionText(frame, 4, 2);
  info.SpeechCoder = VersionText(frame, 6, 2);
  info.BoxVersion = VersionText(frame, 8, 2);
  NoteRadioVersions(info.CallProcessor, info.ModemDsp, info.SpeechCoder, info.BoxVersion);
  boxlink::SetErrorText({});
  EepromElement fault;
  if (ReadMap1Element(kFaultElement, kFirstRecord, fault)) {
    info.FaultCode = fault.bytes[1];
    info.FaultSub = fault.bytes[2];
  } else {
    boxlink::SetErrorText(std::string(kVersionFailure) + "radio doesn't respond");
  }
}

bool GetSimLock(bool& locked) {
  EepromElement flag;
  if (!ReadMap1Element(kSimLockElement, kFirstRecord, flag) || flag.Length() != 1) return false;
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
  for (std::size_t position = width; position >= 1; --position) {
    const char character = text[position - 1];
    if (character == ' ' || character == '-') {
      text.insert(position, "\r\n");
      break;
    }
  }
  return text;
}

void ShowRadioInfo() {
  RadioVersion& info = RadioVersionInfo();
  GetVersionInfo(info);
  ui::SetForeground(kBlack);
  if (!boxlink::ErrorText().empty()) {
    ui::WriteLine(boxlink::ErrorText());
    ui::WriteLine();
    PromptKey(ui::kPressAnyKey);
    return;
  }

  ui::WriteLine("Radio information:");
  WriteValue("Call Processor : ", info.CallProcessor);
  WriteValue("Modem DSP's    : ", info.ModemDsp);
  WriteValue("Speech Coder   : ", info.SpeechCoder);
  ui::SetForeground(kBlack);

  const std::string description = FaultText(info.FaultCode, info.FaultSub);
  if (description.empty()) {
    ui::WriteLine("No error information stored in Radio.");
  } else {
    ui::WriteLine("Radio has stored the following error information:");
    WriteValue("Fault code: ", util::HexByte(info.FaultCode) + "/" + util::HexByte(info.FaultSub));
    ui::SetForeground(kBlack);
    ui::WriteLine("Fault description: ");
    ui::SetForeground(kRed);
    const ui::TextWindow window = ui::CurrentWindow();
    ui::WriteLine(
        BreakDescription(description, static_cast<std::size_t>(window.right - window.left) + 1));
  }

  bool locked = false;
  if (GetSimLock(locked)) {
    ui::SetForeground(locked ? kRed : kBlack);
    ui::WriteLine(locked ? "Radio is SIM-Locked." : "Radio is not SIM-Locked.");
  }
  ui::WriteLine();
  WriteValue("Connected to VEXO-Box ver. ", info.BoxVersion);
  EmptyLineIfRoom(description.empty() ? 1 : 2);
  ui::SetForeground(kBlack);

  if (description.empty()) {
    PromptKey(ui::kPressAnyKey);
    return;
  }
  ui::WriteLine("Press C to clear the fault code");
  const ui::WholeKey key = PromptKey("or any other key to continue...");
  if (key.character == 'C' || key.character == 'c') ClearFaultCode();
}

void RadioInfoWindow() {
  const ui::ScreenLevel level;
  ui::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, ui::kWorkBox, "Radio information");
  ui::SetWindow(kTextLeft, kTextTop, kTextRight, kTextBottom);
  ui::SetForeground(ui::kWorkTextColour);
  if (EnsureRadioOn(ShowProgress::kYes)) {
    ui::ClearScreen();
    ShowRadioInfo();
    return;
  }
  ui::WriteLine(boxlink::ErrorText());
  ui::PressAnyKey(ui::StandardIdle);
}

}  // namespace radio
