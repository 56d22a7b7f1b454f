#include "radio/radio_access.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "link/frame.h"
#include "platform/clock.h"
#include "radio/write_journal.h"

namespace radio {

namespace {

using boxlink::LinkFrame;
using boxlink::LinkOutcome;

namespace request = boxlink::request;

// The status answer's byte for a radio that is on.
constexpr std::uint8_t kRadioOn = 0x00;
// Written in the short form: no area, no record, no answer frame.
constexpr std::uint8_t kShortFormElement = 12;

constexpr std::uint16_t kStatusAnswerSeconds = 1;
constexpr std::uint16_t kFirstReadSeconds = 1;
// Serves both as the second wait of ReadAnyElement and as the single wait of ReadAnyMap1Element.
constexpr std::uint16_t kLateReadSeconds = 3;
constexpr std::uint16_t kWriteAnswerSeconds = 3;
constexpr int kPollPauseMs = 100;
constexpr int kPowerKeySettleMs = 100;
constexpr std::uint16_t kPowerOnWaitMs = 2000;

constexpr const char* kNotStored = "EEPROM element may not have been stored correctly";

enum class Operation { kRead, kStore };

std::string AnswerCodeText(Operation operation, std::uint8_t code) {
  std::string text = operation == Operation::kRead ? "Can't read EEPROM element, "
                                                   : "Can't store EEPROM element, ";
  switch (code) {
    case request::kInternalFault: return text + "Internal malfunction detected";
    case request::kNotRecognised: return text + "message not recognized";
    case request::kRefused: return text + "Access deneid";
    default: return text + "Unknown error";
  }
}

LinkFrame ElementRequest(std::uint8_t command, std::uint8_t id, std::uint8_t area,
                         std::uint8_t record, std::span<const std::uint8_t> data = {}) {
  std::vector<std::uint8_t> content{command, id, area, record};
  content.insert(content.end(), data.begin(), data.end());
  LinkFrame frame;
  // Content beyond a frame leaves LEN 0, which SendFrame refuses unsent.
  frame.SetContent(content);
  return frame;
}

void TakeElementData(const LinkFrame& answer, EepromElement& element) {
  // Both callers have checked the command byte, which is dropped here. The rest of the content is
  // taken as data, and SetData works out the length from it.
  element.SetData(answer.ContentBytes().subspan(1));
}

// Positions beyond the read-back's own length hold nothing the radio keeps,
// so they count as different.
bool SameData(const EepromElement& written, const EepromElement& read_back) {
  // Only the written length is compared. Three bytes written and five read back with the same
  // first three count as the same, and WriteAndVerify then reports the lengths. Five written and
  // three read back differ at position 4.
  std::size_t n = written.Length();
  std::size_t m = read_back.Length();
  for (std::size_t i = 1; i <= n; ++i) {
    if (i > m || written.bytes[i] != read_back.bytes[i]) return false;
  }
  return true;
}

using ReadBack = bool (*)(BoxSession& session, std::uint8_t id, ElementArea area,
                          std::uint8_t record, EepromElement& element);

// A read repeated after an irregular exchange gets this many in all.
constexpr int kReadExchanges = 3;
// Rounds of two reads for old contents that must be confirmed.
constexpr int kConfirmRounds = 3;

enum class ReadStep { kSendFailed, kNoAnswer, kAnswered, kUntrusted };

// One read request and its answer waits (a second, longer one after a
// failed first when given), repeated while the exchange was irregular: the
// answer of such an exchange may be another request's, or a frame that a
// lost or doubled byte made, and a broken one may be had whole again. The repeat begins once the
// line has fallen quiet (SendFrame). first_exchange_clean tells whether the first exchange saw
// nothing but its own request and answer.
ReadStep ExchangeRead(BoxSession& session, LinkFrame& frame, std::uint16_t first_wait,
                      std::uint16_t late_wait, bool* first_exchange_clean) {
  const LinkFrame request = frame;
  for (int exchange = 1;; ++exchange) {
    frame = request;
    if (boxlink::SendFrame(session, frame) != LinkOutcome::kOk) {
      if (exchange == 1 && first_exchange_clean != nullptr) *first_exchange_clean = false;
      return ReadStep::kSendFailed;
    }
    boxlink::GetFrame(session, frame, first_wait);
    // A late or repeated answer is still taken.
    if (!session.Ok() && late_wait > 0) boxlink::GetFrame(session, frame, late_wait);
    const boxlink::ExchangeTrace& trace = session.history.trace;
    if (exchange == 1 && first_exchange_clean != nullptr) *first_exchange_clean = trace.Clean();
    // Bytes that were waiting before the request went out were dropped
    // before it did: they say nothing against this answer.
    const bool irregular = trace.resent || trace.stray || trace.held;
    // A broken answer is asked for again as well.
    if (!session.Ok() && (!irregular || exchange == kReadExchanges)) return ReadStep::kNoAnswer;
    if (session.Ok() && !irregular) return ReadStep::kAnswered;
    if (exchange == kReadExchanges) return ReadStep::kUntrusted;
  }
}

// The reads themselves; the public ones also tell the journal what the
// caller saw, while a write's own read-back is journalled with the write.
bool ReadAnyElement(BoxSession& session, std::uint8_t id, ElementArea area, std::uint8_t record,
                    EepromElement& element, bool* first_exchange_clean = nullptr) {
  if (id == 0) {
    session.SetErrorText(AnswerCodeText(Operation::kRead, request::kRefused));
    return false;
  }
  LinkFrame frame =
      ElementRequest(request::kReadElement, id, static_cast<std::uint8_t>(area), record);
  const ReadStep step =
      ExchangeRead(session, frame, kFirstReadSeconds, kLateReadSeconds, first_exchange_clean);
  session.SetErrorText(step == ReadStep::kSendFailed ? "SendFrame" : "GetFrame");
  if (step != ReadStep::kAnswered) return false;
  if (frame.Command() == request::kReadElement) {
    TakeElementData(frame, element);
    return true;
  }
  session.SetErrorText(AnswerCodeText(Operation::kRead, frame.Command()));
  return false;
}

bool ReadAnyElementOf(BoxSession& session, std::uint8_t id, ElementArea area, std::uint8_t record,
                      EepromElement& element) {
  return ReadAnyElement(session, id, area, record, element);
}

bool ReadAnyMap1Element(BoxSession& session, std::uint8_t id, ElementArea, std::uint8_t record,
                        EepromElement& element) {
  LinkFrame frame = ElementRequest(request::kReadElement, id, 0, record);
  if (ExchangeRead(session, frame, kLateReadSeconds, 0, nullptr) != ReadStep::kAnswered ||
      frame.Command() != request::kReadElement) {
    return false;
  }
  TakeElementData(frame, element);
  return true;
}

bool SameElement(const EepromElement& one, const EepromElement& other) {
  return std::ranges::equal(one.Data(), other.Data());
}

// What the write found out, for its journal line.
struct WriteFindings {
  std::optional<EepromElement> read_back;
  bool verified = false;
  // Bytes of an exchange before were still coming when the write went out:
  // what the caller read before it may not be the element's.
  bool followed_stray = false;
};

// The write of WriteElement and WriteMap1Element from the request on.
bool WriteAndVerify(BoxSession& session, std::uint8_t id, ElementArea area, std::uint8_t record,
                    EepromElement& element, ReadBack read_back, WriteFindings& findings) {
  if (id == kShortFormElement) {
    std::vector<std::uint8_t> content{request::kWriteElement, kShortFormElement};
    content.insert(content.end(), element.Data().begin(), element.Data().end());
    LinkFrame frame;
    frame.SetContent(content);
    const LinkOutcome outcome = boxlink::SendFrame(session, frame);
    findings.followed_stray = session.history.trace.stray_before;
    // The box does not answer this form, so success cannot be proven.
    session.SetErrorText(kNotStored);
    return outcome == LinkOutcome::kOk;
  }

  LinkFrame frame = ElementRequest(request::kWriteElement, id, static_cast<std::uint8_t>(area),
                                   record, element.Data());
  const LinkOutcome sent = boxlink::SendFrame(session, frame);
  findings.followed_stray = session.history.trace.stray_before;
  session.SetErrorText(kNotStored);
  if (sent != LinkOutcome::kOk) return false;
  if (boxlink::GetFrame(session, frame, kWriteAnswerSeconds) != LinkOutcome::kOk) {
    session.SetErrorText("1:st read failed");
    return false;
  }
  if (frame.Command() != request::kStored) {
    session.SetErrorText(AnswerCodeText(Operation::kStore, frame.Command()));
    return false;
  }

  EepromElement stored;
  if (!read_back(session, id, area, record, stored)) {
    session.SetErrorText(kNotStored);
    return false;
  }
  findings.read_back = stored;
  if (!SameData(element, stored)) {
    element = stored;
    session.SetErrorText("EEPROM element have not been stored correctly");
    return false;
  }
  if (stored.Length() != element.Length()) {
    session.SetErrorText(std::to_string(element.Length()) +
                         " bytes stored correctly but radio expected " +
                         std::to_string(stored.Length()) + " bytes");
    return false;
  }
  session.SetErrorText({});
  findings.verified = true;
  return true;
}

// Every element write, journalled once it is over.
bool JournalledWrite(BoxSession& session, std::uint8_t id, ElementArea area, std::uint8_t record,
                     EepromElement& element, ReadBack read_back) {
  // A write whose line would go nowhere safe is not made.
  if (std::string refusal; !JournalReadyForWrite(refusal)) {
    session.SetErrorText(refusal);
    return false;
  }
  // A failed verification puts the read-back in the caller's element.
  const EepromElement written = element;
  WriteFindings findings;
  const bool succeeded = WriteAndVerify(session, id, area, record, element, read_back, findings);
  ElementWrite journalled;
  journalled.id = id;
  journalled.area = area;
  journalled.record = record;
  journalled.written = written.Data();
  journalled.read_back = findings.read_back ? &*findings.read_back : nullptr;
  journalled.verified = findings.verified;
  journalled.succeeded = succeeded;
  journalled.error = session.error_text;
  if (findings.followed_stray) ForgetElementRead(session);
  JournalElementWrite(session, journalled);
  return succeeded;
}

}  // namespace

bool RadioIsOn(BoxSession& session) {
  LinkFrame frame = boxlink::MakeFrame({request::kStatus});
  if (boxlink::SendFrame(session, frame) != LinkOutcome::kOk) return false;
  return boxlink::GetFrame(session, frame, kStatusAnswerSeconds) == LinkOutcome::kOk &&
         frame.Len() >= 2 && frame.Content(0) == request::kStatusAnswer &&
         frame.Content(1) == kRadioOn;
}

bool WaitRadioOn(BoxSession& session, std::uint16_t limit_ms) {
  if (limit_ms == 0) return RadioIsOn(session);
  platform::TickTimer timer = platform::TickTimer::Ticks((limit_ms + 27) / 55);
  bool on = false;
  do {
    on = RadioIsOn(session);
    platform::DelayMilliseconds(kPollPauseMs);
  } while (!timer.Expired() && !on);
  return on;
}

bool PressPowerKey(BoxSession& session) {
  const bool acknowledged =
      boxlink::SendFrame(session, boxlink::MakeFrame({request::kPowerKey})) == LinkOutcome::kOk;
  platform::DelayMilliseconds(kPowerKeySettleMs);
  return acknowledged;
}

void TapPowerKey(BoxSession& session) {
  boxlink::SendFrame(session, boxlink::MakeFrame({request::kPowerKey}));
}

bool EnsureRadioOn(BoxSession& session, boxlink::RunObserver* observer) {
  session.SetErrorText({});
  if (session.port != nullptr) session.port->FlushInput();
  if (RadioIsOn(session)) return true;
  // A radio that is off may be another one than the radio read before.
  ForgetElementRead(session);
  // A reply that is neither ACK nor NAK: the box is not handling frames.
  if (session.outcome == LinkOutcome::kStrayReply) {
    session.SetErrorText("VEXO doesn't respond, check connections");
    return false;
  }
  if (observer != nullptr) observer->Text("Turning on the radio...");
  if (PressPowerKey(session)) {
    session.SetErrorText({});
    if (WaitRadioOn(session, kPowerOnWaitMs)) return true;
    if (PressPowerKey(session) && WaitRadioOn(session, kPowerOnWaitMs)) return true;
  }
  session.SetErrorText("Can't turn radio on, check connections");
  return false;
}

bool ReadElement(BoxSession& session, std::uint8_t id, ElementArea area, std::uint8_t record,
                 EepromElement& element) {
  if (!ReadAnyElement(session, id, area, record, element)) return false;
  NoteElementRead(session, id, area, record, element);
  return true;
}

bool ReadElementConfirmed(BoxSession& session, std::uint8_t id, ElementArea area,
                          std::uint8_t record, EepromElement& element) {
  for (int round = 0; round < kConfirmRounds; ++round) {
    EepromElement first, second;
    if (!ReadAnyElement(session, id, area, record, first)) return false;
    // The second read's first exchange also shows whether anything of the
    // first one's was still on its way.
    bool followed_clean = true;
    if (!ReadAnyElement(session, id, area, record, second, &followed_clean)) return false;
    if (followed_clean && SameElement(first, second)) {
      element = second;
      NoteElementRead(session, id, area, record, element);
      return true;
    }
  }
  session.SetErrorText("the two reads differ");
  return false;
}

bool ReadMap1Element(BoxSession& session, std::uint8_t id, std::uint8_t record,
                     EepromElement& element) {
  if (!ReadAnyMap1Element(session, id, ElementArea::kRadioMap1, record, element)) return false;
  NoteElementRead(session, id, ElementArea::kRadioMap1, record, element);
  return true;
}

bool WriteElement(BoxSession& session, std::uint8_t id, ElementArea area, std::uint8_t record,
                  EepromElement& element) {
  if (id == 0) {
    session.SetErrorText(AnswerCodeText(Operation::kStore, request::kRefused));
    return false;
  }
  return JournalledWrite(session, id, area, record, element, ReadAnyElementOf);
}

bool WriteMap1Element(BoxSession& session, std::uint8_t id, std::uint8_t record,
                      EepromElement& element) {
  return JournalledWrite(session, id, ElementArea::kRadioMap1, record, element, ReadAnyMap1Element);
}

}  // namespace radio
