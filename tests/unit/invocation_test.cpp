// The vexo command line: where options may stand, both forms of a value,
// --port and --dir taken as vexoctrl takes /P= and /D=, and every way the
// arguments can be wrong, with its reason.
#include "cli/invocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serial.h"
#include "platform/serial_devices.h"
#include "util/settings.h"

namespace cli {
namespace {

// Holds its own settings, not the program-wide ones, so each parse starts from the defaults and no
// case can affect the next.
struct Parsed {
  bool ok = false;
  std::string error;
  Invocation invocation;
  util::RunSettings settings;
};

Parsed Parse(std::vector<std::string> arguments) {
  Parsed parsed;
  parsed.ok = ParseInvocation(arguments, parsed.settings, parsed.invocation, parsed.error);
  return parsed;
}

// The brackets keep arguments apart in a failure message: a space inside one, as in
// [--dir][/srv/Flex Files][info], is not taken for a break between two.
std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]";
  return text;
}

TEST(Invocation, SubcommandsTheirFilesAndOptionsWhereverTheyStand) {
  struct Case {
    std::vector<std::string> arguments;
    Command command;
    std::string file, undo, log;
    bool json;
    std::uint16_t count;
  };
  const std::vector<Case> cases = {
      {{"info"}, Command::kInfo, "", "", "", false, 0},
      {{"info", "--json"}, Command::kInfo, "", "", "", true, 0},
      {{"flex", "CUSTOMER"}, Command::kFlex, "CUSTOMER", "", "", false, 0},
      {{"flex", "A.FLX", "--undo", "u.flx"}, Command::kFlex, "A.FLX", "u.flx", "", false, 0},
      {{"--undo=u.flx", "flex", "A.FLX"}, Command::kFlex, "A.FLX", "u.flx", "", false, 0},
      {{"download", "RADIO210"}, Command::kDownload, "RADIO210", "", "", false, 0},
      {{"production", "A", "--log", "l", "--count", "3"},
       Command::kProduction,
       "A",
       "",
       "l",
       false,
       3},
      {{"production", "--count=65535", "A"}, Command::kProduction, "A", "", "", false, 65535},
      // "--" ends the options: a FILE may begin with "-".
      {{"flex", "--", "-odd.flx"}, Command::kFlex, "-odd.flx", "", "", false, 0},
      // The short options, their value next or attached.
      {{"flex", "A", "-u", "u.flx"}, Command::kFlex, "A", "u.flx", "", false, 0},
      {{"-uu.flx", "flex", "A"}, Command::kFlex, "A", "u.flx", "", false, 0},
      {{"production", "A", "-n", "2"}, Command::kProduction, "A", "", "", false, 2},
      {{"production", "-n12", "A"}, Command::kProduction, "A", "", "", false, 12},
      {{"ports"}, Command::kPorts, "", "", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    const Parsed parsed = Parse(c.arguments);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.invocation.command, c.command);
    EXPECT_EQ(parsed.invocation.file, c.file);
    EXPECT_EQ(parsed.invocation.undo_path, c.undo);
    EXPECT_EQ(parsed.invocation.log_path, c.log);
    EXPECT_EQ(parsed.invocation.json, c.json);
    EXPECT_EQ(parsed.invocation.count, c.count);
  }
}

TEST(Invocation, PortAndDirTakeWhatSlashPAndSlashDTake) {
  struct Case {
    std::vector<std::string> arguments;
    std::uint8_t port;
    std::string device, dir;
  };
  const std::vector<Case> cases = {
      {{"--port", "2", "info"}, 2, "", ""},
      {{"--port=$3", "info"}, 3, "", ""},
      {{"-p", "4", "info"}, 4, "", ""},
      {{"-p/dev/ttyACM0", "info"}, 1, "/dev/ttyACM0", ""},
      {{"--port", "/dev/ttyUSB0", "info"}, 1, "/dev/ttyUSB0", ""},
      // The later one counts, and a number forgets a device given before.
      {{"--port", "/dev/ttyUSB0", "info", "--port", "4"}, 4, "", ""},
      {{"--dir", "/srv/Flex Files", "info"}, 1, "", "/srv/Flex Files/"},
      {{"-d", "data", "info"}, 1, "", "data/"},
      {{"info", "--dir=data/"}, 1, "", "data/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    const Parsed parsed = Parse(c.arguments);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.settings.ComPort, c.port);
    EXPECT_EQ(parsed.settings.ComPortDevice, c.device);
    EXPECT_EQ(parsed.settings.DataDir, c.dir);
  }
}

TEST(Invocation, WrongArgumentsSayWhy) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{}, "no subcommand"},
      {{"erase"}, "unknown subcommand erase"},
      {{"info", "--fast"}, "unknown option --fast"},
      {{"-x", "info"}, "unknown option -x"},
      {{"flex"}, "flex needs a FILE"},
      {{"flex", "A", "B"}, "unexpected argument B"},
      {{"info", "A"}, "unexpected argument A"},
      {{"info", "--port"}, "--port needs a value"},
#ifndef _WIN32
      // A name that only Windows gives its ports.
      {{"--port", "COM1", "info"},
       "--port takes 1 to 4 (COM1 to COM4) or a device path, not \"COM1\""},
#endif
      // vexoctrl would keep these and refuse them at the opening: a usage
      // error here, not a box that cannot be reached.
      {{"--port", "5", "info"}, "--port takes 1 to 4 (COM1 to COM4) or a device path, not \"5\""},
      {{"-p", "0", "info"}, "--port takes 1 to 4 (COM1 to COM4) or a device path, not \"0\""},
      {{"--port=$10", "info"}, "--port takes 1 to 4 (COM1 to COM4) or a device path, not \"$10\""},
      {{"info", "-p"}, "--port needs a value"},
      {{"-q", "info"}, "unknown option -q"},
      {{"-xyz", "info"}, "unknown option -x"},
      {{"ports", "A"}, "unexpected argument A"},
      {{"info", "-u", "u"}, "--undo belongs to flex, not to info"},
      {{"--port=", "info"}, "--port takes 1 to 4 (COM1 to COM4) or a device path, not \"\""},
      {{"--dir=", "info"}, "--dir takes a directory, not \"\""},
      {{"flex", "A", "--undo="}, "--undo takes a file"},
      {{"production", "A", "--count", "-1"},
       "--count takes a number of radios from 1 to 65535, not \"-1\""},
      {{"production", "A", "--count", "65536"},
       "--count takes a number of radios from 1 to 65535, not \"65536\""},
      {{"flex", "A", "--json"}, "--json belongs to info, not to flex"},
      {{"info", "--undo", "u"}, "--undo belongs to flex, not to info"},
      {{"download", "A", "--log", "l"}, "--log belongs to production, not to download"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    const Parsed parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(Invocation, FlexAndProductionDriveABoxOnEachPortGiven) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<PortChoice> ports;
    bool several;
  };
  const std::vector<Case> cases = {
      {{"flex", "A"}, {}, false},
      {{"--port", "2", "flex", "A"}, {{2, ""}}, false},
      {{"-p1", "--port", "/dev/ttyUSB0", "flex", "A", "-p", "3"},
       {{1, ""}, {1, "/dev/ttyUSB0"}, {3, ""}},
       true},
      {{"production", "A", "--port=/dev/a", "--port=/dev/b", "-n", "2"},
       {{1, "/dev/a"}, {1, "/dev/b"}},
       true},
      // info and download drive one box: the last port counts, as before.
      {{"--port", "1", "info", "--port", "2"}, {{1, ""}, {2, ""}}, false},
      {{"--port", "1", "download", "A", "--port", "2"}, {{1, ""}, {2, ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    const Parsed parsed = Parse(c.arguments);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.invocation.ports, c.ports);
    EXPECT_EQ(parsed.invocation.SeveralBoxes(), c.several);
  }
}

TEST(Invocation, APortGivenTwiceForSeveralBoxesIsRefused) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  // COM1 and COM2 by the system's device names (/dev/ttyS0, /dev/ttyS1 or COM1, COM2).
  const std::string com1 = platform::ComPortDevice(1);
  const std::string com2 = platform::ComPortDevice(2);
  const std::vector<Case> cases = {
      {{"-p", "2", "-p", "2", "flex", "A"}, "--port " + com2 + " is given twice: one box a port"},
      // The same device by its number and by its path.
      {{"-p", com1, "production", "A", "-p", "1"},
       "--port " + com1 + " is given twice: one box a port"},
      {{"-p", "/dev/a", "-p", "/dev/b", "-p", "/dev/a", "flex", "A"},
       "--port /dev/a is given twice: one box a port"},
      {{"-p", "/dev/a", "-p", "flex", "A"},
       "--port takes 1 to 4 (COM1 to COM4) or a device path, not \"flex\""},
      {{"-p", "/dev/a", "flex", "A", "-p"}, "--port needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    const Parsed parsed = Parse(c.arguments);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(Invocation, HelpAndVersionNeedNothingElse) {
  // The first element names its type because the list takes its element type from it; the bare
  // braces after it could not supply one. "flex --help" passes although flex alone would be
  // refused for its missing FILE.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"flex", "--help"}, {"--version"}}) {
    SCOPED_TRACE(Joined(arguments));
    const Parsed parsed = Parse(arguments);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.invocation.help || parsed.invocation.version);
  }
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the help text begins with the usage text.
  EXPECT_EQ(HelpText().rfind(UsageText(), 0), 0u) << "help begins with the synopsis";
}

// The words of this system's ports and interrupts go in whole, and every line
// of the help still fits a terminal of 80 columns.
TEST(Invocation, HelpTakesTheSystemsWordsWithinEightyColumns) {
  const std::string help = HelpText();
  EXPECT_EQ(help.find('{'), std::string::npos) << help;
  const platform::PortHelpWords words = platform::SystemPortHelpWords();
  for (const std::string_view said :
       {words.listed, words.other_port, words.interrupts, words.variables}) {
    EXPECT_NE(help.find(said), std::string::npos) << said;
  }
  std::size_t line_start = 0;
  while (line_start < help.size()) {
    const std::size_t line_end = help.find('\n', line_start);
    const std::string line = help.substr(line_start, line_end - line_start);
    EXPECT_LE(line.size(), 80u) << line;
    line_start = line_end == std::string::npos ? help.size() : line_end + 1;
  }
}

}  // namespace
}  // namespace cli
