#pragma once
// vexo production: one Flex-file into radio after radio at a production
// line. For each radio in turn: "Connect the next radio and press Enter (q
// ends)", then the radio switched on, the file flexed with an undo file of
// its own, every record read back and compared, the radio switched off
// again, and one line appended to the log and one to standard output. A
// radio that fails does not stop the line. Ctrl+C ends it after the radio in
// progress, never in the middle of a write.
//
// The log is JSON lines, one a radio: time, radio (its number in this run),
// call_processor, modem_dsp, speech_coder, box_version, file (absolute),
// records, written, verified, result ("ok" or "failed"), reason, undo, and
// run, station, user and port as the journal's lines have them.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/invocation.h"
#include "link/box_session.h"
#include "platform/append_file.h"
#include "platform/dos_files.h"

namespace cli {

// The log when none is given: production.jsonl in the state directory,
// beside the journal; empty when there is none.
std::string DefaultProductionLog();

// The undo file of radio number `radio`: beside the log, named after the
// station (its host name, with every character but letters, digits, "." and
// "_" as "_"), the run's start (run_stamp) and the radio, and from the
// second attempt on a counter: undo-bench4-20250131T123456Z-2-3.flx.
std::string RadioUndoPath(std::string_view log_path, std::string_view station,
                          std::string_view run_stamp, int radio, int attempt);
// The first of those names that no file has, created empty (0600) in
// `path`: two stations or runs never write into one undo file.
platform::FileStatus CreateRadioUndoFile(std::string_view log_path, std::string_view station,
                                         std::string_view run_stamp, int radio, std::string& path);

// count 0: until q or the end of standard input.
ExitStatus RunProduction(boxlink::BoxSession& session, std::string_view path, std::string log_path,
                         std::uint16_t count);

// What the radios of one run share, whichever box they are on: the
// Flex-file, the log (one for every box, a whole line at a time) and what
// names their undo files.
struct ProductionLine {
  std::string path;      // the Flex-file
  std::string log_path;  // absolute
  std::string station;
  std::string run_stamp;
  std::mutex log_mutex;
  platform::LineAppender log;
};
// The log at log_path (the default one when empty) opened for the line;
// false, said on standard error, when it cannot be.
bool OpenProductionLine(std::string_view path, std::string log_path, ProductionLine& line);

// What became of one box's radios.
struct ProductionCount {
  int radios = 0;
  int failed = 0;
  bool log_failed = false;
  ExitStatus Status() const;
};
// Radio after radio on the session's box, each once next_radio() says so,
// until `count` of them (0: no limit) or an interrupt; each said and
// logged. port_part goes into the undo files' names (empty: the one box).
ProductionCount ProduceRadios(boxlink::BoxSession& session, ProductionLine& line,
                              std::uint16_t count, std::string_view port_part,
                              const std::function<bool()>& next_radio);

}  // namespace cli
