// A test-only program: the real console and the UI toolkit on one screen, so
// the end-to-end tests can see boxes, key bars, the question box, the input
// line, the clock and the saver in a terminal, and check key decoding and
// every way out.
//
//   ui_demo [--saver=N] [--noclock]
//
// Keys (digits, so that the keys under test do nothing but show themselves):
//   1 next key bar         2 question box        3 input line
//   4 bytes 1Bh 9Bh 07h 00h into video memory
//   5 move the highlight   6 change every cell (intensity of its colours)
//   7 abort()   8 SIGSEGV   9 end with a message   0 end normally
// Every key read is shown as "Key: CC SS" (BIOS character and scan code in hex)
// on row 4 from column 60.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/video.h"
#include "support/forwarding_host.h"
#include "ui/input_line.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/palette.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "util/hex_text.h"
#include "util/settings.h"

namespace {

constexpr int kBlue = 1, kRed = 4, kLightGrey = 7, kYellow = 14, kWhite = 15;
constexpr std::uint8_t kFill = kWhite + 16 * kBlue;
constexpr int kListColumn = 60, kListTop = 6, kListRows = 5, kListWidth = 9;
constexpr std::uint8_t kListAttribute = kLightGrey + 16 * kBlue;
constexpr std::uint8_t kHighlightAttribute = kBlue + 16 * kLightGrey;

// The BIOS hands out a key's character and its scan code separately; this
// host passes everything on to the console and notes the key that will be
// read next, so the whole BIOS entry can be shown.
class KeySpy final : public test_support::ForwardingHost<> {
 public:
  using ForwardingHost::ForwardingHost;
  void PollInput() override {
    ForwardingHost::PollInput();
    Note();
  }
  void Wait(int timeout_ms) override {
    ForwardingHost::Wait(timeout_ms);
    Note();
  }
  void Sleep(int milliseconds) override {
    ForwardingHost::Sleep(milliseconds);
    Note();
  }

  platform::BiosKey next() const { return next_; }

 private:
  void Note() {
    if (auto first = platform::Keyboard().Ring().PeekFirst()) next_ = *first;
  }
  platform::BiosKey next_;
};

struct Demo {
  int bar = 0;
  int highlight = 0;
};

struct NamedBar {
  const char* name;
  ui::KeyBar (*bar)();
  std::string_view hint;
};

const NamedBar kBars[] = {
    {"Flex main", ui::key_bars::FlexMain, ui::kFlexMainHint},
    {"Flash main", ui::key_bars::FlashMain, ui::kFlashMainHint},
    {"Alt, with files", ui::key_bars::AltWithFiles, ui::kFlexMainHint},
    {"Alt, no files", ui::key_bars::AltNoFiles, ""},
    {"EEPROM edit", ui::key_bars::EepromEdit, ui::kEepromEditHint},
    {"EEPROM edit, Alt", ui::key_bars::EepromEditAlt, ui::kEepromEditHint},
    {"Stop", ui::key_bars::Stop, "Stop hint"},
    {"Exit", ui::key_bars::Exit, "Exit hint"},
    {"Help and exit", ui::key_bars::HelpAndExit, "Help and exit hint"},
    {"Terminal", ui::key_bars::Terminal, "Terminal hint"},
    {"Empty", ui::key_bars::Empty, "Empty hint"},
};
constexpr int kBarCount = static_cast<int>(std::size(kBars));

std::string Hex(std::uint8_t value) { return util::HexByte(value); }

// Banner lines are 58 characters: with the shades on both sides, one row.
std::string Centred(std::string_view text) {
  std::string line((58 - text.size()) / 2, ' ');
  line += text;
  line.resize(58, ' ');
  return line;
}

void ShowStatus(const Demo& demo) {
  std::string bar = std::string("Bar: ") + kBars[demo.bar].name;
  bar.resize(30, ' ');
  ui::WriteAtAbs(2, 4, kYellow, kBlue, bar);
}

void ShowKeyBar(const Demo& demo) {
  ui::ShowKeyBar(kBars[demo.bar].bar(), kBars[demo.bar].hint);
  ShowStatus(demo);
}

void ShowResult(std::string_view text) {
  std::string line(text.substr(0, 78));
  line.resize(78, ' ');
  ui::WriteAtAbs(2, 22, kWhite, kBlue, line);
}

void DrawList(const Demo& demo) {
  for (int i = 0; i < kListRows; ++i) {
    std::string name = "FILE" + std::to_string(i + 1);
    name.resize(kListWidth, ' ');
    std::uint8_t attribute = i == demo.highlight ? kHighlightAttribute : kListAttribute;
    ui::WriteAtAbs(kListColumn, kListTop + i, attribute & 15, attribute >> 4, name);
  }
}

void DrawScreen(const Demo& demo) {
  ui::SetWindow(1, 1, 80, 25);
  ui::SetTextAttribute(kFill);
  ui::ClearScreen();
  ui::DrawBanner(Centred("VEXO-Box"), Centred("User interface demo"),
                 Centred("for the end-to-end tests"));
  // Text under the shadow of the first box keeps its characters.
  ui::WriteAtAbs(3, 13, kWhite, kBlue, "Shadow falls on this text.");
  ui::DrawBox(3, 6, 30, 12, kYellow, kWhite, kLightGrey, " Box ", ui::kDoubleFrame,
              ui::Shadow::kDrop);
  ui::WriteAt(2, 2, 0, kLightGrey, "Text in the box");
  // Fourteen columns inside: the title is cut to them and centred by its cut length.
  ui::DrawBox(36, 6, 51, 10, kYellow, kWhite, kRed, "A title far too long for it", 2,
              ui::Shadow::kNone);
  ui::SetWindow(1, 1, 80, 25);
  ui::SetTextAttribute(kFill);
  ui::WriteAtAbs(10, 21, kWhite, kBlue, "Bytes:");
  DrawList(demo);
  ui::WriteAtAbs(60, 4, kYellow, kBlue, "Key: -- --");
  ShowKeyBar(demo);
}

void ShowKey(platform::BiosKey key) {
  ui::WriteAtAbs(60, 4, kYellow, kBlue, "Key: " + Hex(key.character) + " " + Hex(key.scan));
}

void AskTheQuestion() {
  bool yes = ui::AskQuestion(
      "There is allready code downloaded into VEXO's RAM.\r\nDo you want to overwrite this code ?",
      ui::DefaultAnswer::kYes, ui::NoIdle);
  ShowResult(yes ? "Answer: Y" : "Answer: N");
}

void EditALine() {
  ui::PushScreen();
  // The field starts in column 10 of a window ending in column 71: 62 columns
  // for 70 characters, so it scrolls sideways.
  ui::DrawBox(8, 15, 72, 19, kYellow, kWhite, kLightGrey, " Input ", ui::kDoubleFrame,
              ui::Shadow::kNone);
  ui::SetForeground(kWhite);
  ui::GotoXY(2, 1);
  std::string text;
  int code = ui::InputLine(70, 0, text, ui::Interactive::kYes, ui::UpperCase::kNo,
                           ui::CommaToPoint::kNo, ui::NoIdle);
  ui::PopScreen();
  ShowResult("Input " + std::to_string(code) + ": " + text);
}

void WriteControlBytes() {
  // Straight into video memory, as a file or the box might put them there.
  const std::uint8_t bytes[] = {0x1B, 0x9B, 0x07, 0x00};
  platform::VideoState& video = platform::Video();
  for (int i = 0; i < 4; ++i) video.Put(17 + i, 21, bytes[i], kFill);
}

// Every cell changes (the intensity of both its colours) while the screen
// keeps its make-up of runs and colours: a full redraw of a real screen.
void RepaintEveryCell() {
  platform::VideoState& video = platform::Video();
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int column = 1; column <= platform::kScreenColumns; ++column) {
      video.Put(column, row, video.CharAt(column, row), video.AttrAt(column, row) ^ 0x88);
    }
  }
}

[[noreturn]] void EndWithMessage() {
  platform::WriteStandardOutput("ui_demo ended with a message.\n");
  platform::Halt(0);
}

bool ParseArguments(int argc, char** argv) {
  util::RunSettings& settings = util::Settings();
  settings.SaverDelay = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.substr(0, 8) == "--saver=") {
      settings.SaverDelay = static_cast<std::uint16_t>(std::atoi(argv[i] + 8));
    } else if (argument == "--noclock") {
      settings.ClockOn = false;
    } else {
      std::fprintf(stderr, "ui_demo: unknown argument %s\n", argv[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ParseArguments(argc, argv)) return 2;
  auto console = platform::ConsoleHost::Open(STDIN_FILENO, STDOUT_FILENO);
  if (!console) {
    std::fprintf(stderr, "ui_demo: %s\n", console.error().Text().c_str());
    return 1;
  }
  KeySpy spy(*console.get());
  platform::SetHost(&spy);
  ui::LoadStandardPalette();
  ui::DisableBlink();

  Demo demo;
  DrawScreen(demo);
  for (;;) {
    std::uint8_t character = ui::WaitKey(ui::ReturnOnShift::kNo, ui::NoIdle);
    platform::BiosKey key = spy.next();
    if (character == 0) key.scan = ui::ReadKey();
    key.character = character;
    ShowKey(key);
    switch (character) {
      case '1':
        demo.bar = (demo.bar + 1) % kBarCount;
        ShowKeyBar(demo);
        break;
      case '2': AskTheQuestion(); break;
      case '3': EditALine(); break;
      case '4': WriteControlBytes(); break;
      case '5':
        demo.highlight = (demo.highlight + 1) % kListRows;
        DrawList(demo);
        break;
      case '6': RepaintEveryCell(); break;
      case '7': std::abort();
      case '8': std::raise(SIGSEGV); break;
      case '9': EndWithMessage();
      case '0':
        platform::SetHost(nullptr);
        console->Close();
        return 0;
      default: break;
    }
  }
}
