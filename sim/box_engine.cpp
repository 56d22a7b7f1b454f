/*
 * Plays the box's end of a serial line: takes bytes with their times, answers request frames, runs
 * a text monitor and models the radio's power, keys, display, elements and flashing. A byte passes
 * the line noise in Received, then Hear routes it by mode to a record load, a frame, an ACK or the
 * monitor. A complete frame is checked, acknowledged and handled at once, but its answer waits in
 * a queue with a due time until Tick sends it. Nothing happens between calls, so the caller has to
 * run Tick when NextDeadline falls due. The scenario steers replies, delays and hang-ups
 * throughout.
 */
#include "sim/box_engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/line_noise.h"
#include "sim/uart_line.h"

namespace sim {
namespace {

// A frame whose next byte does not come within this time is dropped.
constexpr std::int64_t kInterByteMicros = 100'000;
// How long the box waits for the PC's ACK after an answer frame.
constexpr std::int64_t kAnswerAckMicros = 500'000;
// A hang-up waits this long after the last exchange has left the line.
constexpr std::int64_t kHangUpMicros = 20'000;
// Text past this length is dropped until the carriage return, which then runs the first 255
// characters as the command.
constexpr std::size_t kMonitorLineMax = 255;
// A flood goes out in pieces of this many bytes, each after the last.
constexpr std::size_t kFloodPiece = 64;

constexpr std::uint8_t kStatusQuery = 0xEC;
constexpr std::uint8_t kStatusAnswer = 0xED;
constexpr std::uint8_t kPowerKey = 0xDE;
constexpr std::uint8_t kReadElement = 0xD9;
constexpr std::uint8_t kWriteElement = 0xD8;
// An element number, not a request code: it stands second in a D8 request and selects the form
// without area and record bytes.
constexpr std::uint8_t kShortFormElement = 0x0C;
constexpr std::uint8_t kStored = 0xE0;
constexpr std::uint8_t kVersionQuery = 0xBB;
constexpr std::uint8_t kVersionAnswer = 0xC4;
constexpr std::uint8_t kSetBoxBaud = 0xEF;
constexpr std::uint8_t kBoxCommand = 0xEB;
constexpr std::uint8_t kNotRecognised = 0xF1;
constexpr std::uint8_t kRefused = 0xF2;

// The order matters: the second byte of an EF request is an index into this table, so EF 02
// selects 38400.
constexpr int kBoxBauds[] = {9600, 19200, 38400};

// Remote control: the radio's keys, its Test-Mode, ringer, display, events
// and SIM card.
constexpr std::uint8_t kRadioKey = 0x3A;
constexpr std::uint8_t kTestModeTrigger = 0xEE;
constexpr std::uint8_t kRingerQuery = 0x38;
constexpr std::uint8_t kRingerActive = 0x3C;
constexpr std::uint8_t kRingerIdle = 0x3D;
constexpr std::uint8_t kRemoteStart = 0x18;
constexpr std::uint8_t kRemoteSetUp = 0x17;
constexpr std::uint8_t kDisplayQuery = 0x15;
constexpr std::uint8_t kEventQuery = 0x01;
constexpr std::uint8_t kEventAnswer = 0x02;
constexpr std::uint8_t kSimQuery = 0x05;
constexpr std::uint8_t kSimAnswer = 0x06;
constexpr std::uint8_t kFlipClosed = 0x1E;
constexpr std::uint8_t kFlipOpen = 0x1D;
constexpr std::uint8_t kKeyClear = 0x08;
constexpr std::uint8_t kKeySend = 0x14;
// The display: two lines of 12 characters; its answer carries them after
// seven bytes of its own, home first and a line feed between them.
constexpr std::size_t kDisplayColumns = 12;
constexpr std::uint8_t kDisplayHome = 0x00;
constexpr std::uint8_t kDisplayNewLine = 0x0D;
constexpr const char* kOperatorName = "SARVEL";
// Element 13, record 1: bit 4 of its first byte lets the trigger EE through.
constexpr std::uint8_t kTestModeElement = 13;
constexpr std::uint8_t kTestModeFlag = 0x10;

// EB 13 ss: the box's own requests.
constexpr std::uint8_t kBoxFlash = 0x13;
constexpr std::uint8_t kMonitorOn = 0x04;
constexpr std::uint8_t kFlashStateQuery = 0x09;
constexpr std::uint8_t kFlashStateAnswer = 0x14;
constexpr int kFlashStateReady = 3;
constexpr int kFlashStateNoCode = 2;

constexpr const char* kFlashingNotice = "Programming FLASH in Mobile...";
constexpr const char* kFlashRequestNotice = "Mobile requests flashing.";
constexpr const char* kNoCode = "\r\nNo code in RAM.\r\n>";
// Progress while a radio is flashed: dots on the notice's own line, so that
// the whole report is one line and the prompt.
constexpr int kProgressDots = 20;

// Widened before multiplying: 3,000,000 ms is 3,000,000,000 microseconds, more than a 32-bit int
// holds.
std::int64_t Millis(int milliseconds) { return std::int64_t{milliseconds} * 1000; }

bool SupportedBaud(int baud) {
  return std::find(std::begin(kBoxBauds), std::end(kBoxBauds), baud) != std::end(kBoxBauds);
}

// Splits at white space and folds to upper case, so monitor commands match in either case. A blank
// line gives no words.
std::vector<std::string> UpperWords(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    // toupper is undefined for negative values, which a plain char may have, hence the cast to
    // unsigned char first.
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.push_back(word);
  }
  return words;
}

// An empty time leaves the result as it was, so callers can pass optional deadlines without
// testing them.
void Earliest(std::optional<std::int64_t>& earliest, std::optional<std::int64_t> time) {
  if (time && (!earliest || *time < *earliest)) earliest = time;
}

}  // namespace

// The checksum is the XOR of STX, LEN and the content; ETX stays outside it. Content EC becomes 02
// 01 EC EF 03, as 02 ^ 01 ^ EC = EF. LEN is one byte, so content of 256 bytes would wrap to LEN 0.
std::vector<std::uint8_t> BuildFrame(const std::vector<std::uint8_t>& content) {
  std::vector<std::uint8_t> frame{kStx, static_cast<std::uint8_t>(content.size())};
  std::uint8_t checksum = kStx ^ frame[1];
  for (std::uint8_t byte : content) {
    frame.push_back(byte);
    checksum ^= byte;
  }
  frame.push_back(checksum);
  frame.push_back(kEtx);
  return frame;
}

// line_ refers to the noisy wrapper rather than to the line passed in, so noisy_ has to be
// declared before line_ in the class. An unsupported start speed falls back to 9600.
BoxEngine::BoxEngine(const Scenario& scenario, BoxLine& line)
    : scenario_(scenario),
      noisy_(std::make_unique<NoisyLine>(line, scenario.noise)),
      line_(*noisy_),
      baud_(SupportedBaud(scenario.start_baud) ? scenario.start_baud : 9600),
      mode_(scenario.start_in_monitor ? Mode::kMonitor : Mode::kFrames),
      radio_on_(scenario.radio_on),
      versions_(BoxSimulator::DefaultVersions()),
      flash_ram_(scenario.flash_code) {
  line_.SetBaud(baud_);
  ShowDisplay();
  // A limit of 0 frames asks for a hang-up before any request; Tick still carries it out.
  hangup_pending_ = scenario.hangup_after_frames == 0;
  if (scenario.request_flashing_after_ms >= 0) {
    flash_request_due_ = Millis(scenario.request_flashing_after_ms);
  }
}

// Defined here because the header only forward-declares NoisyLine, and unique_ptr needs the
// complete type to delete it.
BoxEngine::~BoxEngine() = default;

// Swaps the settings under a running engine. Mode, speed, radio state, counters and timers already
// set stay as they are; the start values of the new scenario are not applied.
void BoxEngine::SetScenario(const Scenario& scenario) {
  scenario_ = scenario;
  noisy_->SetNoise(scenario.noise);
}

// Noise can turn one byte into none or several, but bytes_heard_ counts what came in on the line,
// once per call.
void BoxEngine::Received(std::uint8_t byte, std::int64_t now) {
  if (hung_up_) return;
  const NoisyLine::Passed heard = noisy_->Heard(byte);
  for (int i = 0; i < heard.count; ++i) Hear(heard.bytes[i], now);
  ++bytes_heard_;
  // Tested after the byte was handled, so the byte that reaches the limit still has its effect. A
  // negative limit turns this off.
  if (scenario_.hangup_after_bytes >= 0 && bytes_heard_ >= scenario_.hangup_after_bytes) {
    hung_up_ = true;
    line_.HangUp();
  }
}

// The order of the tests decides what a byte means. A load takes bytes before frames are looked
// for, and an open frame takes them before the ACK test, so 06h inside a frame is data. STX opens
// a frame in monitor mode too.
void BoxEngine::Hear(std::uint8_t byte, std::int64_t now) {
  if (mode_ == Mode::kLoading) {
    LoadByte(byte, now);
    return;
  }
  // Tick makes the same test, but a byte can arrive before Tick has run. The late byte is then
  // judged afresh and may itself open a frame. A gap of exactly the limit still counts as in time.
  if (in_frame_ && now - last_frame_byte_ > kInterByteMicros) {
    in_frame_ = false;
    frame_.clear();
  }
  if (in_frame_) {
    FrameByte(byte, now);
    return;
  }
  // An ACK outside the window falls through to MonitorByte, which drops it as a control byte. A
  // NAK from the PC ends there too, and the answer is not sent again.
  if (awaiting_ack_until_ && byte == kAck) {
    ++acknowledged_answers_;
    awaiting_ack_until_.reset();
    return;
  }
  if (byte == kStx) {
    in_frame_ = true;
    frame_.clear();
    last_frame_byte_ = now;
    return;
  }
  MonitorByte(byte, now);
}

// frame_ starts with LEN, as STX was consumed in Hear.
void BoxEngine::FrameByte(std::uint8_t byte, std::int64_t now) {
  frame_.push_back(byte);
  last_frame_byte_ = now;
  if (frame_[0] == 0) {  // LEN 0 is no frame: wait for the next STX
    in_frame_ = false;
    frame_.clear();
    return;
  }
  // LEN, the content, checksum and ETX make LEN + 3 bytes: a frame with LEN 1 is complete at four.
  if (frame_.size() == std::size_t{frame_[0]} + 3) FrameComplete(now);
}

// Copies the content out before frame_ is cleared, then decides between ACK, NAK, another byte and
// silence. A request is carried out only by way of Acknowledged; the other replies leave the radio
// and the box untouched.
void BoxEngine::FrameComplete(std::int64_t now) {
  const std::size_t length = frame_[0];
  std::vector<std::uint8_t> content(frame_.begin() + 1, frame_.begin() + 1 + length);
  std::uint8_t checksum = kStx ^ frame_[0];
  for (std::uint8_t byte : content) checksum ^= byte;
  const bool ok = frame_[length + 1] == checksum && frame_[length + 2] == kEtx;
  in_frame_ = false;
  frame_.clear();
  // Damaged frames are recorded too, and before any reply: Acknowledged takes requests_.size() as
  // the 1-based number of this request.
  requests_.push_back({now, content, ok});

  const std::vector<std::vector<std::uint8_t>>& refused = scenario_.refused_requests;
  const bool refuse = ok && std::find(refused.begin(), refused.end(), content) != refused.end();
  // A listed request is refused even while the box is silenced, and both come before the
  // scenario's general ACK mode.
  switch (refuse ? AckMode::kNakAlways : silenced_ ? AckMode::kSilent : scenario_.ack) {
    case AckMode::kSilent: break;
    case AckMode::kStrayByte: line_.Transmit({scenario_.stray_byte}); break;
    case AckMode::kNakAlways: line_.Transmit({kNak}); break;
    // An intact request gets a NAK first and an ACK when the same content comes again. The memory
    // is cleared then, so EC sent three times gives NAK, ACK, NAK. A damaged frame gets a NAK and
    // leaves the memory alone.
    case AckMode::kNakThenAck:
      if (ok && last_nak_ == content) {
        last_nak_.reset();
        Acknowledged(content, now);
      } else {
        if (ok) last_nak_ = content;
        line_.Transmit({kNak});
      }
      break;
    case AckMode::kNormal:
      if (ok) {
        Acknowledged(content, now);
      } else {
        line_.Transmit({kNak});
      }
      break;
  }
  // Only marks the hang-up; Tick closes the line once the pending answers are out and the wait for
  // the PC's ACK is over.
  if (scenario_.hangup_after_frames >= 0 &&
      requests_.size() >= static_cast<std::size_t>(scenario_.hangup_after_frames)) {
    hangup_pending_ = true;
  }
}

// Sends or schedules the ACK, carries the request out and queues its answer. A garbled ACK changes
// just the byte on the line: the request still takes effect and is answered.
void BoxEngine::Acknowledged(const std::vector<std::uint8_t>& content, std::int64_t now) {
  const bool garbled =
      scenario_.garbled_ack_of_request > 0 &&
      requests_.size() == static_cast<std::size_t>(scenario_.garbled_ack_of_request);
  // A late ACK: the request is carried out at once, its ACK and answer
  // follow late_ack_ms later, after the PC has given up waiting.
  std::int64_t answer_from = std::max(now, line_.TransmitDoneMicros());
  const auto first_late = static_cast<std::size_t>(scenario_.late_ack_of_request);
  // With late_ack_of_request 3 and late_acks 2, requests 3 and 4 are late. Noise can delay others
  // as well.
  const bool late = first_late > 0 && requests_.size() >= first_late &&
                    requests_.size() < first_late + static_cast<std::size_t>(scenario_.late_acks);
  if (noisy_->LateAck() || late) {
    answer_from = now + Millis(scenario_.noise.late_ack_ms);
    // With no answer delay, ACK and answer share one due time; Tick empties this queue before the
    // answers, which keeps the ACK in front.
    late_acks_.push_back({answer_from, {garbled ? scenario_.stray_byte : kAck}});
  } else {
    line_.Transmit({garbled ? scenario_.stray_byte : kAck});
  }
  ++acknowledged_requests_;
  // The counter is already raised, so a setting of 0 matches nothing, and equality makes the hold
  // start just once.
  if (acknowledged_requests_ == scenario_.xoff_after_frames) HoldXoff(now);
  if (std::optional<std::vector<std::uint8_t>> answer = Handle(content, now)) {
    const std::int64_t due = answer_from + Millis(scenario_.answer_delay_ms);
    if (scenario_.answer_twice_of_request > 0 &&
        requests_.size() == static_cast<std::size_t>(scenario_.answer_twice_of_request)) {
      // The copy has to come before the move below, which empties the answer. Both carry the same
      // due time and leave in the same Tick.
      answers_.push_back({due, *answer});
    }
    answers_.push_back({due, std::move(*answer)});
  }
}

// content has at least one byte, since FrameByte drops LEN 0. A request code not listed here gets
// its ACK and nothing more.
std::optional<std::vector<std::uint8_t>> BoxEngine::Handle(const std::vector<std::uint8_t>& content,
                                                           std::int64_t now) {
  switch (content[0]) {
    case kStatusQuery:
      return std::vector<std::uint8_t>{kStatusAnswer,
                                       static_cast<std::uint8_t>(radio_on_ ? 0x00 : 0x01)};
    case kPowerKey: PressPowerKey(now); return std::nullopt;
    case kReadElement: return ReadElement(content);
    case kWriteElement:
      // The data starts at the third byte: D8 0C 41 42 writes 41 42 to record 1. Store's result is
      // not reported to the PC.
      if (content.size() >= 2 && content[1] == kShortFormElement) {
        // Element 12 goes in its short form and gets no answer.
        if (radio_on_) {
          Store({kShortFormElement, Area::kMap1, 1},
                std::vector<std::uint8_t>(content.begin() + 2, content.end()));
        }
        return std::nullopt;
      }
      return WriteElement(content);
    case kVersionQuery: {
      if (!radio_on_) return std::vector<std::uint8_t>{kRefused};
      if (scenario_.version_answer != 0) return std::vector<std::uint8_t>{scenario_.version_answer};
      std::vector<std::uint8_t> answer{kVersionAnswer};
      answer.insert(answer.end(), versions_.begin(), versions_.end());
      return answer;
    }
    case kSetBoxBaud:
      // The ACK is already queued at the old speed; what follows goes at the new.
      if (content.size() >= 2 && content[1] < std::size(kBoxBauds)) {
        baud_ = kBoxBauds[content[1]];
        line_.SetBaud(baud_);
      }
      return std::nullopt;
    case kRadioKey:
    case kTestModeTrigger:
    case kRingerQuery: return RemoteRequest(content);
    case kBoxCommand:
      // RemoteRequest reads content[1], so a bare EB is kept from it and ends with the ACK alone.
      if (content.size() >= 2 && content[1] != kBoxFlash) return RemoteRequest(content);
      if (content.size() == 3 && content[1] == kBoxFlash && content[2] == kMonitorOn) {
        mode_ = Mode::kMonitor;
        // Text is collected in frame mode as well; without this, leftovers would become the start
        // of the first command.
        monitor_line_.clear();
        Print("\r\n>");
      }
      if (content.size() == 3 && content[1] == kBoxFlash && content[2] == kFlashStateQuery) {
        const int state = FlashState();
        if (state == kFlashStateUnanswered) return std::nullopt;
        return std::vector<std::uint8_t>{kBoxCommand, kFlashStateAnswer,
                                         static_cast<std::uint8_t>(state)};
      }
      return std::nullopt;
    default: return std::nullopt;
  }
}

// Nullopt means the ACK was the whole reply, also for subrequests with an unexpected length. The
// first switch settles the one-byte codes and returns; only EB requests go on to the second byte.
std::optional<std::vector<std::uint8_t>> BoxEngine::RemoteRequest(
    const std::vector<std::uint8_t>& content) {
  switch (content[0]) {
    case kRadioKey:
      // The length is checked first, so a malformed key request gets F1 even with the radio off.
      if (content.size() != 2) return std::vector<std::uint8_t>{kNotRecognised};
      // A radio that cannot take the key says so at once.
      if (!radio_on_) return std::vector<std::uint8_t>{kRefused};
      PressRadioKey(content[1]);
      return std::nullopt;
    case kTestModeTrigger: EnterTestMode(); return std::nullopt;
    case kRingerQuery:
      return std::vector<std::uint8_t>{scenario_.ringer_active ? kRingerActive : kRingerIdle};
    default: break;
  }
  const std::uint8_t sub = content[1];
  if (sub == kRemoteStart && content.size() == 2) {
    // A new session hears the flip as it stands first.
    flip_reported_.reset();
    return std::nullopt;
  }
  if (sub == kRemoteSetUp) return std::nullopt;
  if (sub == kDisplayQuery && content.size() == 3) {
    // A zero third byte is echoed back and does not count as a display query.
    if (content[2] == 0x00) return std::vector<std::uint8_t>{kBoxCommand, kDisplayQuery, 0x00};
    std::vector<std::uint8_t> answer = DisplayAnswer();
    ++display_queries_;
    // The query that reaches the limit is still answered: with a limit of 1 the first display
    // comes through and later frames meet silence. Nothing clears silenced_ again.
    if (scenario_.silent_after_display_queries >= 0 &&
        display_queries_ >= scenario_.silent_after_display_queries) {
      silenced_ = true;
    }
    return answer;
  }
  if (sub == kEventQuery && content.size() == 2) return NextEvent();
  if (sub == kSimQuery && content.size() == 2) {
    return std::vector<std::uint8_t>{
        kBoxCommand, kSimAnswer, static_cast<std::uint8_t>(scenario_.sim_inserted ? 0x01 : 0x00)};
  }
  return std::nullopt;
}

// The length is fixed: 8 bytes up to and including home, 12 characters, the separator and 12 more
// make 33. Short lines are padded with spaces in a copy, so display_ keeps its own text.
std::vector<std::uint8_t> BoxEngine::DisplayAnswer() const {
  std::vector<std::uint8_t> answer{kBoxCommand, kDisplayQuery, 0x01, 0x00,
                                   0x00,        0x00,          0x00, kDisplayHome};
  for (int line = 0; line < 2; ++line) {
    if (line == 1) answer.push_back(kDisplayNewLine);
    std::string text = display_[line];
    text.resize(kDisplayColumns, ' ');
    answer.insert(answer.end(), text.begin(), text.end());
  }
  return answer;
}

// Gives one event per call: a changed flip first, then keys in the order pressed, then 00 00 when
// nothing is left.
std::vector<std::uint8_t> BoxEngine::NextEvent() {
  // An empty flip_reported_ differs from both states, so the first query reports the flip even if
  // it has not moved. Later only a difference from the last report counts; a flip closed and
  // reopened between two queries goes unseen.
  if (flip_reported_ != scenario_.flip_closed) {
    flip_reported_ = scenario_.flip_closed;
    return {kBoxCommand, kEventAnswer, scenario_.flip_closed ? kFlipClosed : kFlipOpen, 0x01};
  }
  if (events_.empty()) return {kBoxCommand, kEventAnswer, 0x00, 0x00};
  const std::uint8_t key = events_.front();
  events_.pop_front();
  return {kBoxCommand, kEventAnswer, key, 0x01};
}

// Queues an event for any key, including those that leave the display alone. Keyed text survives
// Send: 1, 2, Send, 3 shows 123 and ends the call.
void BoxEngine::PressRadioKey(std::uint8_t key) {
  events_.push_back(key);
  if ((key >= '0' && key <= '9') || key == '*' || key == '#') {
    calling_ = false;
    keyed_.push_back(static_cast<char>(key));
  } else if (key == kKeyClear) {
    if (!keyed_.empty()) keyed_.pop_back();
    calling_ = false;
  } else if (key == kKeySend) {
    calling_ = !keyed_.empty();
  }
  ShowDisplay();
}

// A missing record, an empty one or a clear flag leaves the radio as it was, and the PC sees the
// same ACK either way. The empty test must stand before the first byte is read. Triggers received
// in Test-Mode are counted again.
void BoxEngine::EnterTestMode() {
  const auto element = eeprom_.find({kTestModeElement, Area::kMap1, 1});
  if (!radio_on_ || element == eeprom_.end() || element->second.empty() ||
      (element->second[0] & kTestModeFlag) == 0) {
    return;
  }
  test_mode_ = true;
  ++test_mode_entries_;
  ShowDisplay();
}

// display_ is a stored result, so this has to run after a change to test_mode_, calling_ or
// keyed_. Test-Mode hides a call.
void BoxEngine::ShowDisplay() {
  display_[0] = test_mode_ ? "Test-Mode" : calling_ ? "Calling" : kOperatorName;
  // The last characters keyed in, as many as the line holds.
  display_[1] =
      keyed_.size() > kDisplayColumns ? keyed_.substr(keyed_.size() - kDisplayColumns) : keyed_;
}

// A negative answer_element makes the override apply to all elements.
bool BoxEngine::AnswerOverridden(std::uint8_t id) const {
  return scenario_.answer_element < 0 || scenario_.answer_element == id;
}

// The request is D9, element, area, record. The override is tested before the lookup and so also
// answers for elements that do not exist.
std::vector<std::uint8_t> BoxEngine::ReadElement(const std::vector<std::uint8_t>& content) const {
  if (content.size() < 4) return {kNotRecognised};
  // The box answers for a radio it cannot reach as for a refusal.
  if (!radio_on_) return {kRefused};
  if (scenario_.read_answer != 0 && AnswerOverridden(content[1])) return {scenario_.read_answer};
  const auto element = eeprom_.find({content[1], static_cast<Area>(content[2]), content[3]});
  if (element == eeprom_.end()) return {kRefused};
  std::vector<std::uint8_t> answer{kReadElement};
  // LEN holds the code and at most 254 data bytes.
  const std::size_t length = std::min<std::size_t>(element->second.size(), 254);
  answer.insert(answer.end(), element->second.begin(), element->second.begin() + length);
  return answer;
}

// Data follows the four address bytes and may be empty. An overridden answer returns before Store,
// so the element keeps its old content whatever the PC is told.
std::vector<std::uint8_t> BoxEngine::WriteElement(const std::vector<std::uint8_t>& content) {
  if (content.size() < 4) return {kNotRecognised};
  if (!radio_on_) return {kRefused};
  if (scenario_.write_answer != 0 && AnswerOverridden(content[1])) return {scenario_.write_answer};
  const ElementAddress address{content[1], static_cast<Area>(content[2]), content[3]};
  if (!Store(address, std::vector<std::uint8_t>(content.begin() + 4, content.end()))) {
    return {kRefused};
  }
  return {kStored};
}

// Returns false when the element is missing and may not be created. An existing element keeps its
// length: 3 bytes written over 5 replace the first three, and 8 bytes are cut to five. A new
// element takes the length written.
bool BoxEngine::Store(ElementAddress address, const std::vector<std::uint8_t>& written) {
  const auto element = eeprom_.find(address);
  if (element == eeprom_.end() && !scenario_.create_on_write) return false;
  const std::vector<std::uint8_t> old =
      element == eeprom_.end() ? std::vector<std::uint8_t>{} : element->second;
  std::size_t length = element == eeprom_.end() ? written.size() : old.size();
  // The delta applies to the written length and sets the old one aside: 4 bytes over 5 with a
  // delta of 2 store six, four new, one old and one zero. The floor of 0 keeps a negative result
  // from turning into a huge size.
  if (scenario_.stored_length_delta != 0) {
    length = static_cast<std::size_t>(
        std::max<long>(0, static_cast<long>(written.size()) + scenario_.stored_length_delta));
  }
  // The radio keeps its own length: a short write leaves the tail as it was.
  std::vector<std::uint8_t> stored(length, 0);
  for (std::size_t i = 0; i < length; ++i) {
    if (i < written.size()) {
      stored[i] = written[i];
    } else if (i < old.size()) {
      stored[i] = old[i];
    }
  }
  if (scenario_.corrupt_stored_byte >= 0 &&
      static_cast<std::size_t>(scenario_.corrupt_stored_byte) < stored.size()) {
    // XOR with FF flips all eight bits, so the stored byte is sure to differ from the one it
    // replaces.
    stored[static_cast<std::size_t>(scenario_.corrupt_stored_byte)] ^= 0xFF;
  }
  eeprom_[address] = std::move(stored);
  return true;
}

// A press switches off a radio that is on or still starting up. From off, it takes
// presses_to_power_on presses, with settings below 1 treated as 1. With a start delay, radio_on_
// stays false until Tick reaches the due time.
void BoxEngine::PressPowerKey(std::int64_t now) {
  ++power_key_presses_;
  if (radio_on_ || power_on_due_) {
    SetRadioOn(false);
    return;
  }
  if (++presses_while_off_ < std::max(1, scenario_.presses_to_power_on)) return;
  presses_while_off_ = 0;
  if (scenario_.power_on_delay_ms <= 0) {
    radio_on_ = true;
  } else {
    power_on_due_ = now + Millis(scenario_.power_on_delay_ms);
  }
}

// Clears a pending power-on too; otherwise Tick could later switch on a radio that was just
// switched off.
void BoxEngine::SetRadioOn(bool on) {
  radio_on_ = on;
  power_on_due_.reset();
  presses_while_off_ = 0;
  // A radio switched off starts again out of Test-Mode.
  if (!on && test_mode_) {
    test_mode_ = false;
    ShowDisplay();
  }
}

void BoxEngine::SetVersions(const std::vector<std::uint8_t>& versions) {
  versions_ = versions;
  // Short input is filled with zeros and longer input is cut, so the version answer carries 11
  // bytes after its code.
  versions_.resize(11, 0);
}

// The hold is timed from when the XOFF has left the line. A second hold replaces the first one's
// timer, and a negative hold time sets none, leaving the XON to a ReleaseXoff call.
void BoxEngine::HoldXoff(std::int64_t now) {
  line_.Transmit({kXoff});
  xon_due_.reset();
  if (scenario_.xoff_hold_ms >= 0) {
    xon_due_ = std::max(now, line_.TransmitDoneMicros()) + Millis(scenario_.xoff_hold_ms);
  }
}

void BoxEngine::ReleaseXoff() {
  line_.Transmit({kXon});
  xon_due_.reset();
}

// Each step compares its own due time with now, so calling early does no harm and calling late
// catches up in order. Hang-ups come last so that output due at the same time is still queued.
void BoxEngine::Tick(std::int64_t now) {
  if (hung_up_) return;
  if (in_frame_ && now - last_frame_byte_ > kInterByteMicros) {
    in_frame_ = false;
    frame_.clear();
  }
  if (power_on_due_ && now >= *power_on_due_) {
    radio_on_ = true;
    power_on_due_.reset();
  }
  if (xon_due_ && now >= *xon_due_) ReleaseXoff();
  StoreWaitingRecords(now);
  if (flash_request_due_ && now >= *flash_request_due_) {
    flash_request_due_.reset();
    RadioRequestsFlashing(now);
  }
  // A late Tick prints several pieces in one go. flashing_ falls with the closing text, not with
  // the last dot.
  while (!scheduled_.empty() && scheduled_.front().due <= now) {
    Print(scheduled_.front().text);
    if (scheduled_.front().ends_flashing) flashing_ = false;
    scheduled_.pop_front();
  }
  while (!late_acks_.empty() && late_acks_.front().due <= now) {
    line_.Transmit(late_acks_.front().content);
    late_acks_.pop_front();
  }
  while (!answers_.empty() && answers_.front().due <= now) {
    std::vector<std::uint8_t> frame = BuildFrame(answers_.front().content);
    // The last but one byte is the checksum; LEN and ETX stay right, so only the checksum test can
    // fail.
    if (scenario_.bad_answer_checksum) frame[frame.size() - 2] ^= 0xFF;
    // Moved out before the pop, because StrayFrameAfter needs the content after the queue entry is
    // gone.
    const std::vector<std::uint8_t> content = std::move(answers_.front().content);
    answers_.pop_front();
    line_.Transmit(frame);
    if (noisy_->StrayFrame()) line_.Transmit(StrayFrameAfter(content));
    // Counted from when the queued bytes have left, a stray frame included. Two answers sent in
    // one pass share a single window, which one ACK closes.
    awaiting_ack_until_ = line_.TransmitDoneMicros() + kAnswerAckMicros;
  }
  // Without an ACK the wait simply ends; the answer is not repeated.
  if (awaiting_ack_until_ && now >= *awaiting_ack_until_) awaiting_ack_until_.reset();
  Flood(now);
  // Received tests this only when a byte arrives. Here a limit of 0, or one lowered through
  // SetScenario, takes effect without another byte.
  if (scenario_.hangup_after_bytes >= 0 && bytes_heard_ >= scenario_.hangup_after_bytes) {
    hung_up_ = true;
    line_.HangUp();
    return;
  }
  if (hangup_pending_ && answers_.empty() && !awaiting_ack_until_) {
    // Set once, on the first Tick that finds the exchange finished, and not moved by later output.
    // The line closes on a later Tick, when that time has come.
    if (!hangup_due_) hangup_due_ = std::max(now, line_.TransmitDoneMicros()) + kHangUpMicros;
    if (now >= *hangup_due_) {
      hung_up_ = true;
      line_.HangUp();
    }
  }
}

// A first random byte below 128 repeats the answer. Otherwise the second gives a length of 1 to
// 24, and an odd one makes the content start like an element answer: 200 and 25 give two bytes
// beginning with D9.
std::vector<std::uint8_t> BoxEngine::StrayFrameAfter(const std::vector<std::uint8_t>& answer) {
  // Half of them the answer once more, as a box that answers twice; the
  // rest random content (11h and 13h among it) that still passes for a frame.
  const std::vector<std::uint8_t> pick = noisy_->Garbage(2);
  if (pick[0] < 128) return BuildFrame(answer);
  std::vector<std::uint8_t> content = noisy_->Garbage(1 + pick[1] % 24);
  if (pick[1] & 1) content[0] = kReadElement;
  return BuildFrame(content);
}

// Mirrors the timed steps of Tick; one added there needs its entry here, or it runs only when
// something else wakes the caller. Tick looks at the front of each queue, so the front's time is
// enough. After a hang-up nothing is due.
std::optional<std::int64_t> BoxEngine::NextDeadline() const {
  std::optional<std::int64_t> next;
  if (hung_up_) return next;
  // One microsecond more, since Tick drops the frame only when the gap is greater than the limit.
  if (in_frame_) Earliest(next, last_frame_byte_ + kInterByteMicros + 1);
  Earliest(next, power_on_due_);
  Earliest(next, xon_due_);
  if (!load_.waiting.empty()) Earliest(next, load_.waiting.front().first);
  if (!answers_.empty()) Earliest(next, answers_.front().due);
  if (!late_acks_.empty()) Earliest(next, late_acks_.front().due);
  Earliest(next, awaiting_ack_until_);
  Earliest(next, hangup_due_);
  Earliest(next, NextFloodPiece());
  Earliest(next, flash_request_due_);
  if (!scheduled_.empty()) Earliest(next, scheduled_.front().due);
  return next;
}

void BoxEngine::Flood(std::int64_t now) {
  const std::optional<std::int64_t> due = NextFloodPiece();
  if (!due || now < *due) return;
  line_.Transmit(noisy_->Garbage(kFloodPiece));
  // Unpaced, the line takes a piece at once: the next waits its line time all the same.
  const auto piece_micros =
      static_cast<std::int64_t>(kFloodPiece) * kBitsPerByte * 1'000'000 / baud_;
  // The later of the two times wins, so the flood keeps the line's pace and does not pile up
  // behind a busy queue.
  flood_next_ = std::max(now + piece_micros, line_.TransmitDoneMicros());
}

// The window is measured on the caller's clock from time 0: flood_after_ms 100 and flood_ms 50 let
// pieces start from 100,000 up to 149,999 microseconds. Queued output pushes a piece back,
// possibly out of the window; one that starts in time is sent whole.
std::optional<std::int64_t> BoxEngine::NextFloodPiece() const {
  if (scenario_.flood_ms <= 0) return std::nullopt;
  const std::int64_t start = Millis(scenario_.flood_after_ms);
  const std::int64_t end = start + Millis(scenario_.flood_ms);
  const std::int64_t next = std::max({start, flood_next_, line_.TransmitDoneMicros()});
  if (next >= end) return std::nullopt;
  return next;
}

// The line is taken and cleared before it runs, so the command starts with an empty buffer. With
// CR LF the CR runs the command and the LF is dropped.
void BoxEngine::MonitorByte(std::uint8_t byte, std::int64_t now) {
  if (byte == '\r') {
    const std::string line = monitor_line_;
    monitor_line_.clear();
    MonitorLine(line, now);
    return;
  }
  // Line feeds, control bytes and noise from a wrong speed are not text.
  if (byte < 0x20 || byte >= 0x7F) return;
  if (monitor_line_.size() < kMonitorLineMax) monitor_line_ += static_cast<char>(byte);
}

void BoxEngine::MonitorLine(const std::string& line, std::int64_t now) {
  const std::vector<std::string> words = UpperWords(line);
  const bool flash = words.size() == 1 && words[0] == "FLASH";
  if (mode_ == Mode::kFrames) {
    // Handling frames, the box listens only for the word that wakes its monitor.
    if (flash) {
      mode_ = Mode::kMonitor;
      Print("\r\n>");
    }
    return;
  }
  const std::string command = words.empty() ? std::string() : words[0];
  const std::vector<std::string>& silent = scenario_.silent_commands;
  // A silent command is not carried out either. The comparison uses the upper-case word, so
  // entries have to be in upper case.
  if (std::find(silent.begin(), silent.end(), command) != silent.end()) return;
  if (words.empty() || flash) {
    Print("\r\n>");
    return;
  }
  if (words[0] == "BAUD") {
    // A missing or extra word gives 0, as does text that is no number, and 0 is not in the table,
    // so all of them end in the same message.
    const int baud = words.size() == 2 ? std::atoi(words[1].c_str()) : 0;
    if (!SupportedBaud(baud)) {
      Print("\r\nBaud rate not supported\r\n>");
      return;
    }
    // The line break leaves at the old speed and the prompt at the new one, because SetBaud
    // affects what is queued after it. baud_ must change before the prompt, as Print looks at it.
    Print("\r\n");
    baud_ = baud;
    line_.SetBaud(baud);
    Print(">");
    return;
  }
  if (words.size() == 1 && words[0] == "VEXO") {
    // Back to frames without a prompt or other reply.
    mode_ = Mode::kFrames;
    return;
  }
  if (words.size() == 1 && words[0] == "CS") {
    DescribeFlashRam();
    return;
  }
  if (words.size() == 1 && words[0] == "^FF") {
    flash_ram_.reset();
    Print("\r\nFlash RAM cleared\r\n>");
    return;
  }
  if (words.size() == 1 && words[0] == "LS") {
    // The box stays in the monitor, so records sent regardless are taken as command lines.
    if (scenario_.ignore_load_command) return;
    // A fresh Load keeps name, sum and counts of an earlier load out of this one.
    load_ = Load{};
    mode_ = Mode::kLoading;
    Print("\r\nLoading S Records\r\n");
    return;
  }
  if (words.size() == 1 && words[0] == "P") {
    // A box that is flashing already takes no second command.
    if (flashing_) return;
    if (flash_ram_) {
      StartFlashing(now);
    } else {
      Print(kNoCode);
    }
    return;
  }
  Print("\r\nUnknown command\r\n>");
}

// Garbling affects monitor text alone; frames, ACKs and flow control go to line_ directly.
void BoxEngine::Print(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // A cable that cannot carry the speed: every byte arrives as another.
  if (scenario_.clean_output_max_baud > 0 && baud_ > scenario_.clean_output_max_baud) {
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(byte ^ 0xA5);
  }
  line_.Transmit(bytes);
}

void BoxEngine::LoadByte(std::uint8_t byte, std::int64_t now) {
  // Flow control bytes of the PC are not record text.
  if (byte == kXon || byte == kXoff) return;
  if (byte == '\r' || byte == '\n') {
    const std::string line = std::move(load_.line);
    load_.line.clear();
    // With CR LF the CR ends the record and the LF then finds an empty line.
    if (line.empty()) return;
    if (line[0] == 'S') {
      LoadRecord(line, now);
      return;
    }
    // A line that is no S-record ends the load; the monitor takes it as a
    // command (so a program that stopped sending can still set the speed).
    EndLoad(EndOfLoad::kAbandoned);
    MonitorLine(line, now);
    return;
  }
  // The longest record has a count of 255 and so 2 * 255 + 4 = 514 characters. A line cut at 600
  // cannot match its count and is ignored by LoadRecord.
  if (load_.line.size() < 600) load_.line.push_back(static_cast<char>(byte));
}

namespace {

int HexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// The byte at pair `index` of the record's text after "St", or -1.
int RecordByte(const std::string& line, std::size_t index) {
  const std::size_t at = 2 + 2 * index;
  if (at + 1 >= line.size()) return -1;
  const int high = HexValue(line[at]);
  const int low = HexValue(line[at + 1]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

// Takes one record into the running totals. Lines whose length does not fit their count are
// dropped without a reply and are not counted.
void BoxEngine::LoadRecord(const std::string& line, std::int64_t now) {
  if (line.size() < 4 || line[0] != 'S') return;
  const int count = RecordByte(line, 0);
  // The count covers the bytes after itself: S9030000FC has count 3 and 2 * 3 + 4 = 10 characters.
  if (count < 0 || line.size() != std::size_t(2 * count + 4)) return;
  const char type = line[1];
  // S0, S1, S5 and S9 carry a 2-byte address, S2, S6 and S8 a 3-byte one.
  const bool short_address = type == '0' || type == '1' || type == '5' || type == '9';
  const bool middle_address = type == '2' || type == '6' || type == '8';
  const int address_bytes = short_address ? 2 : middle_address ? 3 : 4;
  // Address and the closing checksum byte are part of the count: an S1 record with count 19 holds
  // 19 - 2 - 1 = 16 data bytes. A count too small gives a negative number, and the loops do not
  // run.
  const int data_bytes = count - address_bytes - 1;
  if (type == '0') {
    load_.name.clear();
    for (int k = 0; k < data_bytes; ++k) {
      // Skips the count and the 2-byte address. Bytes that are not printable are left out of the
      // name, and a later S0 replaces it.
      const int byte = RecordByte(line, std::size_t(1 + 2 + k));
      if (byte >= 0x20 && byte < 0x7F) load_.name.push_back(static_cast<char>(byte));
    }
  } else if (type == '1' || type == '2' || type == '3') {
    for (int k = 0; k < data_bytes; ++k) {
      const int byte = RecordByte(line, std::size_t(1 + address_bytes + k));
      if (byte < 0) break;
      load_.sum += static_cast<std::uint32_t>(byte);
      ++load_.bytes;
    }
  }
  ++load_.records;
  // Header and end records count towards the limit, and the test comes before the end-of-load
  // test, so the last record can draw the complaint too.
  if (scenario_.load_complaint_after_records >= 0 &&
      load_.records >= scenario_.load_complaint_after_records) {
    EndLoad(EndOfLoad::kAbandoned);
    Print("\r\nError: RAM full\r\n>");
    return;
  }
  if (type == '7' || type == '8' || type == '9') {
    EndLoad(EndOfLoad::kComplete);
    return;
  }
  if (scenario_.load_record_us > 0) {
    // Records are stored one after another: three arriving together at time 0 with 500
    // microseconds each are done at 500, 1000 and 1500. Their bytes are already in the sum; the
    // queue models only the delay and the buffer level.
    const std::int64_t start = load_.waiting.empty() ? now : load_.waiting.back().first;
    load_.waiting.emplace_back(start + scenario_.load_record_us, static_cast<int>(line.size()) + 2);
    load_.buffered += static_cast<int>(line.size()) + 2;
    // held keeps the XOFF to one per filling of the buffer.
    if (!load_.held && load_.buffered >= kLoadBufferFull) {
      load_.held = true;
      line_.Transmit({kXoff});
    }
  }
}

void BoxEngine::StoreWaitingRecords(std::int64_t now) {
  while (!load_.waiting.empty() && load_.waiting.front().first <= now) {
    load_.buffered -= load_.waiting.front().second;
    load_.waiting.pop_front();
  }
  // Resuming at a level of its own rather than at the full mark decides when the PC may send
  // again; held makes sure that an XON answers an XOFF of this load.
  if (load_.held && load_.buffered <= kLoadBufferResume) {
    load_.held = false;
    line_.Transmit({kXon});
  }
}

void BoxEngine::EndLoad(EndOfLoad end) {
  mode_ = Mode::kMonitor;
  // Releases a PC still held by the buffer; once the queue is cleared, StoreWaitingRecords would
  // no longer send the XON.
  if (load_.held) {
    load_.held = false;
    line_.Transmit({kXon});
  }
  load_.waiting.clear();
  load_.buffered = 0;
  // An abandoned load stores nothing: the RAM stays as "^FF" left it.
  if (end == EndOfLoad::kAbandoned) return;
  // The sum of the data bytes modulo 65536: 12345h becomes 2345h.
  const auto checksum = static_cast<std::uint16_t>(load_.sum & 0xFFFF);
  flash_ram_ = FlashCode{load_.name.empty() ? "S-record image" : load_.name, load_.bytes, checksum};
  if (scenario_.silent_after_load) return;
  const auto shown =
      static_cast<std::uint16_t>(scenario_.wrong_load_checksum ? checksum + 1 : checksum);
  char text[8];
  std::snprintf(text, sizeof text, "%04X", shown);
  Print(std::string("\r\nChecksum ") + text + "\r\n" + std::to_string(load_.bytes) +
        " bytes loaded\r\n>");
}

// The scenario's fixed state comes first. Busy is tested before the RAM, because the code stays
// there while it is being flashed.
int BoxEngine::FlashState() const {
  if (scenario_.flash_state) return *scenario_.flash_state;
  if (flashing_) return kFlashStateBusy;
  return flash_ram_ ? kFlashStateReady : kFlashStateNoCode;
}

void BoxEngine::DescribeFlashRam() {
  if (!flash_ram_) {
    Print(kNoCode);
    return;
  }
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%04X", flash_ram_->checksum);
  Print("\r\nDownloaded Code in RAM:\r\n" + flash_ram_->name + "\r\nSize " +
        std::to_string(flash_ram_->bytes) + " bytes, checksum " + checksum + "\r\n>");
}

// Unlike the "P" command, this restarts a flashing under way. Without code in RAM it prints the
// notice, gives no prompt and leaves scheduled text alone.
void BoxEngine::RadioRequestsFlashing(std::int64_t now) {
  if (!flash_ram_) {
    Print(std::string("\r\n") + kFlashRequestNotice + "\r\n");
    return;
  }
  // The radio starts over: what was left of a flashing under way is dropped.
  scheduled_.clear();
  StartFlashing(now);
}

void BoxEngine::StartFlashing(std::int64_t now) {
  flashing_ = true;
  Print(std::string("\r\n") + kFlashingNotice);
  // Timed from when the notice has left the line, so that slow output does not eat into the
  // flashing time.
  const std::int64_t start = std::max(now, line_.TransmitDoneMicros());
  const std::int64_t length = Millis(std::max(0, scenario_.flash_ms));
  for (int dot = 1; dot <= kProgressDots; ++dot) {
    // The dots divide the time into 21 equal parts: with flash_ms 2100 one comes each 100 ms and
    // the closing text at 2100 ms. Multiplying before dividing keeps the rounding from adding up.
    scheduled_.push_back({start + length * dot / (kProgressDots + 1), ".", false});
  }
  scheduled_.push_back({start + length, " OK\r\n>", true});
}

}  // namespace sim
