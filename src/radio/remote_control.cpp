#include "radio/remote_control.h"

#include <initializer_list>

#include "link/frame.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "radio/eeprom_element.h"
#include "radio/radio_access.h"

namespace radio {

namespace {

using boxlink::LinkFrame;
using boxlink::LinkOutcome;
namespace request = boxlink::request;

constexpr std::uint16_t kAnswerSeconds = 1;
constexpr int kSwitchedOnMs = 1000;

using platform::keys::kBackspace;
using platform::keys::kEnter;
constexpr std::uint8_t kKeyHash = 0x23, kKeyStar = 0x2A, kKeySelect = 0x14;
constexpr std::uint8_t kFlipClosed = 0x1E, kFlipOpen = 0x1D;
// Content bytes of a display answer before its display codes.
constexpr std::size_t kDisplayHeader = 7;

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
bool Exchange(BoxSession& session, LinkFrame& frame) {
  if (boxlink::SendFrame(session, frame) != LinkOutcome::kOk) return false;
  return boxlink::GetFrame(session, frame, kAnswerSeconds) == LinkOutcome::kOk;
}

bool SendRequest(BoxSession& session, std::initializer_list<std::uint8_t> content) {
  return boxlink::SendFrame(session, boxlink::MakeFrame(content)) == LinkOutcome::kOk;
}

bool Ringer(BoxSession& session, RemoteControlObserver& observer) {
  LinkFrame frame = boxlink::MakeFrame({request::kRinger});
  if (!Exchange(session, frame)) return false;
  observer.Ringer(frame.Command() == request::kRingerActive);
  return true;
}

bool KeyAndFlip(BoxSession& session, RemoteControlObserver& observer) {
  LinkFrame frame = boxlink::MakeFrame({request::kBox, request::kEvent});
  if (!Exchange(session, frame)) return false;
  if ((frame.Content(3) & 0x01) != 0 && frame.Content(1) == request::kEventAnswer) {
    if (frame.Content(2) == kFlipClosed || frame.Content(2) == kFlipOpen) {
      observer.Flip(frame.Content(2) == kFlipClosed);
    } else {
      observer.KeyPressed(true);
    }
  } else {
    observer.KeyPressed(false);
  }
  return true;
}

bool SimCard(BoxSession& session, RemoteControlObserver& observer) {
  LinkFrame frame = boxlink::MakeFrame({request::kBox, request::kSimCard});
  if (!Exchange(session, frame)) return false;
  observer.SimCard((frame.Content(2) & 0x01) != 0 && frame.Content(1) == request::kSimCardAnswer);
  return true;
}

}  // namespace

bool SendKey(BoxSession& session, std::uint8_t key) {
  LinkFrame frame = boxlink::MakeFrame({request::kRadioKey, key});
  if (boxlink::SendFrame(session, frame) != LinkOutcome::kOk) return false;
  return boxlink::GetFrame(session, frame, 0) == LinkOutcome::kNoReply;
}

bool EnterTestMode(BoxSession& session, RemoteControlObserver& observer) {
  EepromElement element;
  if (!ReadMap1Element(session, kTestModeElement, 1, element)) return false;
  const std::uint8_t old = element.bytes[1];
  auto put_back = [&] {
    element.bytes[1] = old;
    return WriteMap1Element(session, kTestModeElement, 1, element);
  };
  element.bytes[1] = static_cast<std::uint8_t>(old | kTestModeFlag);
  if (!WriteMap1Element(session, kTestModeElement, 1, element)) {
    put_back();
    return false;
  }
  if (!SendRequest(session, {request::kTestModeTrigger})) {
    // The flag does not stay set behind an unacknowledged trigger either.
    put_back();
    return false;
  }
  if (!put_back()) observer.TestModeFlagLeft();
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

bool RemoteControl::RadioOn() { return RadioIsOn(session_); }

bool RemoteControl::SwitchRadioOn() {
  if (!EnsureRadioOn(session_, &observer_)) return false;
  platform::DelayMilliseconds(kSwitchedOnMs);
  return true;
}

bool RemoteControl::Start() {
  return SendRequest(session_, {request::kBox, request::kRemoteStart}) &&
         SendRequest(session_, {request::kBox, request::kRemoteSetUp, 0x01});
}

bool RemoteControl::Poll() {
  LinkFrame frame = boxlink::MakeFrame({request::kBox, request::kDisplay, 0x01});
  const LinkOutcome sent = boxlink::SendFrame(session_, frame);
  polled_ = true;
  if (sent != LinkOutcome::kOk) return false;
  if (boxlink::GetFrame(session_, frame, kAnswerSeconds) != LinkOutcome::kOk) return false;
  if (frame.Len() > kDisplayHeader) {
    ApplyDisplayCodes(frame.ContentBytes().subspan(kDisplayHeader), cursor_,
                      [this](int column, int line, std::uint8_t character) {
                        observer_.DisplayChar(column, line, character);
                      });
  }
  return Ringer(session_, observer_) && KeyAndFlip(session_, observer_) &&
         SimCard(session_, observer_);
}

void RemoteControl::EndAfterFailure() {
  if (!polled_) return;
  LinkFrame frame = boxlink::MakeFrame({request::kBox, request::kDisplay, 0x00});
  boxlink::SendFrame(session_, frame);
  boxlink::GetFrame(session_, frame, kAnswerSeconds);
  boxlink::SendFrame(session_, boxlink::MakeFrame({request::kBox, request::kRemoteSetUp, 0x01}));
}

}  // namespace radio
