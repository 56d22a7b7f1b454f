#include "radio/remote_control.h"

#include <string>
#include <string_view>

#include "link/error_text.h"
#include "link/frame.h"
#include "link/link_port.h"
#include "platform/clock.h"
#include "radio/eeprom_element.h"
#include "radio/radio_access.h"
#include "radio/radio_info.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/keys.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/upper_case.h"

namespace radio {

namespace {

using boxlink::LinkFrame;
using boxlink::LinkStatus;
using namespace ui::colours;
namespace request = boxlink::request;

constexpr int kBoxLeft = 18, kBoxTop = 5, kBoxRight = 58, kBoxBottom = 14;
constexpr std::string_view kBoxTitle = "Remote Radio Control";
constexpr int kDisplayBoxLeft = 30, kDisplayBoxTop = 6, kDisplayBoxRight = 45,
              kDisplayBoxBottom = 9;
constexpr int kDisplayLeft = 32, kDisplayTop = 7, kDisplayRight = 43, kDisplayBottom = 8;

// The status values, written straight into video memory.
constexpr int kFlipColumn = 33, kFlipRow = 12;
constexpr int kSimColumn = 33, kSimRow = 13;
constexpr int kKeyColumn = 54, kKeyRow = 12;
constexpr int kRingerColumn = 54, kRingerRow = 13;

constexpr std::uint16_t kAnswerSeconds = 1;
constexpr int kSwitchedOnMs = 1000;

using namespace ui::keys;
constexpr std::uint8_t kKeyHash = 0x23, kKeyStar = 0x2A, kKeySelect = 0x14;
constexpr std::uint8_t kFlipClosed = 0x1E, kFlipOpen = 0x1D;
// Content bytes of a display answer before its display codes.
constexpr std::size_t kDisplayHeader = 7;

platform::SerialPort* Port() { return boxlink::LinkPort(); }

std::array<std::uint8_t, 256> BuildDisplayCharMap() {
  std::array<std::uint8_t, 256> map{};
  map.fill('.');
  auto same = [&map](int first, int last) {
    for (int code = first; code <= last; ++code)
      map[static_cast<std::size_t>(code)] = static_cast<std::uint8_t>(code);
  };
  same(0x20, 0x23);
  same(0x25, 0x5A);
  same(0x61, 0x7A);
  struct Mapped {
    std::uint8_t code, screen;
  };
  static constexpr Mapped kMapped[] = {
      {0x5B, 0x8E}, {0x5C, 0x99}, {0x5D, 0xA5}, {0x5E, 0x9A}, {0x60, 0xA8}, {0x7B, 0x84},
      {0x7C, 0x94}, {0x7D, 0xA4}, {0x7E, 0x81}, {0x7F, 0x85}, {0xA1, 0x9C}, {0xA2, 0x24},
      {0xA4, 0x8A}, {0xA5, 0x82}, {0xA6, 0x97}, {0xA7, 0x8D}, {0xA8, 0x95}, {0xA9, 0x80},
      {0xAB, 0xED}, {0xAC, 0xED}, {0xAE, 0x8F}, {0xAF, 0x86}, {0xB0, 0x7F}, {0xB2, 0xE8},
      {0xB5, 0xEA}, {0xB7, 0x9D}, {0xB8, 0xE4}, {0xB9, 0xDF}, {0xBA, 0xF0}, {0xBC, 0x92},
      {0xBD, 0x91}, {0xBE, 0xE1}, {0xBF, 0x90}, {0xC0, 0xE2}, {0xC1, 0xEF}, {0xC2, 0xE3},
      {0xC4, 0x5F}, {0xD6, 0xDB}, {0xDF, 0x1A},
  };
  for (const Mapped& entry : kMapped) map[entry.code] = entry.screen;
  return map;
}

// One request and, when it is acknowledged, its answer into the same frame.
bool Exchange(LinkFrame& frame) {
  boxlink::SendFrame(Port(), frame);
  if (LinkStatus() != boxlink::kLinkOk) return false;
  boxlink::GetFrame(Port(), frame, kAnswerSeconds);
  return LinkStatus() == boxlink::kLinkOk;
}

bool SendRequest(std::initializer_list<std::uint8_t> content) {
  boxlink::SendFrame(Port(), boxlink::MakeFrame(content));
  return LinkStatus() == boxlink::kLinkOk;
}

void DrawRemoteBox() {
  ui::DrawBox(kBoxLeft, kBoxTop, kBoxRight, kBoxBottom, ui::kRemoteControlBox, kBoxTitle);
}

enum class Active : bool { kNo = false, kYes = true };

void ShowStatus(int column, int row, std::string_view value, Active active) {
  ui::WriteAtAbs(column, row, kBlack, active == Active::kYes ? kYellow : kBlue, value);
}

// What lives only while the screen is open.
struct RemoteSession {
  DisplayCursor cursor;
  // A display query went out: the clean-up requests are owed to the box.
  bool polled = false;
};

// The four exchanges of one pass; false at the first that fails.
bool PollRadio(RemoteSession& session) {
  LinkFrame frame = boxlink::MakeFrame({request::kBox, request::kDisplay, 0x01});
  boxlink::SendFrame(Port(), frame);
  session.polled = true;
  if (LinkStatus() != boxlink::kLinkOk) return false;
  boxlink::GetFrame(Port(), frame, kAnswerSeconds);
  if (LinkStatus() != boxlink::kLinkOk) return false;
  if (frame.Len() > kDisplayHeader) {
    ApplyDisplayCodes(frame.ContentBytes().subspan(kDisplayHeader), session.cursor,
                      [](int column, int line, std::uint8_t character) {
                        ui::WriteAt(column, line, kBlue, kLightGrey,
                                    std::string(1, static_cast<char>(character)));
                      });
  }

  frame = boxlink::MakeFrame({request::kRinger});
  if (!Exchange(frame)) return false;
  if (frame.Command() == request::kRingerActive) {
    ShowStatus(kRingerColumn, kRingerRow, "Yes", Active::kYes);
  } else {
    ShowStatus(kRingerColumn, kRingerRow, "No ", Active::kNo);
  }

  frame = boxlink::MakeFrame({request::kBox, request::kEvent});
  if (!Exchange(frame)) return false;
  if ((frame.Content(3) & 0x01) != 0 && frame.Content(1) == request::kEventAnswer) {
    if (frame.Content(2) == kFlipClosed) {
      ShowStatus(kFlipColumn, kFlipRow, "Closed", Active::kYes);
    } else if (frame.Content(2) == kFlipOpen) {
      ShowStatus(kFlipColumn, kFlipRow, "Open  ", Active::kYes);
    } else {
      ShowStatus(kKeyColumn, kKeyRow, "Yes", Active::kYes);
    }
  } else {
    ShowStatus(kKeyColumn, kKeyRow, "No ", Active::kNo);
  }

  frame = boxlink::MakeFrame({request::kBox, request::kSimCard});
  if (!Exchange(frame)) return false;
  if ((frame.Content(2) & 0x01) != 0 && frame.Content(1) == request::kSimCardAnswer) {
    ShowStatus(kSimColumn, kSimRow, "Yes", Active::kYes);
  } else {
    ShowStatus(kSimColumn, kSimRow, "No ", Active::kNo);
  }
  return true;
}

// The failure screen; the box's remote mode is ended only when a display
// query started it polling.
void RemoteLinkLost(const RemoteSession& session) {
  DrawRemoteBox();
  ui::SetForeground(kRed);
  ui::WriteLine("VEXO doesn't respond, check connections and try again.");
  ui::WriteLine();
  ui::SetForeground(kBlack);
  ui::WriteLine("Press any key to continue");
  if (session.polled) {
    LinkFrame frame = boxlink::MakeFrame({request::kBox, request::kDisplay, 0x00});
    boxlink::SendFrame(Port(), frame);
    boxlink::GetFrame(Port(), frame, kAnswerSeconds);
    boxlink::SendFrame(Port(), boxlink::MakeFrame({request::kBox, request::kRemoteSetUp, 0x01}));
  }
  ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
}

// False when the radio could not be switched on; the reason has been shown.
bool RadioSwitchedOn() {
  if (RadioIsOn()) return true;
  util::CursorUnderline();
  ui::SetForeground(kBlack);
  if (EnsureRadioOn(ShowProgress::kYes)) {
    platform::DelayMilliseconds(kSwitchedOnMs);
    ui::WriteLine("OK");
    return true;
  }
  ui::BeepRefused();
  ui::WriteLine(boxlink::ErrorText());
  ui::WriteLine();
  ui::WriteLine("Please correct the problem and try again.");
  ui::WriteLine();
  ui::PressAnyKey(ui::StandardIdle);
  return false;
}

void DrawRunningScreen() {
  ui::ClearScreen();
  ui::SetForeground(kBlack);
  ui::GotoXY(2, 7);
  ui::Write("Flip status :       Key pressed  :");
  ui::GotoXY(1, 8);
  ui::Write(" SIM inserted:       Ringer active:");
  ShowStatus(kSimColumn, kSimRow, "No ", Active::kNo);
  ShowStatus(kFlipColumn, kFlipRow, "      ", Active::kNo);
  ShowStatus(kKeyColumn, kKeyRow, "No ", Active::kNo);
  ShowStatus(kRingerColumn, kRingerRow, "No ", Active::kNo);

  ui::DrawBox(kDisplayBoxLeft, kDisplayBoxTop, kDisplayBoxRight, kDisplayBoxBottom,
              ui::kRadioDisplayBox, "Display");
  ui::SetWindow(kDisplayLeft, kDisplayTop, kDisplayRight, kDisplayBottom);
  ui::SetBackground(kLightGrey);
  ui::ClearScreen();
  util::CursorOff();
}

// One key waiting, taken whole: an extended key is none of this screen's
// keys, and its scan code is never read as a character (PgUp's 49h is I,
// Shift+F1's 54h is T, Alt+B's 30h is the digit 0).
void ActOnKey(const ui::WholeKey& whole) {
  if (whole.extended) {
    ui::BeepRefused();
    return;
  }
  const std::uint8_t character = whole.character;
  if (const std::optional<std::uint8_t> key = RadioKeyFor(character)) {
    if (!SendKey(*key)) ui::BeepRefused();
  } else if (character == 'T') {
    EnterTestMode();
  } else if (character == 'I') {
    RadioInfoWindow();
  } else if (character != kEsc) {
    ui::BeepRefused();
  }
}

}  // namespace

bool SendKey(std::uint8_t key) {
  LinkFrame frame = boxlink::MakeFrame({request::kRadioKey, key});
  boxlink::SendFrame(Port(), frame);
  if (LinkStatus() != boxlink::kLinkOk) return false;
  boxlink::GetFrame(Port(), frame, 0);
  return LinkStatus() == boxlink::kLinkNoReply;
}

bool EnterTestMode() {
  EepromElement element;
  if (!ReadMap1Element(kTestModeElement, 1, element)) return false;
  const std::uint8_t old = element.bytes[1];
  auto put_back = [&] {
    element.bytes[1] = old;
    return WriteMap1Element(kTestModeElement, 1, element);
  };
  element.bytes[1] = static_cast<std::uint8_t>(old | kTestModeFlag);
  if (!WriteMap1Element(kTestModeElement, 1, element)) {
    put_back();
    return false;
  }
  if (!SendRequest({request::kTestModeTrigger})) {
    // The flag does not stay set behind an unacknowledged trigger either.
    put_back();
    return false;
  }
  if (!put_back()) ui::BeepRefused();
  return true;
}

const std::array<std::uint8_t, 256>& DisplayCharMap() {
  static const std::array<std::uint8_t, 256> map = BuildDisplayCharMap();
  return map;
}

std::optional<std::uint8_t> RadioKeyFor(std::uint8_t character) {
  if (character >= '0' && character <= '9') return character;
  switch (character) {
    case '#':
    case kEnter: return kKeyHash;
    case '*': return kKeyStar;
    case kBackspace: return kBackspace;
    case 'S': return kKeySelect;
    default: return std::nullopt;
  }
}

void ApplyDisplayCodes(std::span<const std::uint8_t> codes, DisplayCursor& cursor,
                       const PutDisplayChar& put) {
  for (std::uint8_t code : codes) {
    switch (code) {
      case 0x00: cursor = DisplayCursor{}; break;
      case 0x06: break;
      case 0x0A:
      case 0x0B:
      case 0x0C:
      case 0x0D:
        cursor.column = 1;
        if (cursor.line < 2) ++cursor.line;
        break;
      default:
        put(cursor.column, cursor.line, DisplayCharMap()[code]);
        ++cursor.column;
        break;
    }
  }
}

void RemoteRadioControl() {
  const ui::ScreenLevel level;
  DrawRemoteBox();
  if (!RadioSwitchedOn()) {
    util::CursorRestore();
    return;
  }

  RemoteSession session;
  if (!SendRequest({request::kBox, request::kRemoteStart}) ||
      !SendRequest({request::kBox, request::kRemoteSetUp, 0x01})) {
    RemoteLinkLost(session);
    return;
  }
  DrawRunningScreen();

  for (;;) {
    ui::WholeKey key;
    const bool key_read = ui::KeyPressed();
    if (key_read) {
      key = ui::ReadWholeKey();
      key.character = util::UpCaseChar(key.character);
      ActOnKey(key);
    }
    if (key_read && !key.extended && key.character == kEsc) return;
    if (!PollRadio(session)) {
      RemoteLinkLost(session);
      return;
    }
  }
}

}  // namespace radio
