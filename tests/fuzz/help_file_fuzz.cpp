// The help-file reader. The input chooses a topic number (or none, or no
// file at all) and is the help file. While the help waits for its key the box
// shows what a model of the file says: the first header "#<topic>:" and its
// count (two characters by the number rule, 1 to 20), then that many lines,
// braces turning the highlight on and off across lines; or the message that
// there is no help. One key ends it, and the screen is exactly as before.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "support/fake_host.h"
#include "support/forwarding_host.h"
#include "ui/colours.h"
#include "ui/help_viewer.h"
#include "ui/screen.h"
#include "util/command_options.h"

namespace {

using platform::VideoState;

constexpr int kFirstRow = 5;      // the box's first text row
constexpr int kFirstColumn = 2;   // and column
constexpr int kTextWidth = 78;    // columns inside the frame
constexpr int kLastTextRow = 23;  // the lowest the frame leaves for text
constexpr std::size_t kLineMax = 255;

// Takes a picture of the screen at the first wait, then types the key.
class PictureHost final : public test_support::ForwardingHost<platform::FakeHost> {
 public:
  explicit PictureHost(platform::FakeHost& inner) : ForwardingHost(inner) {}
  void Wait(int timeout_ms) override {
    if (!picture_) {
      picture_ = platform::Video().memory;
      inner_.TypeKey({' ', 0x39});
    }
    inner_.Wait(timeout_ms);
  }
  const std::optional<std::array<std::uint8_t, platform::kVideoBytes>>& Picture() const {
    return picture_;
  }

 private:
  std::optional<std::array<std::uint8_t, platform::kVideoBytes>> picture_;
};

// The file's lines as the text reader gives them, each cut to 255.
std::vector<std::string> Lines(std::string_view file) {
  file = file.substr(0, file.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < file.size()) {
    const std::size_t end = file.find_first_of("\r\n", at);
    const std::string_view line = file.substr(at, end == std::string_view::npos ? end : end - at);
    lines.emplace_back(line.substr(0, kLineMax));
    if (end == std::string_view::npos) break;
    at = end + 1;
    if (file[end] == '\r' && at < file.size() && file[at] == '\n') ++at;
  }
  return lines;
}

struct ModelHelp {
  bool found = false;  // a topic with lines to show
  std::vector<std::string> lines;
};

ModelHelp Model(const std::vector<std::string>& lines, int topic) {
  ModelHelp help;
  const std::string start = "#" + std::to_string(topic) + ":";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find(':') + 1 != start.size() || !line.starts_with(start)) continue;
    std::int32_t count = 0;
    if (!util::ParseNumber(std::string_view(line).substr(start.size(), 2), count) || count < 1 ||
        count > 20) {
      return help;
    }
    for (std::size_t k = i + 1; k < lines.size() && k <= i + static_cast<std::size_t>(count); ++k) {
      help.lines.push_back(lines[k]);
    }
    help.found = !help.lines.empty();
    return help;
  }
  return help;
}

// The characters and foreground colours a text row shows from its first column.
std::string RowText(const std::array<std::uint8_t, platform::kVideoBytes>& memory, int row,
                    std::size_t length, std::vector<int>* colours = nullptr) {
  VideoState video;
  video.memory = memory;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    const int column = kFirstColumn + static_cast<int>(i);
    text += static_cast<char>(video.CharAt(column, row));
    if (colours) colours->push_back(video.AttrAt(column, row) & 0x0F);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::uint8_t choice = input.Byte();
  const bool have_file = choice != 0xFF;
  const std::optional<int> topic = choice >= 0xF0 ? std::nullopt : std::optional<int>(choice % 40);
  const auto rest = input.Rest();
  const std::string file(rest.begin(), rest.end());
  const std::string path = fuzz::ScratchPath("VEXOCTRL.HLP");
  fuzz::WriteWholeFile(path, file);

  platform::FakeHost clock;
  PictureHost host(clock);
  platform::SetHost(&host);
  platform::Keyboard().Clear();
  ui::ResetScreen();
  ui::ClearScreen();
  ui::Write("The screen under the help box");
  ui::SetHelpSource({
      .file_path = [&] { return have_file ? path : std::string(); },
      .topic_number = [&](std::string_view) { return topic; },
      .parse_number = util::ParseNumber,
  });
  const auto before = platform::Video().memory;
  ui::ShowHelp("fuzz");
  fuzz::Check(platform::Video().memory == before, "the screen is as before");
  fuzz::Check(!platform::Keyboard().HasKey(), "one key ends the help");
  fuzz::Check(host.Picture().has_value(), "the help waits for its key");
  const auto& picture = *host.Picture();

  const ModelHelp help = topic ? Model(Lines(file), *topic) : ModelHelp{};
  const std::string_view message =
      have_file ? "No help available for this item..." : "No help file found...";
  if (!have_file || !help.found) {
    fuzz::Check(RowText(picture, kFirstRow, message.size()) == message, "the message of no help",
                [&] { return RowText(picture, kFirstRow, kTextWidth); });
  } else {
    // Lines with controls (which move the cursor) or too long for one row
    // are not looked at, nor topics of more than 17 lines: their box is cut
    // at row 24 and their first lines scroll out of it. The rest show as the
    // model says.
    bool plain = kFirstRow + static_cast<int>(help.lines.size()) + 1 <= kLastTextRow;
    for (const std::string& line : help.lines) {
      std::size_t shown = 0;
      for (const char c : line) {
        if (c == '\a' || c == '\b') plain = false;
        if (c != '{' && c != '}') ++shown;
      }
      if (shown >= kTextWidth) plain = false;
    }
    bool highlight = false;
    for (std::size_t i = 0; plain && i < help.lines.size(); ++i) {
      std::string text;
      std::vector<int> colours;
      for (const char c : help.lines[i]) {
        if (c == '{' || c == '}') {
          highlight = c == '{';
          continue;
        }
        text += c;
        colours.push_back(highlight ? ui::colours::kWhite : ui::colours::kBlack);
      }
      std::vector<int> shown_colours;
      const int row = kFirstRow + static_cast<int>(i);
      const std::string shown = RowText(picture, row, text.size(), &shown_colours);
      fuzz::Check(shown == text, "a topic line as the file holds it",
                  [&] { return fuzz::Hex(shown) + "\n" + fuzz::Hex(text); });
      fuzz::Check(shown_colours == colours, "braces switch the highlight",
                  [&] { return help.lines[i]; });
    }
  }
  platform::SetHost(nullptr);
  return 0;
}
