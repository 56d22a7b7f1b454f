#include "app/command_line.h"

#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

#include "app/title_banner.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/screen.h"
#include "util/upper_case.h"

namespace app {

namespace {

constexpr std::size_t kMaxValue = 99;
using namespace ui::colours;

std::string UpperCase(std::string text) {
  util::UpperCaseStr(text);
  return text;
}

std::string_view WithoutLeadingSlashes(std::string_view text) {
  std::size_t first = text.find_first_not_of('/');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// The DIR rule: the path gets its separator, and a path of one character
// (nothing but the separator) is no directory.
bool SetDataDir(std::string path, util::RunSettings& settings) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  if (path.size() <= 1) return false;
  settings.DataDir = std::move(path);
  return true;
}

// One token of the joined line; false when it is wrong.
bool ApplyOption(const Option& option, util::RunSettings& settings) {
  const std::string& keyword = option.keyword;
  std::int32_t number = 0;
  if (keyword == "SAVE" || keyword == "S") {
    if (!ParseNumber(option.value, number)) return false;
    settings.SaverDelay = static_cast<std::uint16_t>(number);
  } else if (keyword == "PORT" || keyword == "P") {
    if (!ParseNumber(option.value, number)) return false;
    settings.ComPort = static_cast<std::uint8_t>(number);
    settings.ComPortDevice.clear();
  } else if (keyword == "DELAY") {
    if (!ParseNumber(option.value, number)) return false;
    settings.LineDelay = static_cast<std::uint16_t>(number);
  } else if (keyword == "NOCLOCK" || keyword == "N") {
    settings.ClockOn = false;
  } else if (keyword == "FLASH" || keyword == "F") {
    settings.FlexMode = false;
  } else if (keyword == "MEMINFO" || keyword == "M") {
    settings.MemInfo = true;
  } else if (keyword == "DIR" || keyword == "D") {
    return SetDataDir(option.value, settings);
  } else if (keyword.find('\\') != std::string::npos) {
    return SetDataDir(keyword, settings);
  } else {
    return false;
  }
  return true;
}

// The keyword of an argument taken whole ("D", "DIR", "P", "PORT"), the value
// as typed after its "=", and the token for a message. False for any other
// argument.
struct WholeArgument {
  std::string keyword;
  std::string value;
  std::string token;
};

bool SplitWholeArgument(std::string_view argument, WholeArgument& whole) {
  std::string_view text = WithoutLeadingSlashes(argument);
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  std::string keyword = UpperCase(std::string(text.substr(0, equals)));
  std::string_view value = text.substr(equals + 1);
  bool directory = keyword == "D" || keyword == "DIR";
  bool device = (keyword == "P" || keyword == "PORT") && !value.empty() && value.front() == '/';
  if (!directory && !device) return false;
  whole.keyword = std::move(keyword);
  whole.value = std::string(value);
  whole.token = UpperCase(std::string(text));
  return true;
}

bool ApplyWholeArgument(const WholeArgument& whole, util::RunSettings& settings) {
  if (whole.keyword == "D" || whole.keyword == "DIR") return SetDataDir(whole.value, settings);
  settings.ComPortDevice = whole.value;
  return true;
}

// A bare directory as typed; "/" alone (or "//") only separates options.
bool IsBareDirectory(const std::string& argument, const IsDirectory& is_directory) {
  return !WithoutLeadingSlashes(argument).empty() && is_directory(argument);
}

struct UsageSegment {
  int colour;
  std::string_view text;
};
using UsageLine = std::vector<UsageSegment>;

// Lines 1 to 12 of the usage text; the program's name goes into line 4.
std::vector<UsageLine> UsageLines(std::string_view program_name) {
  return {
      {{kLightGrey, "Korvanta VEXO Controller."}},
      {{kLightGrey, kVersionLine}},
      {},
      {{kLightGrey, "Usage: "}, {kWhite, program_name}, {kWhite, " [/option]"}},
      {{kWhite, "option "},
       {kLightGrey, "D=path "},
       {kWhite, "D"},
       {kLightGrey, "irectory for the Flex- & Flash files"}},
      {{kLightGrey, "               (Default is the programs directory)"}},
      {{kLightGrey, "       P=n    "},
       {kWhite, "P"},
       {kLightGrey, "ort (comport) to which the VEXO-Box is connected"}},
      {{kLightGrey, "       F      "},
       {kWhite, "F"},
       {kLightGrey, "lash-Mode as start-up Mode (Default is Flex-Mode)"}},
      {{kLightGrey, "       S=nn   "},
       {kWhite, "S"},
       {kLightGrey, "creen saver delay time in seconds (Default is 10, 0=Disabled)"}},
      {{kLightGrey, "       N      "}, {kWhite, "N"}, {kLightGrey, "o clock displayed"}},
      {{kLightGrey, "Where 'nn' is an integer, 'n' is 1-4 for Com1-Com4"}},
      {{kLightGrey, "and 'path' is a valid directory path."}},
  };
}

void AppendPlain(const UsageLine& line, std::string& plain) {
  for (const UsageSegment& segment : line) plain.append(segment.text);
  plain.push_back('\n');
}

void WriteUsageLine(const UsageLine& line, std::string& plain) {
  for (const UsageSegment& segment : line) {
    ui::SetForeground(segment.colour);
    ui::Write(segment.text);
  }
  ui::WriteLine();
  AppendPlain(line, plain);
}

constexpr std::string_view kLongHelp[] = {
    "This program is used to control the VEXO-Box.",
    "The program has two modes of operations:",
    "1) Flex-mode.",
    "   In this mode you are able to Flex a radio with data stored in a Flex-file",
    "   or manually by edit elements directly in the radios EEPROM. When manually",
    "   editing EEPROM elements, you may store the elements back to the radio as",
    "   well as to a Flex-file on disk.",
    "2) Flash-mode.",
    "   In this mode you are able to download a radio software-file, called Flash-",
    "   file, to the VEXO-Box' RAM. Once this is done, the radio may be Flashed",
    "   with the new software anytime, regardless of the current mode of the",
    "   program. (Even without the program running, but you will then not be able to",
    "   see the Flash status.)",
    "   The keys by which you access all the functions in the program are allways",
    "   displayed at the bottom of the screen. In some cases there is a second set",
    "   of keys, an Alt-key sequence, which woun't be displayed until you press the",
    "   Alt-key.",
};
// The lines of the long help written in white.
constexpr std::size_t kLongHelpHeadings[] = {2, 7};

void WriteLongHelp(std::string& plain) {
  constexpr std::size_t count = std::size(kLongHelp);
  for (std::size_t i = 0; i < count; ++i) {
    bool heading = i == kLongHelpHeadings[0] || i == kLongHelpHeadings[1];
    ui::SetForeground(heading ? kWhite : kLightGrey);
    ui::Write(kLongHelp[i]);
    plain.append(kLongHelp[i]);
    plain.push_back('\n');
    if (i + 1 < count) ui::WriteLine();
  }
}

}  // namespace

bool NextOption(std::string& joined_line, Option& option) {
  std::size_t first = joined_line.find_first_not_of('/');
  if (first == std::string::npos) {
    joined_line.clear();
    return false;
  }
  joined_line.erase(0, first);
  std::size_t slash = joined_line.find('/');
  std::string token = joined_line.substr(0, slash);
  joined_line.erase(0, slash == std::string::npos ? std::string::npos : slash + 1);
  util::UpperCaseStr(token);
  option.token = token;
  std::size_t equals = token.find('=');
  // An "=" in the first position belongs to the keyword.
  if (equals == std::string::npos || equals == 0) {
    option.keyword = std::move(token);
    option.value.clear();
  } else {
    option.keyword = token.substr(0, equals);
    option.value = token.substr(equals + 1, kMaxValue);
  }
  return true;
}

bool ParseNumber(std::string_view value, std::int32_t& number) {
  std::size_t i = value.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  bool negative = false;
  int base = 10;
  if (value[i] == '$') {
    base = 16;
    ++i;
  } else if (value[i] == '+' || value[i] == '-') {
    negative = value[i] == '-';
    ++i;
  }
  if (i == value.size()) return false;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
  std::int64_t magnitude = 0;
  for (; i < value.size(); ++i) {
    const auto character = static_cast<unsigned char>(value[i]);
    int digit = -1;
    if (std::isdigit(character)) {
      digit = character - '0';
    } else if (base == 16 && std::isxdigit(character)) {
      digit = std::toupper(character) - 'A' + 10;
    }
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > kLimit + (negative ? 1 : 0)) return false;
  }
  number = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

bool ExistingDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

CommandLineOutcome ApplyCommandLine(const std::vector<std::string>& arguments,
                                    util::RunSettings& settings, const IsDirectory& is_directory) {
  CommandLineOutcome outcome;
  const bool single = arguments.size() == 1;
  auto wrong = [&](std::string token) {
    outcome.wrong_tokens.push_back(std::move(token));
    outcome.show_usage = single;
    return single;
  };
  for (const std::string& argument : arguments) {
    WholeArgument whole;
    if (SplitWholeArgument(argument, whole)) {
      if (!ApplyWholeArgument(whole, settings) && wrong(whole.token)) return outcome;
      continue;
    }
    if (IsBareDirectory(argument, is_directory)) {
      SetDataDir(argument, settings);
      continue;
    }
    std::string joined = "/" + argument;
    Option option;
    while (NextOption(joined, option)) {
      if (!ApplyOption(option, settings) && wrong(option.token)) return outcome;
    }
  }
  return outcome;
}

bool ParseCommandLine(const std::vector<std::string>& arguments, std::string_view program_name) {
  CommandLineOutcome outcome = ApplyCommandLine(arguments, util::Settings());
  if (outcome.show_usage) {
    ShowUsage(program_name);
    return false;
  }
  for (const std::string& token : outcome.wrong_tokens) {
    std::string line = "Incorrect parameter:" + token;
    ui::WriteLine(line);
    platform::WriteStandardOutput(line + "\n");
  }
  return true;
}

void ShowUsage(std::string_view program_name) {
  std::string plain;
  for (const UsageLine& line : UsageLines(program_name)) WriteUsageLine(line, plain);
  ui::WriteLine();
  ui::WriteLine();
  ui::SetForeground(kLightGrey);
  ui::Write("Press H for more help, ENTER to quit...");

  const std::uint8_t key = util::UpCaseChar(ui::ReadWholeKey().character);
  if (key == 'H') {
    ui::GotoXY(1, ui::CursorRow() - 1);
    plain.push_back('\n');
    WriteLongHelp(plain);
  } else {
    ui::GotoXY(1, ui::CursorRow());
    ui::ClearToLineEnd();
  }
  platform::WriteStandardOutput(plain);
}

std::string UsageText(std::string_view program_name) {
  std::string plain;
  for (const UsageLine& line : UsageLines(program_name)) AppendPlain(line, plain);
  plain.push_back('\n');
  for (std::string_view line : kLongHelp) {
    plain.append(line);
    plain.push_back('\n');
  }
  plain.append("\nThe keys of every screen: man vexoctrl. Scripts use vexo (vexo --help).\n");
  return plain;
}

std::string VersionText(std::string_view program_name) {
  return std::string(program_name) + " " + std::string(kVersionLabel) + "\n";
}

PlainRequest PlainRequestOf(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return PlainRequest::kNone;
  if (arguments[0] == "--help") return PlainRequest::kHelp;
  if (arguments[0] == "--version") return PlainRequest::kVersion;
  return PlainRequest::kNone;
}

std::string ProgramName(std::string_view program_path) {
  std::filesystem::path path{std::string(program_path)};
  return path.stem().string();
}

}  // namespace app
