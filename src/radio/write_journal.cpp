#include "radio/write_journal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "platform/append_file.h"
#include "platform/process.h"
#include "platform/run_identity.h"
#include "util/hex_text.h"

namespace radio {

namespace {

constexpr std::string_view kProgramsDirectory = "vexoctrl/";
constexpr std::string_view kJournalFile = "journal.jsonl";

const char* ProcessEnvironment(const char* name) { return std::getenv(name); }

// The contents last read, with the three values that must all match a later write before they
// count as its old contents.
struct NotedRead {
  std::uint8_t id = 0;
  ElementArea area = ElementArea::kRadioMap1;
  std::uint8_t record = 1;
  EepromElement element;
};

// What the journal knows of the radio at one port's box.
struct PortNotes {
  RadioIdentity radio;
  std::optional<std::string> flex_file;
  std::optional<NotedRead> noted;
};

// The one journal of the program, for all its ports. Every use holds the
// lock: the threads of several ports write into one file, a line at a time.
struct Journal {
  std::mutex mutex;
  std::string run;
  std::string station;
  std::string user;
  std::string program;
  std::string path;  // empty: writes are not journalled
  platform::LineAppender file;
  bool failure_said = false;
  // By the port's device.
  std::map<std::string, PortNotes, std::less<>> ports;
};

Journal& TheJournal() {
  static Journal journal;
  return journal;
}

std::string PortName(const boxlink::BoxSession& session) {
  return session.port != nullptr ? session.port->Device() : std::string();
}

PortNotes& NotesOf(Journal& journal, const boxlink::BoxSession& session) {
  return journal.ports[PortName(session)];
}

// Said once a run: the writes go on, their lines are lost.
void SayFailure(Journal& journal, const platform::SystemError& error) {
  if (journal.failure_said) return;
  // Holds until StartWriteJournal resets it, so a new journal can report its own first failure.
  journal.failure_said = true;
  platform::WriteStandardError(journal.program + ": the journal of writes cannot be written (" +
                               error.Text() + "); the writes go on without it\n");
}

// JournalReadyForWrite with the lock held.
bool ReadyForWrite(Journal& journal, std::string& refusal) {
  refusal.clear();
  if (journal.path.empty() || journal.file.IsOpen()) return true;
  const platform::FileStatus opened = journal.file.Open(journal.path);
  if (opened.Ok()) return true;
  if (!opened.Error().refusal.empty() || opened.Error().error_number == EISDIR) {
    refusal = "the journal of writes is refused (" + opened.Error().Text() +
              "); nothing is written into the radio";
    return false;
  }
  SayFailure(journal, opened.Error());
  return true;
}

// The hex text is quoted but null is not, so a reader can tell missing contents from empty ones.
std::string JsonBytesOrNull(const EepromElement* element) {
  return element != nullptr ? "\"" + HexBytes(element->Data()) + "\"" : "null";
}

// The length of the UTF-8 sequence that begins text[i], or 0 when it is none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  std::uint32_t code = 0;
  // The lead byte sets the length, its own payload bits and the smallest code that needs this
  // length. C0 and C1 are left out since they could only begin overlong forms, and F5 upwards
  // would pass 10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: C3 A9 gives 03 shifted left by 6, or 29, which is E9 with
    // length 2.
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  // Refuses what the lead byte alone cannot rule out: E0 80 80 gives code 0, below the minimum of
  // 800, and surrogates are not characters.
  return code < minimum || code > 0x10FFFF || surrogate ? 0 : length;
}

std::string JsonStringOrNull(const std::optional<std::string>& text) {
  return text ? JsonString(*text) : std::string("null");
}

std::string RadioJson(const RadioIdentity& radio) {
  std::string json = "{\"call_processor\":" + JsonStringOrNull(radio.call_processor);
  json += ",\"modem_dsp\":" + JsonStringOrNull(radio.modem_dsp);
  json += ",\"speech_coder\":" + JsonStringOrNull(radio.speech_coder);
  json += ",\"box_version\":" + JsonStringOrNull(radio.box_version);
  json +=
      ",\"identification\":" +
      (radio.identification ? "\"" + HexBytes(*radio.identification) + "\"" : std::string("null"));
  return json + "}";
}

}  // namespace

std::string StateDirectory(const EnvironmentLookup& lookup) {
  const auto directory = [&](const char* name, std::string_view below) -> std::string {
    const char* text = lookup(name);
    if (text == nullptr || *text == '\0') return {};
    std::string path(text);
    if (path.back() != '/') path.push_back('/');
    return path + std::string(below) + std::string(kProgramsDirectory);
  };
#ifdef _WIN32
  // Windows keeps what a program holds for its user in %LOCALAPPDATA%.
  if (std::string local = directory("LOCALAPPDATA", ""); !local.empty()) return local;
#endif
  // A relative XDG_STATE_HOME is to be ignored.
  if (std::string state = directory("XDG_STATE_HOME", ""); !state.empty() && state.front() == '/') {
    return state;
  }
  return directory("HOME", ".local/state/");
}

std::string JournalPath(const EnvironmentLookup& lookup) {
  // A value in VEXO_JOURNAL wins over the state directory and is used as it stands, except
  // kJournalOff, which gives the empty path that turns the journal off. The path is empty as well
  // when no state directory can be found.
  if (const char* chosen = lookup("VEXO_JOURNAL"); chosen != nullptr && *chosen != '\0') {
    return chosen == kJournalOff ? std::string() : std::string(chosen);
  }
  const std::string directory = StateDirectory(lookup);
  return directory.empty() ? std::string() : directory + std::string(kJournalFile);
}

std::string StateDirectory() { return StateDirectory(ProcessEnvironment); }

std::string JournalPath() { return JournalPath(ProcessEnvironment); }

void StartWriteJournal(std::string_view program, std::string path) {
  Journal& journal = TheJournal();
  const std::lock_guard lock(journal.mutex);
  static_cast<void>(journal.file.Close());
  if (journal.run.empty()) {
    journal.run = platform::NewRunId();
    journal.station = platform::StationName();
    journal.user = platform::UserName();
  }
  journal.program = std::string(program);
  journal.path = std::move(path);
  journal.failure_said = false;
}

const std::string& JournalRunId() {
  Journal& journal = TheJournal();
  const std::lock_guard lock(journal.mutex);
  if (journal.run.empty()) journal.run = platform::NewRunId();
  return journal.run;
}

void StopWriteJournal() {
  Journal& journal = TheJournal();
  const std::lock_guard lock(journal.mutex);
  static_cast<void>(journal.file.Close());
  journal.path.clear();
}

JournalFlexFile::JournalFlexFile(const boxlink::BoxSession& session, std::string_view path)
    : session_(session) {
  Journal& journal = TheJournal();
  std::string absolute = platform::AbsolutePath(path);
  const std::lock_guard lock(journal.mutex);
  std::optional<std::string>& flex_file = NotesOf(journal, session_).flex_file;
  outer_ = std::exchange(flex_file, std::move(absolute));
}

JournalFlexFile::~JournalFlexFile() {
  Journal& journal = TheJournal();
  const std::lock_guard lock(journal.mutex);
  NotesOf(journal, session_).flex_file = std::move(outer_);
}

void NoteElementRead(const boxlink::BoxSession& session, std::uint8_t id, ElementArea area,
                     std::uint8_t record, const EepromElement& element) {
  Journal& journal = TheJournal();
  const std::lock_guard lock(journal.mutex);
  PortNotes& notes = NotesOf(journal, session);
  notes.noted = NotedRead{id, area, record, element};
  if (id == kIdentificationElement && area == ElementArea::kRadioMap1 && record == 1) {
    notes.radio.identification.emplace(element.Data().begin(), element.Data().end());
  }
}

void ForgetElementRead(const boxlink::BoxSession& session) {
  Journal& journal = TheJournal();
  const std::lock_guard lock(journal.mutex);
  PortNotes& notes = NotesOf(journal, session);
  notes.noted.reset();
  notes.radio = RadioIdentity{};
}

void ForgetElementRead() {
  Journal& journal = TheJournal();
  const std::lock_guard lock(journal.mutex);
  for (auto& [port, notes] : journal.ports) {
    notes.noted.reset();
    notes.radio = RadioIdentity{};
  }
}

void NoteRadioVersions(const boxlink::BoxSession& session, std::string_view call_processor,
                       std::string_view modem_dsp, std::string_view speech_coder,
                       std::string_view box_version) {
  Journal& journal = TheJournal();
  const std::lock_guard lock(journal.mutex);
  RadioIdentity& radio = NotesOf(journal, session).radio;
  radio.call_processor = std::string(call_processor);
  radio.modem_dsp = std::string(modem_dsp);
  radio.speech_coder = std::string(speech_coder);
  radio.box_version = std::string(box_version);
}

bool JournalReadyForWrite(std::string& refusal) {
  Journal& journal = TheJournal();
  const std::lock_guard lock(journal.mutex);
  return ReadyForWrite(journal, refusal);
}

void JournalElementWrite(const boxlink::BoxSession& session, const ElementWrite& write) {
  Journal& journal = TheJournal();
  const std::string port = PortName(session);
  const std::lock_guard lock(journal.mutex);
  PortNotes& notes = journal.ports[port];
  std::optional<NotedRead> noted = std::exchange(notes.noted, std::nullopt);
  if (journal.path.empty()) return;
  if (std::string refusal; !ReadyForWrite(journal, refusal) || !journal.file.IsOpen()) return;
  const bool same_record =
      noted && noted->id == write.id && noted->area == write.area && noted->record == write.record;
  const std::string time = JournalTime();
  JournalContext context{time,
                         journal.program,
                         port,
                         std::nullopt,
                         same_record ? &noted->element : nullptr,
                         journal.run,
                         journal.station,
                         journal.user,
                         notes.radio.Known() ? &notes.radio : nullptr};
  if (notes.flex_file) context.flex_file = *notes.flex_file;
  if (platform::FileStatus appended = journal.file.Append(JournalLine(write, context) + "\n");
      !appended.Ok()) {
    SayFailure(journal, appended.Error());
  }
}

std::string JournalLine(const ElementWrite& write, const JournalContext& context) {
  std::string line = "{\"time\":" + JsonString(context.time);
  line += ",\"run\":" + JsonString(context.run);
  line += ",\"station\":" + JsonString(context.station);
  line += ",\"user\":" + JsonString(context.user);
  line += ",\"program\":" + JsonString(context.program);
  line += ",\"port\":" + JsonString(context.port);
  line +=
      ",\"radio\":" + (context.radio != nullptr ? RadioJson(*context.radio) : std::string("null"));
  line += ",\"area\":" + std::to_string(static_cast<unsigned>(write.area));
  line += ",\"element\":" + std::to_string(write.id);
  line += ",\"record\":" + std::to_string(write.record);
  line += ",\"old\":" + JsonBytesOrNull(context.old_contents);
  line += ",\"new\":\"" + HexBytes(write.written) + "\"";
  line += ",\"read_back\":" + JsonBytesOrNull(write.read_back);
  line += std::string(",\"verified\":") + (write.verified ? "true" : "false");
  line += ",\"error\":" + (write.succeeded ? std::string("null") : JsonString(write.error));
  line += ",\"file\":" + (context.flex_file ? JsonString(*context.flex_file) : std::string("null"));
  line += "}";
  return line;
}

std::string JournalTime() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto character = static_cast<unsigned char>(text[i]);
    if (character == '"' || character == '\\') {
      json += '\\';
      json += static_cast<char>(character);
      ++i;
    } else if (character >= 0x20 && character < 0x7F) {
      json += static_cast<char>(character);
      ++i;
    } else if (const std::size_t length = character >= 0x80 ? Utf8SequenceLength(text, i) : 0;
               length > 0) {
      json.append(text.substr(i, length));
      i += length;
    } else {
      json += "\\u00" + util::HexByte(character);
      ++i;
    }
  }
  return json + "\"";
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  // Two digits for each byte with nothing between them: 00, 0A, FF give "000AFF", and no bytes
  // give an empty string.
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) text += util::HexByte(byte);
  return text;
}

}  // namespace radio
