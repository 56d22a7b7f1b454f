#include "cli/invocation.h"

#include <cstdint>
#include <optional>

#include "platform/serial.h"
#include "platform/serial_devices.h"
#include "util/command_options.h"
#include "util/version.h"

namespace cli {

namespace {

struct CommandName {
  std::string_view name;
  Command command;
};
constexpr CommandName kCommands[] = {
    {"info", Command::kInfo},         {"flex", Command::kFlex},
    {"download", Command::kDownload}, {"production", Command::kProduction},
    {"ports", Command::kPorts},
};

// Options that take a value, and the subcommand each belongs to (kNone:
// every subcommand).
struct ValuedOption {
  std::string_view name;
  Command belongs_to;
};
constexpr ValuedOption kValuedOptions[] = {
    {"--port", Command::kNone},      {"--dir", Command::kNone},         {"--undo", Command::kFlex},
    {"--log", Command::kProduction}, {"--count", Command::kProduction},
};

// The short options and the long ones they stand for.
struct ShortOption {
  char letter;
  std::string_view name;
};
constexpr ShortOption kShortOptions[] = {
    {'p', "--port"},
    {'d', "--dir"},
    {'u', "--undo"},
    {'n', "--count"},
};

std::string_view LongNameOf(char letter) {
  for (const ShortOption& option : kShortOptions) {
    if (option.letter == letter) return option.name;
  }
  return {};
}

std::optional<Command> CommandNamed(std::string_view name) {
  for (const CommandName& entry : kCommands) {
    if (entry.name == name) return entry.command;
  }
  return std::nullopt;
}

std::string_view NameOf(Command command) {
  for (const CommandName& entry : kCommands) {
    if (entry.command == command) return entry.name;
  }
  return "";
}

const ValuedOption* ValuedOptionNamed(std::string_view name) {
  for (const ValuedOption& option : kValuedOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// The value as vexoctrl's option `keyword`= would take it.
bool ApplyAsVexoctrlOption(std::string_view keyword, std::string_view value,
                           util::RunSettings& settings) {
  const std::string argument = "/" + std::string(keyword) + "=" + std::string(value);
  const util::CommandLineOutcome outcome = util::ApplyCommandLine({argument}, settings);
  return outcome.wrong_tokens.empty();
}

bool ParseCount(std::string_view text, std::uint16_t& count) {
  // Five characters keep the sum at 99999 or less, far from overflowing 32 bits. \"70000\" passes
  // this test and fails the range test below; \"00012\" gives 12.
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t value = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(digit - '0');
  }
  // Zero is refused because a count of 0 in Invocation means no limit.
  if (value == 0 || value > 0xFFFF) return false;
  count = static_cast<std::uint16_t>(value);
  return true;
}

bool ApplyValuedOption(std::string_view name, std::string_view value, util::RunSettings& settings,
                       Invocation& invocation, std::string& error) {
  if (name == "--port") {
    // vexoctrl keeps a number outside 1 to 4 and refuses it at the opening;
    // here it is a wrong command line, not a box that is not there.
    if (ApplyAsVexoctrlOption("P", value, settings) &&
        (!settings.ComPortDevice.empty() || (settings.ComPort >= 1 && settings.ComPort <= 4))) {
      invocation.ports.push_back({settings.ComPort, settings.ComPortDevice});
      return true;
    }
    error =
        "--port takes 1 to 4 (COM1 to COM4) or a device path, not \"" + std::string(value) + "\"";
    return false;
  }
  if (name == "--dir") {
    if (ApplyAsVexoctrlOption("D", value, settings)) return true;
    error = "--dir takes a directory, not \"" + std::string(value) + "\"";
    return false;
  }
  if (value.empty()) {
    error = std::string(name) + " takes a file";
    if (name == "--count") error = "--count takes a number of radios";
    return false;
  }
  if (name == "--undo") {
    invocation.undo_path = std::string(value);
  } else if (name == "--log") {
    invocation.log_path = std::string(value);
  } else if (!ParseCount(value, invocation.count)) {
    error = "--count takes a number of radios from 1 to 65535, not \"" + std::string(value) + "\"";
    return false;
  }
  return true;
}

constexpr std::string_view kSynopsis =
    "Usage: vexo [--port P] [--dir D] info [--json]\n"
    "       vexo [--port P]... [--dir D] flex FILE [--undo UNDOFILE]\n"
    "       vexo [--port P] [--dir D] download FILE\n"
    "       vexo [--port P]... [--dir D] production FILE [--log LOGFILE] [--count N]\n"
    "       vexo ports\n"
    "       vexo --help | --version\n";

// The lines that name the system's ports and interrupts come from the
// platform: {listed}, {other_port}, {interrupts}, {variables}.
constexpr std::string_view kDescription =
    "\n"
    "Drives the VEXO-Box without a screen, for scripts and production lines.\n"
    "\n"
    "  info        the radio's versions, its fault code with its text, the SIM lock\n"
    "              and the box's version; --json gives one JSON object\n"
    "  flex        writes every record of the Flex-file FILE into the radio, each\n"
    "              verified by read-back; --undo keeps the old contents in UNDOFILE\n"
    "  download    loads the Flash-file FILE into the box's RAM (code already there\n"
    "              is overwritten) and compares the box's checksum\n"
    "  production  radio after radio: Enter flexes FILE with an undo file, verifies\n"
    "              it and logs the radio (q ends); --count ends after N radios\n"
    "  ports       lists {listed}\n"
    "\n"
    "  -p, --port P        1 to 4 for COM1 to COM4 (or {variables}), or {other_port}; "
    "flex and production take it more than once and\n"
    "                      drive one box on each port at once, their lines\n"
    "                      prefixed with the port\n"
    "  -d, --dir D         the data directory, where FILE is looked for first\n"
    "  -u, --undo UNDOFILE (flex) keeps the old contents in UNDOFILE\n"
    "  --log LOGFILE       (production) the log, one JSON line a radio\n"
    "  -n, --count N       (production) ends after N radios (of each port)\n"
    "  --json              (info) one JSON object, with \"schema\": 1\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "\n"
    "Exit status: 0 all done, 1 an operation failed, 2 a usage error,\n"
    "3 the box cannot be reached, 130 or 143 interrupted ({interrupts}).\n";

// Several boxes are driven by flex and production, each box once.
bool SeveralPortsFit(const Invocation& invocation, std::string& error) {
  if (!invocation.SeveralBoxes()) return true;
  const std::vector<PortChoice>& ports = invocation.ports;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    for (std::size_t k = 0; k < i; ++k) {
      if (ports[k].Device() == ports[i].Device()) {
        error = "--port " + ports[i].Device() + " is given twice: one box a port";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::string PortChoice::Device() const {
  return device.empty() ? platform::ComPortDevice(number) : device;
}

bool Invocation::SeveralBoxes() const {
  return (command == Command::kFlex || command == Command::kProduction) && ports.size() > 1;
}

bool ParseInvocation(const std::vector<std::string>& arguments, util::RunSettings& settings,
                     Invocation& invocation, std::string& error) {
  invocation = Invocation{};
  std::vector<std::string> operands;
  std::vector<std::string_view> given_options;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (options_ended || argument.size() < 2 || argument.front() != '-') {
      operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      invocation.help = true;
      continue;
    }
    if (argument == "--version") {
      invocation.version = true;
      continue;
    }
    if (argument == "--json") {
      invocation.json = true;
      given_options.emplace_back("--json");
      continue;
    }
    // -p 2 or -p2 as --port 2; the long ones as --port 2 or --port=2.
    const bool short_form = argument[1] != '-';
    const std::size_t equals = short_form ? std::string::npos : argument.find('=');
    const std::string_view name =
        short_form ? LongNameOf(argument[1]) : std::string_view(argument).substr(0, equals);
    const ValuedOption* option = ValuedOptionNamed(name);
    if (option == nullptr) {
      error = "unknown option " + (short_form ? argument.substr(0, 2) : std::string(name));
      return false;
    }
    std::string_view value;
    if (short_form && argument.size() > 2) {
      value = std::string_view(argument).substr(2);
    } else if (equals != std::string::npos) {
      value = std::string_view(argument).substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      error = std::string(name) + " needs a value";
      return false;
    }
    if (!ApplyValuedOption(name, value, settings, invocation, error)) return false;
    given_options.push_back(option->name);
  }
  if (invocation.help || invocation.version) return true;

  if (operands.empty()) {
    error = "no subcommand";
    return false;
  }
  const std::optional<Command> command = CommandNamed(operands.front());
  if (!command) {
    error = "unknown subcommand " + operands.front();
    return false;
  }
  invocation.command = *command;
  const std::size_t files =
      invocation.command == Command::kInfo || invocation.command == Command::kPorts ? 0 : 1;
  if (operands.size() < 1 + files) {
    error = std::string(NameOf(invocation.command)) + " needs a FILE";
    return false;
  }
  if (operands.size() > 1 + files) {
    error = "unexpected argument " + operands[1 + files];
    return false;
  }
  if (files == 1) invocation.file = operands[1];
  for (std::string_view name : given_options) {
    const Command belongs_to =
        name == "--json" ? Command::kInfo : ValuedOptionNamed(name)->belongs_to;
    if (belongs_to != Command::kNone && belongs_to != invocation.command) {
      error = std::string(name) + " belongs to " + std::string(NameOf(belongs_to)) + ", not to " +
              std::string(NameOf(invocation.command));
      return false;
    }
  }
  return SeveralPortsFit(invocation, error);
}

std::string UsageText() { return std::string(kSynopsis); }

std::string HelpText() {
  const platform::PortHelpWords words = platform::SystemPortHelpWords();
  std::string text(kDescription);
  const auto put = [&text](std::string_view place, std::string_view words_there) {
    text.replace(text.find(place), place.size(), words_there);
  };
  put("{listed}", words.listed);
  put("{other_port}", words.other_port);
  put("{interrupts}", words.interrupts);
  put("{variables}", words.variables);
  return std::string(kSynopsis) + text;
}

std::string VersionText() { return "vexo " + std::string(util::kVersionLabel) + "\n"; }

}  // namespace cli
