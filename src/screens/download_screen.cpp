#include "screens/download_screen.h"

#include <string>

#include "flash/flash_download.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screens/flash_monitor_screen.h"
#include "ui/beep.h"
#include "ui/colours.h"
#include "ui/key_bar.h"
#include "ui/keys.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/question.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace screens {

namespace {

using namespace ui::colours;

constexpr int kBarRow = ui::kHintRow;
constexpr int kBarCells = flash::kStreamProgressSteps;
// Cell i of the bar is at column i + 3.
constexpr int kBarColumnOffset = 3;

// The bar: a double line with a tick every seventh cell and closing ends.
std::string BarText() {
  std::string bar(1, '\xCC');
  for (int group = 0; group < 9; ++group) bar += std::string(6, '\xCD') + '\xCE';
  bar += std::string(6, '\xCD') + '\xB9';
  return bar;
}

void OpenDownloadBox(std::string_view file_name) {
  ui::ShowKeyBar(ui::key_bars::Empty(), "");
  ui::SetBackground(kBlue);
  ui::SetWindow(1, 7, 80, ui::kKeyBarRow - 1);
  ui::ClearScreen();
  ui::DrawBox(2, 7, 79, 21, ui::kWorkBox, "Downloading Flash-file : " + std::string(file_name));
  ui::SetForeground(ui::kWorkTextColour);
}

void ShowFlashingInstructions() {
  ui::SetForeground(kBlack);
  ui::WriteLine("To Flash the radio, simply put the radio in Test-Mode and enter:");
  ui::SetForeground(kRed);
  ui::Write("4190352#");
  ui::SetForeground(kBlack);
  ui::WriteLine(" on the radio. The flashing will take 43 seconds,");
  ui::WriteLine("and you must NOT interrupt the flashing procedure in any way");
  ui::WriteLine("or the radio will not startup afterwards.");
  ui::WriteLine("Flashing a radio can be done anytime according to the above procedure");
  ui::WriteLine("as long as there is a valid software in VEXO's RAM.");
}

void WriteLines(std::span<const std::string> lines) {
  for (const std::string& line : lines) ui::WriteLine(line);
}

// The technician at the screen, in the download box.
class DownloadScreen final : public flash::DownloadObserver {
 public:
  explicit DownloadScreen(boxlink::BoxSession& session) : session_(session) {}

  void Text(std::string_view text) override { ui::Write(text); }
  void Line(std::string_view text) override { ui::WriteLine(text); }
  bool Ask(std::string_view question) override {
    return ui::AskQuestion(question, ui::DefaultAnswer::kYes, FlashMonitorIdle(session_));
  }
  void Failed(std::span<const std::string> lines) override {
    ui::BeepError();
    ui::SetForeground(kRed);
    ui::WriteLine();
    WriteLines(lines);
  }
  void LoadBegins(std::int32_t baud, std::int64_t minutes) override {
    ui::SetForeground(kBlack);
    ui::WriteLine("Loading S Records at " + std::to_string(baud) + " Baud");
    ui::SetForeground(kRed);
    ui::WriteLine("Please Wait, this may take up to " + std::to_string(minutes) + " minutes...");
  }
  void StreamBegins(std::int64_t) override {
    ui::ShowKeyBar(ui::key_bars::Stop(), "");
    bar_.Draw();
  }
  void StreamProgress(std::int64_t bytes_read, std::int64_t size) override {
    bar_.Update(bytes_read, size);
  }
  void StreamEnds() override { bar_.Clear(); }
  void Stopped(std::string_view line) override {
    ui::ShowKeyBar(ui::key_bars::Empty(), "");
    ui::BeepError();
    ui::SetForeground(kRed);
    ui::WriteLine(line);
    ui::SetForeground(kBlack);
  }
  void AwaitingChecksum() override {
    ui::ShowKeyBar(ui::key_bars::Empty(), "");
    ui::SetForeground(kRed);
    ui::WriteLine("File Downloaded, waiting for VEXO to respond...");
    ui::SetForeground(kBlack);
  }
  void ChecksumConfirmed() override {
    ui::SetForeground(kRed);
    ui::BeepSuccess();
    ui::WriteLine(" - Done !");
  }
  void ChecksumRefused(std::span<const std::string> lines) override {
    ui::BeepError();
    ui::BeepError();
    ui::SetForeground(kRed);
    WriteLines(lines);
    ui::SetForeground(kBlack);
  }
  void ReadyToFlash() override { ShowFlashingInstructions(); }
  void Acknowledge(flash::TypedAhead typed_ahead) override {
    if (typed_ahead == flash::TypedAhead::kDropped) {
      while (platform::KeyPressed()) platform::ReadKey();
    }
    ui::PressAnyKey(FlashMonitorIdle(session_));
  }

 private:
  boxlink::BoxSession& session_;
  ProgressBar bar_;
};

}  // namespace

void ProgressBar::Draw() {
  ui::WriteAtAbs(2, kBarRow, kLightGrey, kBlue, "0%");
  ui::WriteAtAbs(75, kBarRow, kLightGrey, kBlue, "100%");
  ui::WriteAtAbs(1 + kBarColumnOffset, kBarRow, kLightRed, kBlue, BarText());
  drawn_ = 0;
}

void ProgressBar::Update(std::int64_t bytes_read, std::int64_t size) {
  if (size <= 0) return;
  const int reached = static_cast<int>(bytes_read * kBarCells / size);
  if (reached <= drawn_) return;
  platform::VideoState& video = platform::Video();
  for (int cell = drawn_ + 1; cell <= reached && cell <= kBarCells; ++cell) {
    const int column = cell + kBarColumnOffset;
    const std::uint8_t attribute = video.AttrAt(column, kBarRow);
    video.Put(column, kBarRow, video.CharAt(column, kBarRow),
              static_cast<std::uint8_t>((attribute & 0xF0) | kLightGreen));
  }
  drawn_ = reached;
}

void ProgressBar::Clear() {
  platform::VideoState& video = platform::Video();
  for (int column = 1; column <= platform::kScreenColumns; ++column) {
    video.Put(column, kBarRow, ' ', video.AttrAt(column, kBarRow));
  }
}

void DownloadFlashFile(boxlink::BoxSession& session, std::string_view file_name) {
  OpenDownloadBox(file_name);
  DownloadScreen screen(session);
  flash::DownloadOptions options;
  options.transfer.line_delay_ms = util::Settings().LineDelay;
  options.transfer.stop_requested = ui::EscPressed;
  static_cast<void>(flash::DownloadFlashFile(
      session, util::Settings().DataDir + std::string(file_name), options, screen));
}

}  // namespace screens
