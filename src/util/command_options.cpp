#include "util/command_options.h"

#include <cctype>
#include <filesystem>
#include <limits>
#include <system_error>

#include "platform/serial.h"
#include "util/upper_case.h"

namespace util {

namespace {

constexpr std::size_t kMaxValue = 99;

std::string UpperCase(std::string text) {
  UpperCaseStr(text);
  return text;
}

std::string_view WithoutLeadingSlashes(std::string_view text) {
  std::size_t first = text.find_first_not_of('/');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// The DIR rule: the path gets its separator, and a path of one character
// (nothing but the separator) is no directory.
bool SetDataDir(std::string path, RunSettings& settings) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  if (path.size() <= 1) return false;
  settings.DataDir = std::move(path);
  return true;
}

// One token of the joined line; false when it is wrong.
bool ApplyOption(const Option& option, RunSettings& settings) {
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
  bool device = (keyword == "P" || keyword == "PORT") && platform::NamesSerialDevice(value);
  if (!directory && !device) return false;
  whole.keyword = std::move(keyword);
  whole.value = std::string(value);
  whole.token = UpperCase(std::string(text));
  return true;
}

bool ApplyWholeArgument(const WholeArgument& whole, RunSettings& settings) {
  if (whole.keyword == "D" || whole.keyword == "DIR") return SetDataDir(whole.value, settings);
  settings.ComPortDevice = whole.value;
  return true;
}

// A bare directory as typed; "/" alone (or "//") only separates options.
bool IsBareDirectory(const std::string& argument, const IsDirectory& is_directory) {
  return !WithoutLeadingSlashes(argument).empty() && is_directory(argument);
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
  UpperCaseStr(token);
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
                                    RunSettings& settings, const IsDirectory& is_directory) {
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

}  // namespace util
