#include "app/command_line.h"

#include <filesystem>

#include "app/title_banner.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/screen.h"
#include "util/upper_case.h"

namespace app {

namespace {

using namespace ui::colours;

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
    // The headings are found by index, so adding or removing a line above them means changing
    // kLongHelpHeadings, and a third heading needs another comparison here.
    bool heading = i == kLongHelpHeadings[0] || i == kLongHelpHeadings[1];
    ui::SetForeground(heading ? kWhite : kLightGrey);
    ui::Write(kLongHelp[i]);
    plain.append(kLongHelp[i]);
    plain.push_back('\n');
    // On the screen the cursor stays on the last line, while the plain copy ends every line.
    if (i + 1 < count) ui::WriteLine();
  }
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& arguments, std::string_view program_name) {
  util::CommandLineOutcome outcome = util::ApplyCommandLine(arguments, util::Settings());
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
  // Drops the directories and the last extension: "/opt/tool.exe" gives "tool", "a.b.exe" gives
  // "a.b".
  return path.stem().string();
}

}  // namespace app
