#include "ui/help_viewer.h"

#include <utility>

#include "platform/dos_files.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/look.h"
#include "ui/screen.h"
#include "util/upper_case.h"

namespace ui {

namespace {

using namespace colours;

// Lines are read into a string of this size; the rest of a longer line is
// dropped.
constexpr std::size_t kLineMax = 255;
constexpr int kMaxTopicLines = 20;
// The count is read from this many characters after the colon.
constexpr std::size_t kCountWidth = 2;
constexpr int kBoxTop = 4;
// The box's rows beyond its text lines: the frame, the empty line and the
// prompt.
constexpr int kBoxExtraRows = 7;
constexpr int kNoTopicBoxBottom = 8;

constexpr std::string_view kNoHelpFileTopic = "NO HELPFILE";

HelpSource& Source() {
  static HelpSource source;
  return source;
}

std::string HeaderStart(int topic) { return "#" + std::to_string(topic); }

void DrawHelpBox(int bottom) { DrawBox(1, kBoxTop, 80, bottom, kHelpBox, "Help"); }

// One text line of the topic: the braces switch the highlight, which stays
// in force across lines until a "}" ends it.
void WriteTopicLine(std::string_view line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != '{' && line[i] != '}') continue;
    Write(line.substr(start, i - start));
    if (i < line.size()) SetForeground(line[i] == '{' ? kWhite : kBlack);
    start = i + 1;
  }
  WriteLine();
}

bool ReadHelpLine(platform::TextReader& file, std::string& line) {
  if (!file.ReadLine(line)) return false;
  if (line.size() > kLineMax) line.resize(kLineMax);
  return true;
}

// Searches the file for the topic's header and shows its lines; the number
// of lines shown.
int ShowTopic(platform::TextReader& file, int topic) {
  std::string line;
  while (ReadHelpLine(file, line)) {
    if (!IsHelpHeader(line, topic)) continue;
    const std::optional<int> count = HelpLineCount(line, topic, Source().parse_number);
    if (!count) return 0;
    // A header on the file's last line has nothing to show: its box is not
    // drawn, or the smaller one that says so would leave part of it behind.
    if (!ReadHelpLine(file, line)) return 0;
    DrawHelpBox(*count + kBoxExtraRows);
    int shown = 0;
    do {
      WriteTopicLine(line);
      ++shown;
    } while (shown < *count && ReadHelpLine(file, line));
    return shown;
  }
  return 0;
}

}  // namespace

void SetHelpSource(HelpSource source) { Source() = std::move(source); }

bool IsHelpHeader(std::string_view line, int topic) {
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && line.substr(0, colon) == HeaderStart(topic);
}

std::optional<int> HelpLineCount(
    std::string_view line, int topic,
    const std::function<bool(std::string_view, std::int32_t&)>& parse_number) {
  if (!IsHelpHeader(line, topic) || !parse_number) return std::nullopt;
  const std::string_view count_text = line.substr(line.find(':') + 1, kCountWidth);
  std::int32_t count = 0;
  if (!parse_number(count_text, count) || count < 1 || count > kMaxTopicLines) return std::nullopt;
  return static_cast<int>(count);
}

void ShowHelp(std::string_view topic_text) {
  const ScreenLevel level;
  SetBackground(kBlue);
  SetForeground(kBlack);

  std::string topic(topic_text);
  util::UpperCaseStr(topic);
  platform::TextReader file;
  const std::string path = Source().file_path ? Source().file_path() : std::string();
  const bool have_file = !path.empty() && file.Open(path).Ok();
  if (!have_file) topic = kNoHelpFileTopic;

  std::optional<int> number;
  if (have_file && Source().topic_number) number = Source().topic_number(topic);
  const int shown = number ? ShowTopic(file, *number) : 0;
  if (shown == 0) {
    DrawHelpBox(kNoTopicBoxBottom);
    WriteLine(have_file ? "No help available for this item..." : "No help file found...");
  }
  WriteLine();
  SetForeground(kWhite);
  Write(" Press any key to continue...");
  WaitWholeKey(ReturnOnShift::kNo, StandardIdle);
  static_cast<void>(file.Close());
}

}  // namespace ui
