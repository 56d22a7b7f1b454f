#pragma once
// Context help: one topic of the help file in a box over the current screen.
//
// The help file is plain text edited outside the program. A topic is a
// header line "#<number>:<count>" and the count (1 to 20) of text lines after
// it; in them "{" turns the highlight on and "}" off, carried from line to
// line. Which topic a place in the program shows, and where the file lies,
// are the application's to say: it installs them here.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct HelpSource {
  // The help file's path.
  std::function<std::string()> file_path;
  // The topic number for the caller's text, upper-cased; nullopt: none.
  std::function<std::optional<int>(std::string_view topic_text)> topic_number;
  // The number rule of the option values, for the line count of a header.
  std::function<bool(std::string_view text, std::int32_t& number)> parse_number;
};

// Until one is installed, and after an empty one, no file is found.
void SetHelpSource(HelpSource source);

// The fixed topic texts of the dialogs (the browser's is "ShowFiles").
inline constexpr std::string_view kHelpShowFiles = "ShowFiles";
inline constexpr std::string_view kHelpEditEeprom = "Edit EEPROM";
inline constexpr std::string_view kHelpEnterInfoLine = "EEPROM To File:Enter InfoLine";
inline constexpr std::string_view kHelpEnterFileName = "EEPROM To File:Enter FileName";

// The line count of a header line of topic `topic` ("#<topic>:" and the two
// characters after it by the number rule); nullopt when the line is not that
// topic's header or the count is not 1 to 20.
std::optional<int> HelpLineCount(
    std::string_view line, int topic,
    const std::function<bool(std::string_view, std::int32_t&)>& parse_number);
// True when the line is the header of `topic`, whatever its count says.
bool IsHelpHeader(std::string_view line, int topic);

// Shows the topic for the caller's text and waits for one whole key. Screen,
// text window, attribute and cursor are as before. The file is opened anew on
// every call and closed before the return.
void ShowHelp(std::string_view topic_text);

}  // namespace ui
