// The command line, with arguments from the input. Numbers parse as a model of
// their rules says (blanks, then "$" and hex digits, or a sign and decimal
// digits, nothing after, within the 32-bit signed range). The settings the
// arguments give, written back as a command line, give the same settings and
// no wrong token. Each argument acts on its own: several arguments do what
// each does in turn. A single wrong argument shows the usage with its one
// token, and every wrong token is in upper case.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "util/command_options.h"
#include "util/settings.h"
#include "util/upper_case.h"

namespace {

std::optional<std::int32_t> ModelNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::string_view rest = text.substr(at);
  if (rest.empty()) return std::nullopt;
  int base = 10;
  bool negative = false;
  std::string_view digits = rest;
  if (rest[0] == '$') {
    base = 16;
    digits = rest.substr(1);
  } else if (rest[0] == '+' || rest[0] == '-') {
    negative = rest[0] == '-';
    digits = rest.substr(1);
  }
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    if (value > std::int64_t{1} << 32) value = std::int64_t{1} << 32;  // too big either way
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// A stand-in for the file system: deterministic, and some arguments name
// directories.
bool FakeDirectory(const std::string& path) {
  return path.size() > 1 && path.back() == '/' && path.find('d') != std::string::npos;
}

std::string Describe(const util::RunSettings& s) {
  return "DataDir " + fuzz::Hex(s.DataDir) + " device " + fuzz::Hex(s.ComPortDevice) + " port " +
         std::to_string(s.ComPort) + " flex " + std::to_string(s.FlexMode) + " saver " +
         std::to_string(s.SaverDelay) + " clock " + std::to_string(s.ClockOn) + " meminfo " +
         std::to_string(s.MemInfo) + " delay " + std::to_string(s.LineDelay) + " baud " +
         std::to_string(s.BaudRate);
}

bool Same(const util::RunSettings& a, const util::RunSettings& b) {
  return a.DataDir == b.DataDir && a.ComPortDevice == b.ComPortDevice && a.ComPort == b.ComPort &&
         a.FlexMode == b.FlexMode && a.SaverDelay == b.SaverDelay && a.ClockOn == b.ClockOn &&
         a.MemInfo == b.MemInfo && a.LineDelay == b.LineDelay && a.BaudRate == b.BaudRate;
}

// The settings as a command line of the options' own forms.
std::vector<std::string> Written(const util::RunSettings& settings) {
  std::vector<std::string> arguments{"P=" + std::to_string(settings.ComPort)};
  if (!settings.ComPortDevice.empty()) arguments.push_back("P=" + settings.ComPortDevice);
  arguments.push_back("/S=" + std::to_string(settings.SaverDelay));
  arguments.push_back("DELAY=" + std::to_string(settings.LineDelay));
  if (!settings.ClockOn) arguments.push_back("N");
  if (!settings.FlexMode) arguments.push_back("/F");
  if (settings.MemInfo) arguments.push_back("M");
  if (!settings.DataDir.empty()) arguments.push_back("D=" + settings.DataDir);
  return arguments;
}

std::string Joined(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += fuzz::Hex(argument) + "| ";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  std::vector<std::string> arguments;
  while (!input.Empty() && arguments.size() < 8)
    arguments.push_back(input.TextUntil(0).substr(0, 120));

  for (const std::string& argument : arguments) {
    std::int32_t number = 0;
    const bool parsed = util::ParseNumber(argument, number);
    const std::optional<std::int32_t> model = ModelNumber(argument);
    fuzz::Check(parsed == model.has_value() && (!parsed || number == *model),
                "a number as its rules say", [&] { return fuzz::Hex(argument); });
  }

  util::RunSettings settings;
  const util::CommandLineOutcome outcome =
      util::ApplyCommandLine(arguments, settings, FakeDirectory);
  for (const std::string& token : outcome.wrong_tokens) {
    std::string upper = token;
    util::UpperCaseStr(upper);
    fuzz::Check(upper == token, "a wrong token is shown in upper case",
                [&] { return fuzz::Hex(token); });
  }
  if (arguments.size() == 1) {
    fuzz::Check(
        outcome.show_usage == !outcome.wrong_tokens.empty() && outcome.wrong_tokens.size() <= 1,
        "a single wrong argument shows the usage with its one token",
        [&] { return Joined(arguments); });
  } else {
    fuzz::Check(!outcome.show_usage, "the usage only for a single argument");
    // Each argument on its own, beside one that does nothing.
    util::RunSettings in_turn;
    std::vector<std::string> wrong_in_turn;
    for (const std::string& argument : arguments) {
      const util::CommandLineOutcome one =
          util::ApplyCommandLine({argument, ""}, in_turn, FakeDirectory);
      wrong_in_turn.insert(wrong_in_turn.end(), one.wrong_tokens.begin(), one.wrong_tokens.end());
    }
    fuzz::Check(Same(in_turn, settings) && wrong_in_turn == outcome.wrong_tokens,
                "arguments act one by one", [&] {
                  return Joined(arguments) + "\n" + Describe(settings) + "\n" + Describe(in_turn);
                });
  }

  const std::vector<std::string> written = Written(settings);
  util::RunSettings again;
  const util::CommandLineOutcome rewritten = util::ApplyCommandLine(written, again, FakeDirectory);
  fuzz::Check(rewritten.wrong_tokens.empty(), "the settings written back hold no wrong token",
              [&] { return Joined(written) + "\n" + Joined(rewritten.wrong_tokens); });
  fuzz::Check(Same(again, settings), "the settings written back give the same settings", [&] {
    return Joined(arguments) + "\n" + Describe(settings) + "\n" + Describe(again);
  });
  return 0;
}
