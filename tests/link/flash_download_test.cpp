// Downloading a Flash-file into the simulated box on virtual time: the whole
// monitor dialogue as the box's log holds it to the byte, the screens the
// technician sees, the record stream under flow control with its checksum
// and progress bar, every way the box or the file can fail, and both ends
// back at 9600 baud afterwards.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "flash/srecord.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "platform/video.h"
#include "screens/download_screen.h"
#include "screens/flash_monitor_screen.h"
#include "sim/timed_box.h"
#include "support/flash_file.h"
#include "support/scratch_directory.h"
#include "ui/key_wait.h"
#include "ui/screen.h"
#include "util/hex_text.h"
#include "util/settings.h"
#include "watched_host.h"

namespace flash {
namespace {

using linktest::Beeps;
using linktest::Bytes;
using linktest::Concat;
using linktest::Hex;
using linktest::Screen;
using linktest::Showing;
using linktest::TextBytes;
using linktest::TopLine;
using linktest::WatchedHost;
using linktest::Wire;
using test_support::FlashFile;

// Switches the box to its monitor. It goes out once when the box acknowledges it and a second time
// when it stays silent.
const Bytes kMonitorOnRequest = Wire({0xEB, 0x13, 0x04});
const std::string kPress = "Press any key to continue...";
// Shown by the box as its name and "Size 4096 bytes, checksum 1234".
const sim::FlashCode kOldCode{"Radio software 1.99 in the box", 4096, 0x1234};

// The box's window: columns 3..78 of rows 8..20.
constexpr int kFirstRow = 8;
constexpr int kLastRow = 20;
constexpr int kLeft = 3;
constexpr int kRight = 78;
// Text attributes hold the background in the high four bits and the foreground in the low four:
// grey 7 behind black 0, or behind red 4 in the next one.
constexpr std::uint8_t kBlackOnGrey = 0x70;
constexpr std::uint8_t kRedOnGrey = 0x74;
// The progress bar on row 25.
constexpr int kBarRow = 25;
// The bar's 71 cells are columns 4 to 74, between "0%" on the left and "100%" in columns 75 to 78.
constexpr int kBarFirst = 4;
constexpr int kBarCells = 71;
// Light red on blue; the next one is light green on blue. Progress changes the foreground alone.
constexpr std::uint8_t kBarRed = 0x1C;
constexpr std::uint8_t kBarGreen = 0x1A;

constexpr platform::BiosKey kEsc{0x1B, 0x01};

// What the PC sends before the records, the box confirming the speed.
Bytes Opening(std::string_view speed_search) {
  // The order is fixed: into the monitor, "CS" to ask for code in RAM, "^FF" to clear it, the
  // speed search, "LS" to start the load. Only the search differs between cases, by the speeds
  // that had to be tried.
  return Concat({TextBytes("\r"), kMonitorOnRequest, TextBytes("CS\r^FF\r"),
                 TextBytes(speed_search), TextBytes("LS\r")});
}
// The search when the box confirms the first speed tried.
const Bytes kOpening = Opening("Baud 38400\r\r");
// Follows a stream that was sent to its end, whether or not the checksum was confirmed. It gives
// the speed command twice.
const Bytes kLongCleanUp = TextBytes("\r\r\rBaud 9600\rBaud 9600\r");
// Follows a load that was refused or stopped midway, with the speed command once.
const Bytes kShortCleanUp = TextBytes("\r\r\rBaud 9600\r");

// The lines of a file as the box must get them: CR LF after each.
Bytes Stream(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return TextBytes(text);
}

// The window's rows, trailing blanks dropped.
std::vector<std::string> WindowRows(const Screen& screen) {
  // Gives 13 rows, empty ones included, so index 0 is row 8 of the screen.
  std::vector<std::string> rows;
  for (int row = kFirstRow; row <= kLastRow; ++row) rows.push_back(screen.Text(row, kLeft, kRight));
  return rows;
}

// The window's rows up to the last that is not empty.
std::vector<std::string> WrittenRows(const Screen& screen) {
  std::vector<std::string> rows = WindowRows(screen);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// Gives the first row of the window with the text, as a screen row. The window starts at row 8, so
// 0 can stand for "not shown".
int RowShowing(const Screen& screen, std::string_view text) {
  for (int row = kFirstRow; row <= kLastRow; ++row) {
    if (screen.Text(row, kLeft, kRight).find(text) != std::string::npos) return row;
  }
  return 0;
}

// Cells of the bar that are light green (0..71), or -1 when the bar's cells
// are not a light green run followed by light red.
int GreenCells(const Screen& screen) {
  // Counts green cells from the left and then demands red for the rest. Ten green and 61 red give
  // 10; a green cell behind a red one gives -1.
  int green = 0;
  while (green < kBarCells && screen.Attr(kBarFirst + green, kBarRow) == kBarGreen) ++green;
  for (int cell = green; cell < kBarCells; ++cell) {
    if (screen.Attr(kBarFirst + cell, kBarRow) != kBarRed) return -1;
  }
  return green;
}

// The "100%" beside the bar stands there from the first record on, whatever the progress, so it
// marks the time of the load.
bool ShowsBar(const Screen& screen) { return screen.Text(kBarRow, 75, 78) == "100%"; }

class FlashDownloadTest : public linktest::BoxFixture {
 protected:
  explicit FlashDownloadTest(linktest::Line line = linktest::Line::kVirtualTime)
      : BoxFixture(line) {}

  void SetUp() override {
    BoxFixture::SetUp();
    util::Settings().ClockOn = false;
    util::Settings().DataDir = dir_.Dir();
    platform::SetHost(&watched_);
    screens::ResetFlashMonitor();
  }

  void TearDown() override {
    screens::ResetFlashMonitor();
    BoxFixture::TearDown();
  }

  void StartBoxWith(const std::function<void(sim::Scenario&)>& change = {}) {
    sim::Scenario scenario;
    scenario.radio_on = true;
    if (change) change(scenario);
    // A case before leaves its port and box; both go.
    ClosePort();
    // The log counts from the line's start.
    line_start_ms_ = NowMillis();
    StartBox(scenario);
  }

  // The download of file_name to its end: `answer` to the overwrite
  // question when it comes, and a key for the prompt at the end (none when
  // the dialogue ends without one). The screen that asked for the key.
  const Screen* Download(const std::string& file_name, char answer = 0, bool prompt = true) {
    // Nothing of a case before may answer this one's script.
    ui::ResetScreen();
    ui::ClearScreen();
    watched_.ForgetScreens();
    if (answer != 0) watched_.TypeWhen(Showing("Do you want to overwrite"), answer);
    if (prompt) {
      watched_.When(Showing(kPress), [this] {
        prompt_ms_ = NowMillis();
        TypeKey({'x', 0x2D});
      });
    }
    beeps_before_ = BeepsHeard().size();
    screens::DownloadFlashFile(Session(), file_name);
    EXPECT_TRUE(watched_.ScriptDone());
    EXPECT_FALSE(ui::KeyPressed());
    return prompt ? watched_.FirstShowing(kPress) : nullptr;
  }

  Beeps BeepsOfDownload() const {
    return Beeps(BeepsHeard().begin() + static_cast<long>(beeps_before_), BeepsHeard().end());
  }

  // Both ends as every way from the speed change on must leave them.
  void ExpectBothAt9600() {
    EXPECT_EQ(sim_->BoxBaud(), 9600);
    ASSERT_NE(BoxPort(), nullptr);
    EXPECT_EQ(BoxPort()->Baud(), 9600);
    EXPECT_TRUE(sim_->InMonitor());
  }

  // The PC's bytes once the line is quiet.
  Bytes PcBytesAtEnd() {
    // Bytes may still be waiting when the dialogue returns. At 9600 baud a byte takes about 1 ms,
    // so 500 ms are plenty for the 23 bytes of the longer clean-up.
    Pass(500);
    return PcBytes();
  }

  // When the PC's byte at index (counted over its bytes) was on the line, on
  // the case's clock.
  std::int64_t PcByteMillis(std::size_t index) {
    // Counts the PC's bytes only, from 0, so that an index into PcBytes can be used as it is. The
    // log's microseconds are cut to milliseconds and added to the start of the line.
    std::size_t seen = 0;
    for (const sim::LoggedByte& entry : sim_->Log().Entries()) {
      if (entry.direction != sim::Direction::kPcToBox) continue;
      if (seen++ == index) return line_start_ms_ + entry.micros / 1000;
    }
    // An index past the end is reported as a failure; the 0 merely lets the calculation go on.
    ADD_FAILURE() << "no PC byte " << index;
    return 0;
  }

  // Where needle starts in the PC's bytes after `from`, or npos.
  static std::size_t Find(const Bytes& bytes, const Bytes& needle, std::size_t from = 0) {
    const auto at = std::search(bytes.begin() + static_cast<long>(from), bytes.end(),
                                needle.begin(), needle.end());
    return at == bytes.end() ? std::string::npos : static_cast<std::size_t>(at - bytes.begin());
  }

  // Returns the name so that the call can stand as the argument of Download.
  std::string WriteFile(const std::string& name, const std::string& text) {
    dir_.Write(name, text);
    return name;
  }

  // A Flash-file of the sample data directory, copied into the case's.
  std::string CopyDataFile(const std::string& name) {
    std::ifstream in(std::string(VEXO_SOURCE_DIR) + "/data/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return WriteFile(name, std::string(std::istreambuf_iterator<char>(in), {}));
  }

  // At every wait until the prompt at the end: how far the box lags behind
  // what the program handed over, and what the port holds unsent.
  struct Lag {
    std::int64_t most_behind = 0;
    int most_unsent = 0;
  };
  void WatchLag(Lag& lag) {
    watched_.When(
        [this, &lag](const Screen& screen) {
          const platform::SerialPort* port = BoxPort();
          if (port != nullptr) {
            const auto at_box = static_cast<std::int64_t>(PcBytes().size());
            lag.most_behind = std::max(lag.most_behind, port->HandedOverCount() - at_box);
            lag.most_unsent = std::max(lag.most_unsent, port->UnsentCount());
          }
          return screen.Shows(kPress);
        },
        [] {});
  }

  test_support::ScratchDirectory dir_;
  // Stands in front of the fixture's own host and types its scripted keys through TypeKey.
  WatchedHost watched_{BaseHost(), [this](platform::BiosKey key) { TypeKey(key); }};
  std::int64_t line_start_ms_ = 0;
  std::int64_t prompt_ms_ = 0;
  std::size_t beeps_before_ = 0;
};

// A small image with its header and end.
FlashFile SmallImage(std::size_t bytes = 600, std::string line_end = "\r\n") {
  // Header, data and end record; line_end changes how the lines are ended, not what is in them.
  FlashFile file(std::move(line_end));
  file.Header("Radio software 3.00").Image(bytes).End();
  return file;
}

std::vector<std::string> LinesOf(const FlashFile& file) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : file.Text()) {
    if (c == '\r' || c == '\n') {
      // CR LF ends a line at the CR and finds nothing to add at the LF, so it does not produce an
      // empty line. Text after the last line end is not returned.
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return lines;
}

// --- The complete download -----------------------------------------------------

TEST_F(FlashDownloadTest, CompleteDownloadAt38400StoresTheImageAndExplainsHowToFlash) {
  StartBoxWith();
  const FlashFile file = SmallImage(2000);
  const Screen* shown = Download(WriteFile("RADIO300.HEX", file.Text()));
  ASSERT_NE(shown, nullptr);

  EXPECT_EQ(Hex(PcBytesAtEnd()), Hex(Concat({kOpening, TextBytes(file.Text()), kLongCleanUp})));
  EXPECT_EQ(sim_->FlashRam(),
            (sim::FlashCode{"Radio software 3.00", 2000,
                            static_cast<std::uint16_t>(file.DataSum() & 0xFFFF)}));
  ExpectBothAt9600();
  EXPECT_EQ(BeepsOfDownload(), (Beeps{{1000, 50}, {500, 50}}));

  EXPECT_EQ(shown->Text(7, 2, 79), TopLine(2, 79, "Downloading Flash-file : RADIO300.HEX"));
  const std::vector<std::string> rows = {
      "",
      ">",
      "Flash RAM cleared",
      ">Loading S Records at 38400 Baud",
      "Please Wait, this may take up to 1 minutes...",
      "File Downloaded, waiting for VEXO to respond...",
      "",
      "Checksum " + file.ChecksumText(),
      "2000 bytes loaded",
      "> - Done !",
      "To Flash the radio, simply put the radio in Test-Mode and enter:",
      "4190352# on the radio. The flashing will take 43 seconds,",
      "and you must NOT interrupt the flashing procedure in any way",
  };
  // The window scrolled: its first lines are gone by now.
  const std::vector<std::string> last_rows = {
      "or the radio will not startup afterwards.",
      "Flashing a radio can be done anytime according to the above procedure",
      "as long as there is a valid software in VEXO's RAM.",
      kPress,
  };
  std::vector<std::string> all = rows;
  all.insert(all.end(), last_rows.begin(), last_rows.end());
  EXPECT_EQ(WindowRows(*shown),
            std::vector<std::string>(all.end() - (kLastRow - kFirstRow + 1), all.end()));

  // "4190352#" in red, the rest of its line in black; the prompt in red.
  const int code_row = RowShowing(*shown, "4190352#");
  ASSERT_NE(code_row, 0);
  for (int column = kLeft; column < kLeft + 8; ++column) {
    EXPECT_EQ(shown->Attr(column, code_row), kRedOnGrey) << column;
  }
  const int line_end = kLeft + static_cast<int>(shown->Text(code_row, kLeft, kRight).size());
  for (int column = kLeft + 8; column < line_end; ++column) {
    EXPECT_EQ(shown->Attr(column, code_row), kBlackOnGrey) << column;
  }
  EXPECT_EQ(shown->Attr(kLeft, code_row - 1), kBlackOnGrey);
  EXPECT_EQ(shown->Attr(kLeft, RowShowing(*shown, kPress)), kRedOnGrey);
  // Lines 7..23 blue around the box; the key bar empty again.
  EXPECT_EQ(shown->Attr(1, 22) >> 4, 1);
  EXPECT_EQ(shown->Attr(80, 23) >> 4, 1);
  EXPECT_EQ(shown->Text(24), "");

  // The estimate black, the wait red; "Esc Stop" while the records go.
  const Screen* loading = watched_.FirstShowing("Please Wait");
  ASSERT_NE(loading, nullptr);
  const int estimate_row = RowShowing(*loading, "Loading S Records at");
  EXPECT_EQ(loading->Attr(kLeft + 2, estimate_row), kBlackOnGrey);
  EXPECT_EQ(loading->Attr(kLeft, estimate_row + 1), kRedOnGrey);
}

TEST_F(FlashDownloadTest, TheBarTurnsLightGreenFromTheLeftAndOnlyItsColoursChange) {
  util::Settings().LineDelay = 1;
  StartBoxWith();
  const FlashFile file = SmallImage(12000);
  ASSERT_NE(Download(WriteFile("BAR.HEX", file.Text())), nullptr);

  std::string bar = "\xCC";
  // The frame is 1 + 9 x 7 + 6 + 1 = 71 characters, one for each cell, with a joint after every
  // six lines except at the ends.
  for (int group = 0; group < 9; ++group) bar += std::string(6, '\xCD') + '\xCE';
  bar += std::string(6, '\xCD') + '\xB9';
  const std::string row = " 0%" + bar + "100%";

  std::vector<const Screen*> stream;
  for (const Screen& screen : watched_.screens()) {
    if (ShowsBar(screen)) stream.push_back(&screen);
  }
  // Comparing neighbouring screens needs several of them; with fewer the loop below would prove
  // little.
  ASSERT_GE(stream.size(), 3u);
  int last_green = 0;
  bool partly = false;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    SCOPED_TRACE("screen " + std::to_string(i));
    const Screen& screen = *stream[i];
    EXPECT_EQ(screen.Text(kBarRow), row);
    EXPECT_EQ(screen.Attr(2, kBarRow), 0x17);
    EXPECT_EQ(screen.Attr(78, kBarRow), 0x17);
    const int green = GreenCells(screen);
    // The bar may stand still but not go back. A broken bar gives -1 and fails here too, as
    // last_green starts at 0.
    EXPECT_GE(green, last_green);
    // Without this a bar that jumped from all red to all green would pass.
    partly = partly || (green > 0 && green < kBarCells);
    last_green = green;
    if (i == 0) continue;
    // From screen to screen only attribute bytes of row 25 change.
    for (std::size_t at = 0; at < platform::kVideoBytes; ++at) {
      if (screen.memory[at] == stream[i - 1]->memory[at]) continue;
      // Video memory alternates characters and attributes, so odd offsets are attributes. With 160
      // bytes to a row, offset 3847 is the attribute in column 4 of row 25: 3847 / 160 = 24, plus
      // 1.
      EXPECT_EQ(at % 2, 1u) << at;
      EXPECT_EQ(static_cast<int>(at) / platform::kBytesPerRow + 1, kBarRow) << at;
    }
  }
  EXPECT_TRUE(partly);
  // With a pause after every line a screen is seen at each line's end: the
  // last one before the final line end is a cell short at most.
  EXPECT_GE(last_green, kBarCells - 1);
  // "Esc Stop" while the records go; the bar's characters gone after them.
  EXPECT_NE(stream[0]->Text(24).find("Esc"), std::string::npos) << stream[0]->Dump();
  EXPECT_NE(stream[0]->Text(24).find("Stop"), std::string::npos);
  // Once the records are through, row 25 is empty.
  EXPECT_EQ(watched_.FirstShowing("File Downloaded")->Text(kBarRow), "");
}

TEST_F(FlashDownloadTest, LineEndsBlankLinesAndMalformedLinesAllGiveTheSameStream) {
  const FlashFile clean = SmallImage(300);
  const std::vector<std::string> lines = LinesOf(clean);
  const std::string& record = lines[2];
  struct Case {
    const char* name;
    std::string text;
  };
  auto joined = [&](std::string_view end, std::string_view extra = {}) {
    std::string text;
    for (const std::string& line : lines) {
      text += line;
      text += end;
      text += extra;
    }
    return text;
  };
  // The end of the file ends the last line: its end record goes too.
  auto unended = [&](std::string_view end) {
    std::string text = joined(end);
    text.erase(text.size() - end.size());
    return text;
  };
  const std::string junk = "s" + record.substr(1) + "\r\n" +               // lower-case s
                           record.substr(0, record.size() - 1) + "\r\n" +  // a digit short
                           record + " \r\n" +                              // a trailing space
                           "S1G30000" + std::string(36, '0') + "\r\n" +    // count not hex
                           "S1" + record.substr(2, 2) + record.substr(4) +
                           "00\r\n" +  // count disagrees
                           "ABCDEF\r\n" + "   \r\n";
  const Case cases[] = {
      {"CR LF", joined("\r\n")},
      {"LF", joined("\n")},
      {"CR", joined("\r")},
      {"blank lines", joined("\r\n", "\r\n\n\r")},
      {"malformed lines", junk + joined("\r\n", junk)},
      {"CR LF, none after the last line", unended("\r\n")},
      {"LF, none after the last line", unended("\n")},
      {"CR, none after the last line", unended("\r")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith();
    const Screen* shown = Download(WriteFile("LINES.HEX", c.text));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Hex(PcBytesAtEnd()), Hex(Concat({kOpening, Stream(lines), kLongCleanUp})));
    EXPECT_TRUE(shown->Shows(" - Done !")) << shown->Dump();
    EXPECT_TRUE(shown->Shows("Checksum " + clean.ChecksumText()));
    ExpectBothAt9600();
  }
}

TEST_F(FlashDownloadTest, OnlyTheDataBytesOfS1S2AndS3RecordsAreSummed) {
  // AAh + BBh = 170 + 187 = 357 = 165h, shown as "0165".
  const std::uint8_t worked[] = {0xAA, 0xBB};
  struct Case {
    const char* name;
    FlashFile file;
    std::string checksum;
  };
  std::vector<Case> cases;
  {
    FlashFile file;
    file.Record('1', 0x0000, worked).End('1');
    cases.push_back({"the worked example, S9", file, "0165"});
  }
  {
    FlashFile file;
    // The data of S0 and S5 would change the sum if it were counted: 00h and 03h alone would make
    // it 0168.
    const std::uint8_t count[] = {0x00, 0x03};
    file.Header("ignored \xFF").Record('5', 0x0003, {}).Record('2', 0x010000, worked);
    file.Line(test_support::SRecord('5', 1, count)).End('2');
    cases.push_back({"S0 and S5 around an S2, S8", file, "0165"});
  }
  {
    FlashFile file;
    file.Record('3', 0x00010000, worked).End('3');
    cases.push_back({"S3, S7", file, "0165"});
  }
  {
    // 257 x FFh + 01h = 10000h: only the low 16 bits, four digits.
    FlashFile file;
    const std::vector<std::uint8_t> ones(257, 0xFF);
    // Split at 250 because the count of a record is one byte: 4 address bytes, 250 data bytes and
    // 1 checksum byte make 255, the most it can hold.
    file.Record('3', 0, std::vector<std::uint8_t>(ones.begin(), ones.begin() + 250))
        .Record('3', 250, std::vector<std::uint8_t>(ones.begin() + 250, ones.end()))
        .Record('3', 257, std::vector<std::uint8_t>{0x01})
        .End();
    cases.push_back({"the sum wraps", file, "0000"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks the sum of the test's own file builder against the number written out, before the
    // program is compared with it.
    ASSERT_EQ(c.file.ChecksumText(), c.checksum);
    StartBoxWith();
    const Screen* shown = Download(WriteFile("SUM.HEX", c.file.Text()));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->Shows("Checksum " + c.checksum)) << shown->Dump();
    EXPECT_TRUE(shown->Shows(" - Done !"));
    ASSERT_TRUE(sim_->FlashRam().has_value());
    // The box reckons its sum by itself from the records it received, so this agrees only if the
    // data arrived whole.
    EXPECT_EQ(sim_->FlashRam()->checksum, std::stoi(c.checksum, nullptr, 16));
  }
}

// --- The speed search ------------------------------------------------------------

TEST_F(FlashDownloadTest, TheFastestSpeedTheBoxConfirmsCarriesTheEstimateAndTheLoad) {
  // clean_max is the highest speed at which the box's output is readable, 0 meaning no limit.
  // `search` is what the PC then sends.
  struct Case {
    const char* name;
    int clean_max;
    std::string search;
    int baud;
    int minutes;
  };
  // A speed gets its command and a CR to fetch a prompt. If none can be read one more CR goes out
  // and the next lower speed follows, down to 9600.
  const Case cases[] = {
      {"38400", 0, "Baud 38400\r\r", 38400, 1},
      {"only 19200", 19200, "Baud 38400\r\r\rBaud 19200\r\r", 19200, 2},
      {"only 9600", 9600, "Baud 38400\r\r\rBaud 19200\r\r\rBaud 9600\r\r", 9600, 3},
  };
  // 115200 bytes or more: 1, 2 and 3 minutes at the three speeds.
  FlashFile file;
  // A minute carries 230400 characters at 38400 baud, 115200 at 19200 and 57600 at 9600. This size
  // just passes 115200, which gives 1, 2 and 3 begun minutes.
  file.Header("Speed test").ImageOfSize(115300).End();
  // 172800 is 3 x 57600; from there on the estimate at 9600 baud would be more than 3.
  ASSERT_LT(file.Text().size(), 172800u);
  const std::string name = WriteFile("SPEED.HEX", file.Text());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith([&](sim::Scenario& scenario) { scenario.clean_output_max_baud = c.clean_max; });
    const Screen* shown = Download(name);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Hex(PcBytesAtEnd()),
              Hex(Concat({Opening(c.search), TextBytes(file.Text()), kLongCleanUp})));
    const Screen* loading = watched_.FirstShowing("Please Wait");
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(loading->Shows("Loading S Records at " + std::to_string(c.baud) + " Baud"))
        << loading->Dump();
    EXPECT_TRUE(loading->Shows("Please Wait, this may take up to " + std::to_string(c.minutes) +
                               " minutes..."));
    EXPECT_TRUE(shown->Shows(" - Done !")) << shown->Dump();
    ExpectBothAt9600();
    // The records went at that speed: they took their line time at it.
    const Bytes pc = PcBytes();
    const std::size_t first = Opening(c.search).size();
    const double seconds =
        static_cast<double>(PcByteMillis(first + file.Text().size() - 1) - PcByteMillis(first)) /
        1000.0;
    // A byte is ten bits on the line with start and stop bit: 115300 characters take about 30 s at
    // 38400 baud and 120 s at 9600. The 5 percent leave room for pauses between lines.
    EXPECT_NEAR(seconds, static_cast<double>(file.Text().size()) * 10.0 / c.baud, 0.05 * seconds);
  }
}

// --- The code already in the box -------------------------------------------------

TEST_F(FlashDownloadTest, CodeInTheBoxIsDescribedAndOverwrittenOnlyWhenTheTechnicianSaysSo) {
  // `overwritten` also tells whether the closing prompt comes: after "No" the dialogue ends
  // without one.
  struct Case {
    const char* name;
    char answer;
    bool overwritten;
  };
  const Case cases[] = {
      {"No", 'n', false},
      {"Yes", 'Y', true},
      {"Enter for the default Yes", '\r', true},
  };
  const FlashFile file = SmallImage(200);
  const std::string name = WriteFile("NEW.HEX", file.Text());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith([](sim::Scenario& scenario) { scenario.flash_code = kOldCode; });
    const Screen* shown = Download(name, c.answer, c.overwritten);
    const Screen* asked = watched_.FirstShowing("Do you want to overwrite");
    ASSERT_NE(asked, nullptr);
    EXPECT_TRUE(asked->Shows("There is allready code downloaded into VEXO's RAM."));
    EXPECT_TRUE(asked->Shows("Do you want to overwrite this code ?"));
    // The box's description, echoed before the question covered it.
    const Screen* described = nullptr;
    // Takes the last screen before the question, since the question's box covers part of the
    // description.
    for (const Screen& screen : watched_.screens()) {
      if (screen.Shows("Question:")) break;
      described = &screen;
    }
    ASSERT_NE(described, nullptr);
    std::vector<std::string> rows = WrittenRows(*described);
    // Only the first five rows matter here. If there are fewer, resize adds empty ones and the
    // comparison shows the difference.
    rows.resize(5);
    EXPECT_EQ(rows, (std::vector<std::string>{"", ">Downloaded Code in RAM:", "", kOldCode.name,
                                              "Size 4096 bytes, checksum 1234"}))
        << described->Dump();
    const Bytes pc = PcBytesAtEnd();
    if (!c.overwritten) {
      EXPECT_EQ(shown, nullptr);
      // After "No" nothing follows "CS": no clearing, no change of speed and no clean-up, so the
      // old code stays whole.
      EXPECT_EQ(Hex(pc), Hex(Concat({TextBytes("\r"), kMonitorOnRequest, TextBytes("CS\r")})));
      EXPECT_EQ(sim_->FlashRam(), kOldCode);
      // Left in its monitor at 9600.
      ExpectBothAt9600();
      EXPECT_EQ(BeepsOfDownload(), (Beeps{{500, 50}}));  // the question's
    } else {
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(Hex(pc), Hex(Concat({kOpening, TextBytes(file.Text()), kLongCleanUp})));
      ASSERT_TRUE(sim_->FlashRam().has_value());
      // The name comes from the header record of the new file, so the old code is gone.
      EXPECT_EQ(sim_->FlashRam()->name, "Radio software 3.00");
    }
  }
}

// --- Every way the dialogue fails --------------------------------------------------

// A description of the code in RAM that takes about `seconds` at 9600 baud
// before its prompt.
std::string LongDescription(double seconds) {
  std::string text;
  // 960 characters go through in a second and a line is taken as 72 of them. 4.5 s give 60 lines,
  // which really need about 4.4 s; 3.5 s give 46 lines and about 3.4 s. They lie on either side of
  // the 4 s limit.
  const int lines = static_cast<int>(seconds * 960 / 72);
  for (int line = 0; line < lines; ++line) {
    if (line > 0) text += "\r\n";
    text += "Module " + std::to_string(line) + std::string(60, '.');
  }
  return text;
}

TEST_F(FlashDownloadTest, EveryFailureBeforeTheLoadIsReportedAndLeavesTheBoxAt9600) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> box;
    std::optional<std::string> before;  // the row the error block ends (none: any)
    std::vector<std::string> lines;     // the error block, in red
    Bytes pc_end;                       // how the PC's bytes end
    int waited_ms;                      // from the last byte sent to the prompt, at least
    bool in_monitor;
  };
  const Bytes cleared = Concat({TextBytes("\r"), kMonitorOnRequest, TextBytes("CS\r^FF\r")});
  const Case cases[] = {
      {"box does not enter its monitor",
       [](sim::Scenario& scenario) { scenario.ack = sim::AckMode::kSilent; },
       "",
       {"Can't enter Flash-mode, no response from VEXO-box."},
       Concat({TextBytes("\r"), kMonitorOnRequest, kMonitorOnRequest}),
       0,
       false},
      {"code in RAM, no prompt within 4 s",
       [](sim::Scenario& scenario) {
         scenario.flash_code = sim::FlashCode{LongDescription(4.5), 100, 0x0001};
       },
       std::nullopt,
       {"Communication error, no response from VEXO-box."},
       Concat({TextBytes("\r"), kMonitorOnRequest, TextBytes("CS\r")}),
       4000,
       true},
      {"no prompt after ^FF within 4 s",
       [](sim::Scenario& scenario) { scenario.silent_commands = {"^FF"}; },
       ">",
       {"Can't clear Flash RAM in VEXO-box."},
       cleared,
       4000,
       true},
      {"no prompt at 38400, 19200 or 9600",
       [](sim::Scenario& scenario) {
         scenario.silent_commands = {"", "BAUD"};
       },
       ">",
       {"Communication error, no response from VEXO-box.",
        "Please try to reset the VEXO-Box and restart the program."},
       Concat({cleared, TextBytes("Baud 38400\r\r\rBaud 19200\r\r\rBaud 9600\r\r")}),
       1000,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith(c.box);
    const Screen* shown = Download(WriteFile("ANY.HEX", SmallImage().Text()));
    ASSERT_NE(shown, nullptr);
    // The block's empty line ends the line the box's echo left open.
    std::vector<std::string> block = c.lines;
    block.push_back(kPress);
    const std::vector<std::string> rows = WrittenRows(*shown);
    ASSERT_GT(rows.size(), block.size()) << shown->Dump();
    EXPECT_EQ(std::vector<std::string>(rows.end() - static_cast<long>(block.size()), rows.end()),
              block)
        << shown->Dump();
    const std::size_t before = rows.size() - block.size() - 1;
    if (c.before) {
      EXPECT_EQ(rows[before], *c.before);
    }
    for (std::size_t line = before + 1; line < rows.size(); ++line) {
      EXPECT_EQ(shown->Attr(kLeft, kFirstRow + static_cast<int>(line)), kRedOnGrey) << line;
    }
    EXPECT_EQ(BeepsOfDownload(), (Beeps{{500, 50}}));

    const Bytes pc = PcBytesAtEnd();
    EXPECT_EQ(Hex(pc), Hex(c.pc_end));
    EXPECT_GE(prompt_ms_ - PcByteMillis(pc.size() - 1), c.waited_ms);
    EXPECT_LT(prompt_ms_ - PcByteMillis(pc.size() - 1), c.waited_ms + 500);
    EXPECT_EQ(sim_->BoxBaud(), 9600);
    EXPECT_EQ(BoxPort()->Baud(), 9600);
    EXPECT_EQ(sim_->InMonitor(), c.in_monitor);
  }
}

TEST_F(FlashDownloadTest, ADescriptionWithinFourSecondsStillGetsTheQuestion) {
  StartBoxWith([](sim::Scenario& scenario) {
    // About 3.4 s of text at 9600 baud: long, but its prompt still comes in time.
    scenario.flash_code = sim::FlashCode{LongDescription(3.5), 100, 0x0001};
  });
  Download(WriteFile("ANY.HEX", SmallImage().Text()), 'n', false);
  EXPECT_NE(watched_.FirstShowing("Do you want to overwrite"), nullptr);
  EXPECT_EQ(watched_.FirstShowing("Communication error"), nullptr);
}

TEST_F(FlashDownloadTest, NoLoadingAnswerWithinTwoSecondsEndsWithTheShortCleanUp) {
  struct Case {
    const char* name;
    bool mute_after_load_command;  // no prompt for the clean-up either
    int clean_up_wait_ms;          // between "\r\r" and "\rBaud 9600\r", at least
  };
  const Case cases[] = {
      {"prompt at once", false, 0},
      {"no prompt either: the wait lasts its 2 s", true, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith([&](sim::Scenario& scenario) { scenario.silent_commands = {"LS"}; });
    if (c.mute_after_load_command) {
      watched_.When(
          [&](const Screen&) {
            const Bytes pc = PcBytes();
            return pc.size() == kOpening.size();
          },
          [&] {
            SetScenario([](sim::Scenario& scenario) { scenario.silent_commands = {"LS", ""}; });
          });
    }
    const Screen* shown = Download(WriteFile("ANY.HEX", SmallImage().Text()));
    ASSERT_NE(shown, nullptr);
    const std::vector<std::string> rows = WrittenRows(*shown);
    ASSERT_GE(rows.size(), 3u);
    // The block's empty line ends the echo's line with the prompt.
    EXPECT_EQ(
        std::vector<std::string>(rows.end() - 3, rows.end()),
        (std::vector<std::string>{">", "Can't download Flash-file to RAM in VEXO-box.", kPress}))
        << shown->Dump();
    EXPECT_FALSE(shown->Shows("Loading S Records at"));
    EXPECT_EQ(BeepsOfDownload(), (Beeps{{500, 50}}));
    const Bytes pc = PcBytesAtEnd();
    EXPECT_EQ(Hex(pc), Hex(Concat({kOpening, kShortCleanUp})));
    // "LS\r" answered by nothing for 2 s before the message.
    EXPECT_GE(prompt_ms_ - PcByteMillis(kOpening.size() - 1), 2000);
    EXPECT_LT(prompt_ms_ - PcByteMillis(kOpening.size() - 1), 2500);
    const std::int64_t waited =
        PcByteMillis(kOpening.size() + 2) - PcByteMillis(kOpening.size() + 1);
    EXPECT_GE(waited, c.clean_up_wait_ms);
    EXPECT_LT(waited, c.clean_up_wait_ms + 100);
    ExpectBothAt9600();
  }
}

TEST_F(FlashDownloadTest, ChecksumNotConfirmedClearsTheBoxsRamBeforeTheLongCleanUp) {
  struct Case {
    const char* name;
    bool wrong_checksum;
    bool silent_after_load;
    FlashFile file;
    std::vector<std::string> echoed;  // the box's lines before the verdict
    int waited_ms;                    // from the last record to "^FF\r", at least
  };
  const FlashFile image = SmallImage();
  char shown_sum[8];
  std::snprintf(shown_sum, sizeof shown_sum, "%04X", (image.DataSum() + 1) & 0xFFFF);
  const std::vector<Case> cases = {
      {"the box's checksum differs",
       true,
       false,
       image,
       {"", std::string("Checksum ") + shown_sum, "600 bytes loaded", ">"},
       0},
      // Its ten seconds run out with nothing from the box.
      {"the box says nothing after the load", false, true, image, {}, 10'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith([&](sim::Scenario& scenario) {
      scenario.wrong_load_checksum = c.wrong_checksum;
      scenario.silent_after_load = c.silent_after_load;
    });
    const Screen* shown = Download(WriteFile("SUM.HEX", c.file.Text()));
    ASSERT_NE(shown, nullptr);
    // The echo leaves its last line open; the verdict follows on it.
    std::vector<std::string> tail = {"File Downloaded, waiting for VEXO to respond..."};
    const std::string open_line = c.echoed.empty() ? std::string() : c.echoed.back();
    if (!c.echoed.empty()) tail.insert(tail.end(), c.echoed.begin(), c.echoed.end() - 1);
    tail.push_back(open_line + "File downloaded, but VEXO didn't respond with correct");
    tail.push_back("S Record Checksum. (Should be " + c.file.ChecksumText() + ".)");
    // The box's answer to "^FF" and its prompt.
    tail.insert(tail.end(), {"", "Flash RAM cleared", ">" + kPress});
    const std::vector<std::string> rows = WrittenRows(*shown);
    ASSERT_GE(rows.size(), tail.size()) << shown->Dump();
    EXPECT_EQ(std::vector<std::string>(rows.end() - static_cast<long>(tail.size()), rows.end()),
              tail)
        << shown->Dump();
    const int verdict = RowShowing(*shown, "File downloaded, but");
    const int column = kLeft + static_cast<int>(open_line.size());
    EXPECT_EQ(shown->Attr(column, verdict), kRedOnGrey);
    EXPECT_EQ(shown->Attr(kLeft, verdict + 1), kRedOnGrey);
    EXPECT_EQ(shown->Attr(kLeft, verdict + 3), kBlackOnGrey);
    EXPECT_EQ(BeepsOfDownload(), (Beeps{{500, 50}, {500, 50}}));

    const Bytes pc = PcBytesAtEnd();
    const Bytes sent = Concat({kOpening, TextBytes(c.file.Text())});
    EXPECT_EQ(Hex(pc), Hex(Concat({sent, TextBytes("^FF\r"), kLongCleanUp})));
    const std::int64_t waited = PcByteMillis(sent.size()) - PcByteMillis(sent.size() - 1);
    EXPECT_GE(waited, c.waited_ms);
    EXPECT_LT(waited, c.waited_ms + 500);
    EXPECT_EQ(sim_->FlashRam(), std::nullopt);
    ExpectBothAt9600();
  }
}

// --- The stream stopped ------------------------------------------------------------

TEST_F(FlashDownloadTest, A518CharacterLineIsSentAndA519CharacterOneRefusesTheFile) {
  const std::vector<std::uint8_t> most(250, 0x5A);
  const std::string longest = test_support::SRecord('3', 0x100, most);
  ASSERT_EQ(longest.size(), 514u);
  FlashFile head;
  head.Header("Long lines").Image(64);
  const std::vector<std::string> head_lines = LinesOf(head);
  FlashFile tail;
  tail.Image(64, '3', 32, 0x200, 7).End();
  struct Case {
    const char* name;
    std::size_t length;
    bool refused;
  };
  const Case cases[] = {{"518 characters", 518, false}, {"519 characters", 519, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = head.Text() + longest + "\r\n" + "S" + std::string(c.length - 1, '0') +
                             "\r\n" + tail.Text();
    StartBoxWith();
    const Screen* shown = Download(WriteFile("LONG.HEX", text));
    ASSERT_NE(shown, nullptr);
    const Bytes pc = PcBytesAtEnd();
    if (c.refused) {
      // The load would stop there with the box's RAM half filled.
      EXPECT_EQ(Hex(pc), "");
      const std::string says = "Line " + std::to_string(head_lines.size() + 2) +
                               " of the Flash-file is longer than 518 characters.";
      EXPECT_TRUE(shown->Shows(says)) << shown->Dump();
      EXPECT_EQ(BeepsOfDownload(), (Beeps{{500, 50}}));
    } else {
      std::vector<std::string> sent = head_lines;
      sent.push_back(longest);
      for (const std::string& line : LinesOf(tail)) sent.push_back(line);
      EXPECT_EQ(Hex(pc), Hex(Concat({kOpening, Stream(sent), kLongCleanUp})));
      EXPECT_TRUE(shown->Shows(" - Done !")) << shown->Dump();
      ExpectBothAt9600();
    }
  }
}

TEST_F(FlashDownloadTest, ABoxThatTalksDuringTheLoadStopsItAtTheNextLineEnd) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> box;
    std::function<void(sim::BoxControls&)> during;
    std::string shown;  // what the box said, echoed
  };
  const Case cases[] = {
      {"the box complains",
       [](sim::Scenario& scenario) { scenario.load_complaint_after_records = 20; },
       {},
       "Error: RAM full"},
      {"a stray character", {}, [](sim::BoxControls& box) { box.SendRaw({'?'}); }, "?"},
  };
  const FlashFile file = SmallImage(20000);
  const std::string name = WriteFile("TALK.HEX", file.Text());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith(c.box);
    if (c.during) {
      watched_.When([](const Screen& screen) { return ShowsBar(screen); },
                    [&] { Memory().After(500, [&] { c.during(*sim_); }); });
    }
    const Screen* shown = Download(name);
    ASSERT_NE(shown, nullptr);
    const int stopped = RowShowing(*shown, "Downloading stoped by VEXO !");
    ASSERT_NE(stopped, 0) << shown->Dump();
    EXPECT_EQ(shown->Attr(kLeft, stopped), kRedOnGrey);
    EXPECT_NE(RowShowing(*shown, c.shown), 0) << shown->Dump();
    EXPECT_EQ(BeepsOfDownload(), (Beeps{{500, 50}}));

    // The file's beginning went, not all of it, and the short clean-up
    // after; of what the port had not yet carried when the box spoke, at
    // most its buffer and the line it was putting together.
    const Bytes pc = PcBytesAtEnd();
    ASSERT_GT(pc.size(), kOpening.size() + kShortCleanUp.size());
    const Bytes stream(pc.begin() + static_cast<long>(kOpening.size()),
                       pc.end() - static_cast<long>(kShortCleanUp.size()));
    EXPECT_EQ(Hex(Bytes(pc.end() - static_cast<long>(kShortCleanUp.size()), pc.end())),
              Hex(kShortCleanUp));
    EXPECT_LT(stream.size(), file.Text().size());
    EXPECT_EQ(Hex(stream), Hex(Bytes(file.Text().begin(),
                                     file.Text().begin() + static_cast<long>(stream.size()))));
    std::size_t pc_before_box_spoke = 0;
    for (const sim::LoggedByte& entry : sim_->Log().Entries()) {
      if (entry.direction == sim::Direction::kPcToBox) {
        ++pc_before_box_spoke;
      } else if (pc_before_box_spoke > kOpening.size()) {
        break;
      }
    }
    EXPECT_LE(kOpening.size() + stream.size(),
              pc_before_box_spoke + platform::kSerialBufferSize + kMaxRecordLine + 2);
    ExpectBothAt9600();
  }
}

TEST_F(FlashDownloadTest, EscStopsTheLoadWithinOneCharacterAndThePromptWaitsForANewKey) {
  const FlashFile file = SmallImage(200000);
  const std::string name = WriteFile("ESC.HEX", file.Text());
  StartBoxWith();
  // Three seconds into the records the technician presses Esc; what the
  // port had not yet carried by then is dropped with it.
  std::size_t logged = 0;
  int unsent = -1;
  std::int64_t stream_started = 0;
  watched_.When([](const Screen& screen) { return ShowsBar(screen); },
                [&] { stream_started = NowMillis(); });
  watched_.When(
      [&](const Screen&) { return stream_started > 0 && NowMillis() >= stream_started + 3000; },
      [&] {
        logged = PcBytes().size();
        unsent = BoxPort()->UnsentCount();
        TypeKey(kEsc);
      });
  const Screen* shown = Download(name);
  ASSERT_NE(shown, nullptr);
  ASSERT_GE(unsent, 0);
  EXPECT_TRUE(shown->Shows("Downloading stoped !")) << shown->Dump();
  EXPECT_EQ(BeepsOfDownload(), (Beeps{{500, 50}}));

  const Bytes pc = PcBytesAtEnd();
  const Bytes stream(pc.begin() + static_cast<long>(kOpening.size()),
                     pc.end() - static_cast<long>(kShortCleanUp.size()));
  EXPECT_EQ(Hex(Bytes(pc.end() - static_cast<long>(kShortCleanUp.size()), pc.end())),
            Hex(kShortCleanUp));
  EXPECT_EQ(Hex(stream), Hex(Bytes(file.Text().begin(),
                                   file.Text().begin() + static_cast<long>(stream.size()))));
  // Beyond what was on the line when Esc came, at most what the port had
  // not yet carried then (its buffer's worth at most) and one character.
  EXPECT_LE(kOpening.size() + stream.size(), logged + static_cast<std::size_t>(unsent) + 1);
  EXPECT_LE(unsent, platform::kSerialBufferSize);
  EXPECT_LT(stream.size(), file.Text().size() / 2);
  ExpectBothAt9600();
}

TEST_F(FlashDownloadTest, EscEndsTheWaitWhileTheBoxHoldsTheLineWithXoff) {
  const FlashFile file = SmallImage(20000);
  const std::string name = WriteFile("ESC.HEX", file.Text());
  StartBoxWith();
  std::size_t logged = 0;
  std::int64_t held_at = 0;
  watched_.When([](const Screen& screen) { return ShowsBar(screen); },
                [&] {
                  sim_->HoldXoff();
                  held_at = NowMillis();
                });
  // Long enough for the line's transmit buffer to empty.
  watched_.When([&](const Screen&) { return held_at > 0 && NowMillis() >= held_at + 2000; },
                [&] {
                  logged = PcBytes().size();
                  TypeKey(kEsc);
                });
  watched_.When(Showing("Downloading stoped"), [&] {
    EXPECT_EQ(PcBytes().size(), logged);
    sim_->ReleaseXoff();
  });
  const Screen* shown = Download(name);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->Shows("Downloading stoped !")) << shown->Dump();
  const Bytes pc = PcBytesAtEnd();
  // What the port held back is dropped: nothing of the file follows the
  // XON, only the clean-up.
  EXPECT_EQ(pc.size(), logged + kShortCleanUp.size());
  EXPECT_EQ(Hex(Bytes(pc.begin(), pc.end() - static_cast<long>(kShortCleanUp.size()))),
            Hex(Concat({kOpening, TextBytes(file.Text().substr(
                                      0, pc.size() - kOpening.size() - kShortCleanUp.size()))})));
  ExpectBothAt9600();
}

TEST_F(FlashDownloadTest, XoffFromASlowBoxHoldsThePortUntilXon) {
  // In 40 ms the line carries about 154 characters at 38400 baud. Shorter records come in faster
  // than the box takes them, so it has to hold the PC again and again.
  StartBoxWith([](sim::Scenario& scenario) { scenario.load_record_us = 40'000; });
  const FlashFile file = SmallImage(16000);
  const Screen* shown = Download(WriteFile("SLOW.HEX", file.Text()));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->Shows(" - Done !")) << shown->Dump();
  EXPECT_EQ(Hex(PcBytesAtEnd()), Hex(Concat({kOpening, TextBytes(file.Text()), kLongCleanUp})));

  // While a hold lasts only bytes already on their way arrive: one run
  // straight after the XOFF, then nothing until the XON.
  const std::int64_t byte_micros = 10'000'000 / 38400 + 1;
  std::int64_t held_since = -1;  // none
  std::int64_t last_pc = 0;
  bool quiet = false;
  int holds = 0;
  for (const sim::LoggedByte& entry : sim_->Log().Entries()) {
    if (entry.direction == sim::Direction::kBoxToPc) {
      // 13h is XOFF and starts a hold, 11h is XON and ends it.
      if (entry.byte == 0x13) {
        held_since = entry.micros;
        quiet = false;
        ++holds;
      }
      if (entry.byte == 0x11) held_since = -1;
      continue;
    }
    if (held_since >= 0) {
      // Bytes already on their way follow each other without a pause. A gap of more than two byte
      // times, 522 us, since the last byte or the XOFF ends that run, and any byte after it within
      // the same hold fails.
      if (entry.micros - std::max(last_pc, held_since) > 2 * byte_micros) quiet = true;
      EXPECT_FALSE(quiet) << "PC byte at " << entry.micros << " us during the hold since "
                          << held_since;
    }
    // Kept up outside the holds as well, so that a byte just before an XOFF counts as the start of
    // the run.
    last_pc = entry.micros;
  }
  // Without holds the loop above would have checked nothing.
  EXPECT_GE(holds, 3);
}

// --- Paced by the line ----------------------------------------------------------

// The box reads at the line speed behind a device that takes 20 KB at once:
// the program stays within one buffer of it, and the box's ten seconds for
// its checksum begin once it has every record, at each speed.
TEST_F(FlashDownloadTest, TheLoadKeepsPaceWithTheLineAndTheBoxConfirmsItAtEachSpeed) {
  struct Case {
    const char* file;
    int clean_max;  // the fastest speed the box confirms; 0 any
    int baud;
  };
  const Case cases[] = {
      {"RADIO211.HEX", 9600, 9600},
      {"RADIO210.HEX", 19200, 19200},
      {"RADIO210.HEX", 0, 38400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.baud));
    const std::string name = CopyDataFile(c.file);
    StartBoxWith([&](sim::Scenario& scenario) { scenario.clean_output_max_baud = c.clean_max; });
    Lag lag;
    WatchLag(lag);
    const Screen* shown = Download(name);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->Shows(" - Done !")) << shown->Dump();
    const Screen* loading = watched_.FirstShowing("Please Wait");
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(loading->Shows("Loading S Records at " + std::to_string(c.baud) + " Baud"));
    // The box keeps the image it confirmed.
    ASSERT_TRUE(sim_->FlashRam().has_value());
    EXPECT_TRUE(shown->Shows("Checksum " + util::HexWord(sim_->FlashRam()->checksum)))
        << shown->Dump();
    EXPECT_LE(lag.most_behind, platform::kSerialBufferSize);
    EXPECT_LE(lag.most_unsent, platform::kSerialBufferSize);
    EXPECT_GT(lag.most_behind, platform::kSerialBufferSize / 2);
    ExpectBothAt9600();
  }
}

// The same over a real pty, which takes far more than the port's buffer.
class FlashDownloadPtyTest : public FlashDownloadTest {
 protected:
  FlashDownloadPtyTest() : FlashDownloadTest(linktest::Line::kPty) {}
};

TEST_F(FlashDownloadPtyTest, TheLoadKeepsPaceWithTheLine) {
  const std::string name = CopyDataFile("RADIO211.HEX");
  StartBoxWith();
  Lag lag;
  WatchLag(lag);
  const Screen* shown = Download(name);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->Shows(" - Done !")) << shown->Dump();
  ASSERT_TRUE(sim_->FlashRam().has_value());
  EXPECT_TRUE(shown->Shows("Checksum " + util::HexWord(sim_->FlashRam()->checksum)));
  EXPECT_LE(lag.most_behind, platform::kSerialBufferSize);
  EXPECT_LE(lag.most_unsent, platform::kSerialBufferSize);
  ExpectBothAt9600();
}

TEST_F(FlashDownloadPtyTest, EscDropsWhatTheLineHasNotCarried) {
  const FlashFile file = SmallImage(200000);
  const std::string name = WriteFile("ESC.HEX", file.Text());
  StartBoxWith();
  std::size_t logged = 0;
  std::int64_t stream_started = 0;
  watched_.When([](const Screen& screen) { return ShowsBar(screen); },
                [&] { stream_started = NowMillis(); });
  watched_.When(
      [&](const Screen&) { return stream_started > 0 && NowMillis() >= stream_started + 2000; },
      [&] {
        logged = PcBytes().size();
        TypeKey(kEsc);
      });
  const Screen* shown = Download(name);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->Shows("Downloading stoped !")) << shown->Dump();
  const Bytes pc = PcBytesAtEnd();
  ASSERT_GT(pc.size(), kOpening.size() + kShortCleanUp.size());
  const Bytes stream(pc.begin() + static_cast<long>(kOpening.size()),
                     pc.end() - static_cast<long>(kShortCleanUp.size()));
  EXPECT_EQ(Hex(Bytes(pc.end() - static_cast<long>(kShortCleanUp.size()), pc.end())),
            Hex(kShortCleanUp));
  EXPECT_EQ(Hex(stream), Hex(Bytes(file.Text().begin(),
                                   file.Text().begin() + static_cast<long>(stream.size()))));
  ASSERT_GT(logged, kOpening.size());
  EXPECT_LE(kOpening.size() + stream.size(), logged + platform::kSerialBufferSize + 1);
  ExpectBothAt9600();
}

TEST_F(FlashDownloadTest, LineDelayPausesAfterEveryLine) {
  util::Settings().LineDelay = 25;
  StartBoxWith();
  const FlashFile file = SmallImage(160);
  ASSERT_NE(Download(WriteFile("DELAY.HEX", file.Text())), nullptr);
  const Bytes pc = PcBytesAtEnd();
  EXPECT_EQ(Hex(pc), Hex(Concat({kOpening, TextBytes(file.Text()), kLongCleanUp})));
  // Each line is handed over 25 ms after the one before.
  std::size_t at = kOpening.size();
  for (const std::string& line : LinesOf(file)) {
    // The length of the line and its CR LF lead to the first byte of the next line.
    const std::size_t next = at + line.size() + 2;
    // The last line has no successor in the file; the byte behind it belongs to the clean-up.
    if (next >= kOpening.size() + file.Text().size()) break;
    EXPECT_GE(PcByteMillis(next) - PcByteMillis(at), 25) << line;
    at = next;
  }
}

// --- Files that are no Flash-files ---------------------------------------------------

// Read and checked whole before anything is sent: the box's image stays as it
// was, and the technician reads which line is at fault and why.
TEST_F(FlashDownloadTest, AFileTheBoxCouldNotLoadIsRefusedBeforeAnythingIsSent) {
  const FlashFile good = SmallImage(300);
  std::vector<std::string> lines = LinesOf(good);
  auto text_of = [](const std::vector<std::string>& file_lines) {
    std::string text;
    for (const std::string& line : file_lines) text += line + "\r\n";
    return text;
  };
  std::vector<std::string> bad_checksum = lines;
  // Line 3's own checksum byte one off.
  std::string& third = bad_checksum[2];
  const std::string right = third.substr(third.size() - 2);
  const auto wrong_byte = static_cast<std::uint8_t>(std::stoi(right, nullptr, 16) ^ 0x01);
  third.replace(third.size() - 2, 2, util::HexByte(wrong_byte));
  std::vector<std::string> not_hex = lines;
  not_hex[1][10] = 'G';
  FlashFile no_end;
  no_end.Header("No end").Image(300);
  std::string cycle;
  for (int i = 0; i < 64 * 1024; ++i) cycle.push_back(static_cast<char>(i & 0xFF));
  std::string no_line_end;
  std::uint32_t state = 7;
  while (no_line_end.size() < 64 * 1024) {
    state = state * 1664525u + 1013904223u;
    const char byte = static_cast<char>(state >> 24);
    if (byte != '\r' && byte != '\n') no_line_end.push_back(byte);
  }
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: the file is not there
    std::string says;
  };
  const Case cases[] = {
      {"a missing file", std::nullopt, "Can't read the Flash-file: No such file or directory"},
      {"a wrong record checksum", text_of(bad_checksum),
       "Line 3 of the Flash-file has the record checksum " + util::HexByte(wrong_byte) +
           ", its bytes give " + right + "."},
      // Blank lines count as the technician's editor counts them.
      {"a wrong record checksum after blank lines", "\r\n\n" + text_of(bad_checksum),
       "Line 5 of the Flash-file has the record checksum"},
      {"a character that is no hex digit", text_of(not_hex),
       "Line 2 of the Flash-file holds a character that is no hex digit."},
      {"no end record", no_end.Text(), "The Flash-file has no end record (S7, S8 or S9)."},
      {"an empty file", std::string(), "The Flash-file has no end record (S7, S8 or S9)."},
      {"binary with line ends: no record in it", cycle,
       "The Flash-file has no end record (S7, S8 or S9)."},
      {"binary without line ends", no_line_end,
       "Line 1 of the Flash-file is longer than 518 characters."},
      {"one line of 10 MB", std::string(10 * 1024 * 1024, 'S'),
       "Line 1 of the Flash-file is longer than 518 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith();
    sim_->SetFlashRam(kOldCode);
    const std::string name = "BAD.HEX";
    if (c.text) {
      WriteFile(name, *c.text);
    } else {
      std::remove(dir_.Path(name).c_str());
    }
    const Screen* shown = Download(name);
    ASSERT_NE(shown, nullptr);
    const int row = RowShowing(*shown, c.says);
    ASSERT_NE(row, 0) << shown->Dump();
    EXPECT_EQ(shown->Attr(kLeft, row), kRedOnGrey);
    EXPECT_EQ(shown->Text(row + 1, kLeft, kRight),
              "Nothing was sent: the VEXO-box's RAM is as it was.");
    EXPECT_EQ(shown->Text(row - 1, kLeft, kRight), "");
    EXPECT_EQ(BeepsOfDownload(), (Beeps{{500, 50}}));
    EXPECT_EQ(watched_.FirstShowing("Please Wait"), nullptr);
    EXPECT_EQ(Hex(PcBytesAtEnd()), "");
    EXPECT_EQ(sim_->FlashRam(), kOldCode);
  }
}

TEST_F(FlashDownloadTest, KeysTypedDuringALoadThatSucceedsLeaveTheInstructionsShowing) {
  const FlashFile file = SmallImage(4000);
  const std::string name = WriteFile("KEYS.HEX", file.Text());
  StartBoxWith();
  watched_.When([](const Screen& screen) { return ShowsBar(screen); },
                [this] {
                  TypeKey({'a', 0x1E});
                  TypeKey({0x0D, 0x1C});
                });
  // The prompt waits for a key typed once it shows (Download's own).
  const Screen* shown = Download(name);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->Shows("4190352# on the radio.")) << shown->Dump();
  EXPECT_TRUE(shown->Shows(kPress));
}

}  // namespace
}  // namespace flash
