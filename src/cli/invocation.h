#pragma once
// The vexo command line: the port and data directory (what /P= and /D= take
// on vexoctrl's command line), the subcommand, its FILE and its options.
//
//   vexo [--port P] [--dir D] info [--json]
//   vexo [--port P]... [--dir D] flex FILE [--undo UNDOFILE]
//   vexo [--port P] [--dir D] download FILE
//   vexo [--port P]... [--dir D] production FILE [--log LOGFILE] [--count N]
//   vexo ports
//   vexo --help | --version
//
// An option's value follows it as the next argument or after "=" (--port=2);
// -p, -d, -u and -n stand for --port, --dir, --undo and --count, their value
// next or attached (-p2). Options may stand before or after the subcommand,
// and "--" ends them. A port number outside 1 to 4 is a usage error.
//
// flex and production drive one box on each --port given (a port given
// twice is a usage error); info and download drive one, that of the last
// --port.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/settings.h"

namespace cli {

// The exit status of the command.
enum class ExitStatus : int {
  kOk = 0,      // every operation asked for succeeded
  kFailed = 1,  // an operation failed: a record not written or not verified,
                // a format error, a checksum mismatch, a radio that failed
  kUsage = 2,   // an unknown option, a missing or extra argument, no FILE
  kNoBox = 3,   // the port cannot be opened or the box does not answer
};
// An interrupted run ends with 128 + the signal instead: 130, 143.

enum class Command : std::uint8_t { kNone, kInfo, kFlex, kDownload, kProduction, kPorts };

// One --port as the settings take it: a COM number, or a device path.
struct PortChoice {
  std::uint8_t number = 1;
  std::string device;  // empty: the device of COM`number`
  // The device it opens (platform::ComPortDevice for a number).
  std::string Device() const;
  friend bool operator==(const PortChoice&, const PortChoice&) = default;
};

struct Invocation {
  Command command = Command::kNone;
  bool help = false;
  bool version = false;
  std::string file;         // FILE as typed
  bool json = false;        // info --json
  std::string undo_path;    // flex --undo; empty: no undo file
  std::string log_path;     // production --log; empty: the default log
  std::uint16_t count = 0;  // production --count; 0: until q or the end of input
  // Each --port in the order given; for info and download only the last
  // (the settings' port) counts.
  std::vector<PortChoice> ports;
  // Several boxes at once: flex or production with more than one --port.
  bool SeveralBoxes() const;
};

// Reads the arguments (without the program's name) into invocation, and
// --port and --dir into settings as vexoctrl's /P= and /D= would. False with
// the reason in error when they are no valid command line.
bool ParseInvocation(const std::vector<std::string>& arguments, util::RunSettings& settings,
                     Invocation& invocation, std::string& error);

// The synopsis, for a usage error (with the reason before it).
std::string UsageText();
// The synopsis and what each subcommand and option does, for --help.
std::string HelpText();
// "vexo" and the version, for --version.
std::string VersionText();

}  // namespace cli
