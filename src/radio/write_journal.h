#pragma once
// The journal of writes into radios: one JSON line for every element write
// request either program sends. The line is made inside WriteElement and
// WriteMap1Element (radio_access.cpp), the one way into the radio's EEPROM,
// so flexing, the lock, the editor, clearing the fault code and Test-Mode
// are all journalled, in vexoctrl and in vexo alike. Each line is appended
// and handed to the system before the write call returns, so before the
// next write begins.
//
// A line holds the time (UTC), the run (an id of this process's run), the
// station (host name) and user, the program, the device of the port the
// write went through, the radio's identity as far as the program has read
// it through that port since the radio was found
// (versions, and the identification element the lock reads; null when
// nothing was read), the element's area, ID and record, the bytes it held
// before (as its caller read them right before the write, such as the undo
// read of flexing or the editor's read; null when nothing was read), the
// bytes written, what the read-back found (null when none was made), whether
// the write was verified, the reason of a failed write, and the absolute
// path of the Flex-file being flexed (null outside a run). The format is
// stable: keys are only ever added.
//
// What the journal notes of a radio (the read before a write, the identity,
// the Flex-file) it keeps for each port's device apart, so that one program
// driving several boxes, a thread each, journals each radio as its own.
// Every call may come from any thread; lines never mix.
//
// The journal stops a write only when its path is refused (the journal is
// the program's own file: never written through a symbolic link, a regular
// file only, created 0600). When its file cannot be opened or written, the
// program says so once through platform::WriteStandardError (at once
// without a screen, after the screen with one) and goes on.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/box_session.h"
#include "radio/eeprom_element.h"

namespace radio {

inline constexpr std::string_view kJournalOff = "off";

// The environment as the journal asks it: the value, or nullptr when unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;
// Where the programs keep what they record of their runs:
// $XDG_STATE_HOME/vexoctrl/ when that is an absolute path, else
// $HOME/.local/state/vexoctrl/ (on Windows %LOCALAPPDATA%\vexoctrl\ first);
// empty when there is no home either.
std::string StateDirectory(const EnvironmentLookup& lookup);
// Where the journal goes: $VEXO_JOURNAL when set and not empty ("off": no
// journal, an empty path); else journal.jsonl in the state directory.
std::string JournalPath(const EnvironmentLookup& lookup);
// Of the process's environment.
std::string StateDirectory();
std::string JournalPath();

// Journals this program's writes from now on into the file at path (none
// when empty). The file is opened at the first write. The run id is drawn
// on the first start and kept for the process's life.
void StartWriteJournal(std::string_view program, std::string path);
// The run id the lines carry (32 hex digits).
const std::string& JournalRunId();
// Closes the file; later writes are not journalled.
void StopWriteJournal();

// The Flex-file being flexed, named in the lines of the writes made
// through the session's port while this lives. The session must outlive it.
class JournalFlexFile {
 public:
  JournalFlexFile(const boxlink::BoxSession& session, std::string_view path);
  ~JournalFlexFile();
  JournalFlexFile(const JournalFlexFile&) = delete;
  JournalFlexFile& operator=(const JournalFlexFile&) = delete;

 private:
  const boxlink::BoxSession& session_;
  std::optional<std::string> outer_;
};

// One element write as radio_access made it.
struct ElementWrite {
  std::uint8_t id = 0;
  ElementArea area = ElementArea::kRadioMap1;
  std::uint8_t record = 1;
  std::span<const std::uint8_t> written;
  const EepromElement* read_back = nullptr;  // none made
  bool verified = false;
  bool succeeded = false;
  std::string_view error;  // ErrorText of a failed write
};

// An element record as a caller read it through the session's port: the old
// contents of a write of the same record through that port that follows
// with no other element read or written between.
void NoteElementRead(const boxlink::BoxSession& session, std::uint8_t id, ElementArea area,
                     std::uint8_t record, const EepromElement& element);
// The radio was found off (EnsureRadioOn): a read noted before, and the
// identity read before, may be of a radio that has since been disconnected.
void ForgetElementRead(const boxlink::BoxSession& session);
// The same for every port (a fresh start).
void ForgetElementRead();

// The element the lock reads to tell an operator's radio (record 1, Map 1).
inline constexpr std::uint8_t kIdentificationElement = 108;
// What the program knows of the connected radio, for the lines of its
// writes: its versions (as GetVersionInfo gives them) and the
// identification element (noted by NoteElementRead).
struct RadioIdentity {
  std::optional<std::string> call_processor, modem_dsp, speech_coder, box_version;
  std::optional<std::vector<std::uint8_t>> identification;
  bool Known() const { return call_processor.has_value() || identification.has_value(); }
};
void NoteRadioVersions(const boxlink::BoxSession& session, std::string_view call_processor,
                       std::string_view modem_dsp, std::string_view speech_coder,
                       std::string_view box_version);
// Ahead of every write: the journal's file opened, once. False, with the
// reason in `refusal`, when its path is refused (a symbolic link, a FIFO, a
// directory: anything but a regular file): the write is then not made, as
// its line would go nowhere or into a file the journal does not own. A
// journal that merely cannot be written (no permission, a full disk) is said
// once, and the writes go on.
bool JournalReadyForWrite(std::string& refusal);
// Writes the journal line of the write through the session's port (when a
// journal is started) and forgets the read noted there.
void JournalElementWrite(const boxlink::BoxSession& session, const ElementWrite& write);

// Where a line comes from.
struct JournalContext {
  std::string_view time;  // "2025-01-31T12:34:56.789Z"
  std::string_view program;
  std::string_view port;
  std::optional<std::string_view> flex_file;
  const EepromElement* old_contents = nullptr;
  std::string_view run;
  std::string_view station;
  std::string_view user;
  const RadioIdentity* radio = nullptr;  // none: null
};
// One line, without its line end.
std::string JournalLine(const ElementWrite& write, const JournalContext& context);
// The time of a line: now, UTC, to the millisecond.
std::string JournalTime();

// A JSON string of the text, quotes included: valid UTF-8 is kept, every
// other byte above 7Fh and every control character is escaped as \u00XX.
std::string JsonString(std::string_view text);
// Bytes as upper-case hex digits without separators ("0AFF"), as the
// journal gives them.
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace radio
