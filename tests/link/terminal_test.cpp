// The terminal against the simulated box on virtual time: what is typed and
// sent goes on the line to the byte, what the box sends is shown in red (or
// in hex), the verified speed change leaves both ends switched or both back,
// a sent file goes line by line with CR LF and may define the macro, and a
// flood at 38400 baud is shown whole.

#include "terminal/terminal.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "screens/flash_monitor_screen.h"
#include "support/scratch_directory.h"
#include "support/scripted_keys.h"
#include "ui/colours.h"
#include "ui/key_wait.h"
#include "ui/screen.h"
#include "util/hex_text.h"
#include "util/settings.h"
#include "watched_host.h"

namespace terminal {
namespace {

using linktest::Bytes;
using linktest::Concat;
using linktest::Hex;
using linktest::Screen;
using linktest::TextBytes;
using linktest::WatchedHost;
using linktest::Wire;
using test_support::Keys;
using test_support::TextKeys;

// The terminal box's inside.
constexpr int kLeft = 3, kRight = 78, kTop = 8, kBottom = 20;
constexpr std::uint8_t kTyped = 0x70;     // black on light grey
constexpr std::uint8_t kReceived = 0x74;  // red on light grey

// A key is the pair the BIOS gives: the character first, then the scan code.
const platform::BiosKey kEnterKey{0x0D, 0x1C};
const platform::BiosKey kEscKey{0x1B, 0x01};
// Keys that have no character carry 0 in its place, so the scan code alone tells them apart.
platform::BiosKey Extended(std::uint8_t scan) { return {0x00, scan}; }
const platform::BiosKey kF2 = Extended(0x3C), kF3 = Extended(0x3D), kF4 = Extended(0x3E),
                        kF8 = Extended(0x42), kF10 = Extended(0x44), kAltF4 = Extended(0x6B),
                        kAltF6 = Extended(0x6D), kAltF8 = Extended(0x6F), kAltF10 = Extended(0x71);

// Blank rows at the bottom are dropped, but a blank row between texts stays as an empty string, so
// element i is still screen row kTop + i.
std::vector<std::string> Inside(const Screen& screen) {
  std::vector<std::string> rows;
  for (int row = kTop; row <= kBottom; ++row) rows.push_back(screen.Text(row, kLeft, kRight));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// The last row of the inside that shows anything.
std::string LastRow(const Screen& screen) {
  const std::vector<std::string> rows = Inside(screen);
  // A script condition may ask before anything stands in the box, and back() of an empty vector is
  // undefined.
  return rows.empty() ? std::string() : rows.back();
}

// The bar after each row keeps the row ends visible; a text that wraps is split by one and is not
// found whole.
std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "|";
  return text;
}

class TerminalTest : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    util::Settings().ClockOn = false;
    // The macro outlives a terminal run. Left over from another case, it would change row 25 and
    // what F10 sends.
    TerminalMacro().clear();
    platform::SetHost(&watched_);
  }

  void TearDown() override {
    TerminalMacro().clear();
    // Takes away the idle routine that the case about the box's notices installs, so it does not
    // run in later cases.
    ui::SetStandardIdle({});
    BoxFixture::TearDown();
  }

  // The change runs after radio_on is set, so a case can still start with the radio off. The log
  // is cleared last, which leaves the bytes of the start out of what a case compares.
  void StartTheBox(const std::function<void(sim::Scenario&)>& change = {}) {
    sim::Scenario scenario;
    scenario.radio_on = true;
    if (change) change(scenario);
    StartBox(scenario);
    ClearLog();
  }

  void Type(const std::vector<platform::BiosKey>& keys) {
    for (const platform::BiosKey& key : keys) TypeKey(key);
  }
  // Keys typed once the screen shows the text.
  void When(std::string text, std::vector<platform::BiosKey> keys) {
    watched_.When(linktest::Showing(std::move(text)),
                  [this, keys = std::move(keys)] { Type(keys); });
  }

  void Run() {
    watched_.ForgetScreens();
    RunTerminal(Session());
    EXPECT_TRUE(watched_.ScriptDone()) << Joined(Inside(watched_.screens().back()));
    EXPECT_EQ(ui::ScreenDepth(), 0);
  }

  // The first screen of the run that shows the text. When there is none the case fails but gets
  // the last screen, so its further checks have something to read. The reference points into the
  // host's list and does not outlive the next Run.
  const Screen& ShownWith(std::string_view text) {
    const Screen* shown = watched_.FirstShowing(text);
    EXPECT_NE(shown, nullptr) << text;
    return shown != nullptr ? *shown : watched_.screens().back();
  }

  std::int32_t PortBaud() const { return BoxPort()->Baud(); }

  WatchedHost watched_{BaseHost(), [this](platform::BiosKey key) { TypeKey(key); }};
};

TEST_F(TerminalTest, TypedCharactersGoToTheBoxAndItsAnswerIsShownInRed) {
  StartTheBox([](sim::Scenario& s) { s.start_in_monitor = true; });
  watched_.When([](const Screen&) { return true; },
                [this] {
                  Type(TextKeys("cs"));
                  TypeKey(kEnterKey);
                });
  When(">", {kEscKey});
  Run();

  // Enter went as CR alone, Esc not at all.
  EXPECT_EQ(Hex(PcBytesSettled(3)), Hex(TextBytes("cs\r")));
  const Screen& shown = ShownWith(">");
  EXPECT_EQ(Inside(shown), (std::vector<std::string>{"cs", "No code in RAM.", ">"}));
  EXPECT_EQ(shown.Attr(kLeft, kTop), kTyped);
  EXPECT_EQ(shown.Attr(kLeft + 1, kTop), kTyped);
  EXPECT_EQ(shown.Attr(kLeft, kTop + 1), kReceived);
  EXPECT_EQ(shown.Attr(kLeft, kTop + 2), kReceived);
  EXPECT_EQ(shown.Text(7, 2, 79), linktest::TopLine(2, 79, "Terminal"));
  EXPECT_EQ(shown.Text(25).substr(0, 16), "No Macro Stored.");
  EXPECT_NE(shown.Text(24).find("Download file"), std::string::npos);
}

TEST_F(TerminalTest, NothingIsSentOnEntryAndEscWhileTheTransmitterIsHeldSendsNothing) {
  StartTheBox([](sim::Scenario& s) { s.start_in_monitor = true; });
  sim_->HoldXoff();
  // Gives the hold time to take effect before the character is typed.
  Pass(20);
  Type(TextKeys("a"));
  TypeKey(kEscKey);
  Run();
  sim_->ReleaseXoff();
  // Had the character been kept for later, it would go out in this time after the release; the log
  // must still be empty.
  Pass(100);
  EXPECT_TRUE(PcBytes().empty()) << Hex(PcBytes());
}

TEST_F(TerminalTest, F2ChangesBothEndsOrPutsBothBack) {
  StartTheBox();
  struct Step {
    std::string rate;
    std::function<void()> before;
    std::string result;
    int baud_after;               // both ends and BaudRate
    std::vector<Bytes> requests;  // the good frames the box took
  };
  const Step steps[] = {
      {"19200", {}, "Ok!", 19200, {{0xEF, 0x01}, {0xEC}}},
      // The PC's port refuses it: nothing goes to the box.
      {"12345", {}, "Failed!", 19200, {}},
      // The port takes it, the box does not know it: the old rate is asked
      // for at the new one, which the box cannot hear.
      {"57600", {}, "Failed!", 19200, {}},
      {"38400",
       [this] { SetScenario([](sim::Scenario& s) {
                  s.refused_requests = {{0xEF, 0x02}};
                }); },
       "Failed!",
       19200,
       {{0xEF, 0x02}, {0xEF, 0x02}}},
      {"9600", {}, "Ok!", 9600, {{0xEF, 0x00}, {0xEC}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.rate);
    if (step.before) step.before();
    const std::int32_t before = util::Settings().BaudRate;
    const std::size_t requests_before = sim_->Requests().size();
    TypeKey(kF2);
    When("New Baudrate ? ", Keys({TextKeys(step.rate), {kEnterKey}}));
    When(step.result, {kEscKey});
    ClearLog();
    Run();
    const Screen& shown = ShownWith(step.result);
    const std::vector<std::string> rows = Inside(shown);
    ASSERT_EQ(rows.size(), 3u) << Joined(rows);
    EXPECT_EQ(rows[0],
              "Currend Baudrate: " + std::to_string(before) + " (" + std::to_string(before) + ")");
    EXPECT_EQ(rows[1], "New Baudrate ? " + step.rate);
    EXPECT_EQ(rows[2], step.result);
    EXPECT_EQ(util::Settings().BaudRate, step.baud_after);
    EXPECT_EQ(PortBaud(), step.baud_after);
    EXPECT_EQ(sim_->BoxBaud(), step.baud_after);
    std::vector<Bytes> requests;
    const std::vector<sim::RequestFrame> frames = sim_->Requests();
    for (std::size_t i = requests_before; i < frames.size(); ++i) {
      if (frames[i].checksum_ok) requests.push_back(frames[i].content);
    }
    EXPECT_EQ(requests, step.requests);
  }
}

TEST_F(TerminalTest, F2WithNoBoxSendsTheRequestAndLeavesBothEndsAsTheyWere) {
  StartUnconnectedLine();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  TypeKey(kF2);
  When("New Baudrate ? ", Keys({TextKeys("19200"), {kEnterKey}}));
  When("Failed!", {kEscKey});
  Run();
  // Twice the request, unanswered; then the old rate asked for at the new one.
  EXPECT_EQ(Hex(PcBytes()), Hex(Concat({Wire({0xEF, 0x01}), Wire({0xEF, 0x01}), Wire({0xEF, 0x00}),
                                        Wire({0xEF, 0x00})})));
  EXPECT_EQ(PortBaud(), 9600);
  EXPECT_EQ(util::Settings().BaudRate, 9600);
}

TEST_F(TerminalTest, F3SendsAFileLineByLineAndAFlexIdentifierLineDefinesTheMacro) {
  test_support::ScratchDirectory files;
  const std::string path =
      files.Write("NET.FLX", "first line\r\n$FLEX IDENTIFIER 'net42'\r\n#61/1\nlast");
  const std::string quote_only = files.Write("ONE.TXT", "Flex Identifier 'unclosed\r\n");
  StartTheBox();

  TypeKey(kF3);
  When("File to send:", Keys({TextKeys(path), {kEnterKey}}));
  When("have been sent to VEXO-box.", {kF10});
  watched_.When([](const Screen& s) { return LastRow(s).ends_with("NET42"); },
                [this] { TypeKey(kF3); });
  watched_.When([](const Screen& s) { return LastRow(s).ends_with("File to send:"); },
                [&] {
                  Type(Keys({TextKeys(files.Path("MISSING.TXT")), {kEnterKey}}));
                });
  watched_.When([](const Screen& s) { return LastRow(s) == "The file doesn't exist!"; },
                [this] { TypeKey(kF3); });
  watched_.When([](const Screen& s) { return LastRow(s).ends_with("File to send:"); },
                [&] {
                  Type(Keys({TextKeys(quote_only), {kEnterKey}}));
                });
  watched_.When([](const Screen& s) { return LastRow(s).ends_with("VEXO-box."); },
                [this] { TypeKey(kF3); });
  // An empty answer does nothing more.
  watched_.When([](const Screen& s) { return LastRow(s).ends_with("File to send:"); },
                [this] {
                  Type({kEnterKey, kEscKey});
                });
  Run();

  EXPECT_EQ(Hex(PcBytesSettled(83)),
            Hex(Concat({TextBytes("first line\r\n$FLEX IDENTIFIER 'net42'\r\n#61/1\r\nlast\r\n"),
                        TextBytes("NET42"), TextBytes("Flex Identifier 'unclosed\r\n")})));
  // The macro's characters went 10 ms apart.
  const std::vector<sim::LoggedByte> log = sim_->Log().Entries();
  const Bytes pc = PcBytes();
  const std::size_t macro_at = static_cast<std::size_t>(
      std::search(pc.begin(), pc.end(), pc.begin() + 51, pc.begin() + 56) - pc.begin());
  ASSERT_EQ(macro_at, 51u);
  for (std::size_t i = macro_at + 1; i < macro_at + 5; ++i) {
    EXPECT_GE(log[i].micros - log[i - 1].micros, 10'000) << i;
  }
  EXPECT_EQ(TerminalMacro(), "NET42");
  const Screen& sent = ShownWith("have been sent to VEXO-box.");
  EXPECT_EQ(sent.Text(25).substr(0, 11), "Macro:NET42");
  const std::string message = "The file " + path + " have been sent to VEXO-box.";
  EXPECT_NE(Joined(Inside(sent)).find(message.substr(0, 40)), std::string::npos)
      << Joined(Inside(sent));
}

TEST_F(TerminalTest, EscStopsAFileSendAtOnce) {
  // 120 KB of lines: two minutes at 9600 baud, far more than a device takes.
  std::string text;
  for (int line = 0; text.size() < 120'000; ++line) {
    text += "line " + std::to_string(line) + std::string(70, '.') + "\r\n";
  }
  test_support::ScratchDirectory files;
  const std::string path = files.Write("BIG.TXT", text);
  StartTheBox();
  TypeKey(kF3);
  std::int64_t sending_since = -1;
  std::size_t logged = 0;
  When("File to send:", Keys({TextKeys(path), {kEnterKey}}));
  watched_.When([&](const Screen&) { return PcBytes().size() > 0; },
                [&] { sending_since = NowMillis(); });
  watched_.When(
      [&](const Screen&) { return sending_since >= 0 && NowMillis() >= sending_since + 3000; },
      [&] {
        logged = PcBytes().size();
        TypeKey(kEscKey);
      });
  Run();
  Pass(5000);
  const Bytes pc = PcBytes();
  // Of what the port had not yet carried, at most its buffer's worth, and
  // the line's last character with CR LF after it.
  ASSERT_GT(logged, 2000u);
  EXPECT_LE(pc.size(), logged + platform::kSerialBufferSize + 3);
  ASSERT_GE(pc.size(), 3u);
  EXPECT_EQ(Hex(Bytes(pc.begin(), pc.end() - 3)), Hex(TextBytes(text.substr(0, pc.size() - 3))));
  EXPECT_EQ(Hex(Bytes(pc.end() - 2, pc.end())), Hex(TextBytes("\r\n")));
}

TEST_F(TerminalTest, AltF10DefinesTheMacroWithItsSwedishPromptAndF10SendsIt) {
  StartTheBox();
  // An empty macro sends nothing.
  Type({kF10, kAltF10});
  When("Skriv in en str", Keys({TextKeys("AT+x"), {{0x08, 0x0E}}, TextKeys("Y"), {kEnterKey}}));
  watched_.When([](const Screen& s) { return s.Text(25).starts_with("Macro:AT+Y"); },
                [this] { Type({kF10}); });
  watched_.When([](const Screen& s) { return s.Text(kTop + 2, kLeft, kRight) == "AT+Y"; },
                [this] { TypeKey(kEscKey); });
  Run();

  EXPECT_EQ(Hex(PcBytesSettled(4)), Hex(TextBytes("AT+Y")));
  const Screen& shown = watched_.screens().back();
  // Code page 437: a-umlaut 84h, a-ring 86h.
  EXPECT_EQ(shown.Text(kTop, kLeft, kRight),
            "Skriv in en str\x84ng som kan \x86terkallas med F10:");
  EXPECT_EQ(shown.Text(kTop + 1, kLeft, kRight), "AT+Y");
  EXPECT_EQ(shown.Attr(kLeft, kTop + 2), kTyped);
  EXPECT_EQ(TerminalMacro(), "AT+Y");
}

TEST_F(TerminalTest, HexDisplayShowsEveryByteAsTwoDigitsAndABlank) {
  StartTheBox([](sim::Scenario& s) { s.start_in_monitor = true; });
  TypeKey(kF8);
  watched_.When(
      [](const Screen&) { return true; },
      [this] {
        Memory().After(10, [this] { sim_->SendRaw({0x41, 0x0D, 0x0A, 0x00, 0xFF, 0x1B}); });
      });
  watched_.When([](const Screen& s) { return s.Text(kTop, kLeft, kRight) == "41 0D 0A 00 FF 1B"; },
                [this] {
                  TypeKey(kAltF8);
                  Memory().After(10, [this] { sim_->SendRaw(TextBytes("\r\nAB")); });
                });
  watched_.When([](const Screen& s) { return s.Text(kTop + 1, kLeft, kRight) == "AB"; },
                [this] { TypeKey(kEscKey); });
  Run();
  EXPECT_EQ(watched_.screens().back().Attr(kLeft, kTop), kReceived);
}

TEST_F(TerminalTest, PowerKeyRadioOnQueryAndTestModeKeys) {
  StartTheBox([](sim::Scenario& s) {
    s.radio_on = false;
    s.power_on_delay_ms = 0;
  });
  sim_->SetElement({13, sim::Area::kMap1, 1}, {0x02, 0x00});
  Type({kAltF4, kF4, kAltF4, kAltF6});
  watched_.When(
      [this](const Screen&) {
        return !RequestContents().empty() && RequestContents().back() == Bytes{0xD9, 13, 0, 1};
      },
      [this] { TypeKey(kEscKey); });
  // The last read-back of element 13 follows the trigger.
  Run();
  EXPECT_EQ(Inside(watched_.screens().back()),
            (std::vector<std::string>{"Radio Is On: FALSE", "Pressing the PowerKey: TRUE",
                                      "Radio Is On: TRUE"}));
  const std::vector<Bytes> requests = RequestContents();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), Bytes{0xEE}), 1);
  EXPECT_EQ(sim_->Element({13, sim::Area::kMap1, 1}), (Bytes{0x02, 0x00}));
}

TEST_F(TerminalTest, TheBoxsNoticesArePlainTextAndNoMessageBoxOpens) {
  StartTheBox([](sim::Scenario& s) { s.start_in_monitor = true; });
  screens::ResetFlashMonitor();
  ui::SetStandardIdle(screens::FlashMonitorIdle(Session()));
  watched_.When([](const Screen&) { return true; },
                [this] { Memory().After(10, [this] { sim_->RadioRequestsFlashing(); }); });
  watched_.When(linktest::Showing("Mobile requests flashing."), [this] {
    Type(Keys({TextKeys("x"), {kEnterKey}}));
  });
  watched_.When([](const Screen& s) { return s.Shows("Unknown command"); },
                [this] { TypeKey(kEscKey); });
  Run();
  EXPECT_FALSE(screens::FlashRequested());
  EXPECT_EQ(watched_.FirstShowing("INFORMATION:"), nullptr);
  const Screen& shown = ShownWith("Mobile requests flashing.");
  EXPECT_EQ(shown.Attr(kLeft, kTop + 1), kReceived);
}

// 100 KB from the box at 38400 baud, every byte value but XON and XOFF many
// times, in hex:
// the box's inside after it is the inside that writing all of it gives, so
// one byte lost (or one too many) anywhere would show.
TEST_F(TerminalTest, AFloodAt38400BaudIsShownWithoutLosingAByte) {
  platform::SetHost(&BaseHost());
  test_support::VirtualTimeHost::Limits limits;
  limits.waits = 2'000'000;
  virtual_.SetLimits(limits);
  util::Settings().BaudRate = 38400;
  StartTheBox([](sim::Scenario& s) { s.start_baud = 38400; });
  constexpr std::size_t kFlood = 100 * 1024;
  Bytes flood(kFlood);
  for (std::size_t i = 0; i < kFlood; ++i) {
    flood[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    // XON and XOFF are the flow control the port obeys, never data.
    if (flood[i] == 0x11 || flood[i] == 0x13) flood[i] = 0x12;
  }

  TypeKey(kF8);
  Memory().After(10, [&] { sim_->SendRaw(flood); });
  // The flood needs 26.7 s on the line.
  std::optional<Screen> shown;
  Memory().After(28'000, [&] { shown = Screen::Now(); });
  TypeKey(kEscKey, 28'100);
  RunTerminal(Session());
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(BoxBytes().size(), kFlood);
  EXPECT_FALSE(shown->Shows("LineError"));

  std::string hex;
  for (std::uint8_t byte : flood) hex += util::HexByte(byte) + " ";
  ui::DrawBox(2, 7, 79, 21, 14, 15, 7, "Terminal", ui::kDoubleFrame, ui::Shadow::kDrop);
  ui::SetForeground(4);
  ui::Write(hex);
  const Screen expected = Screen::Now();
  for (int row = kTop; row <= kBottom; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(shown->Text(row, kLeft, kRight), expected.Text(row, kLeft, kRight));
    EXPECT_EQ(shown->Attr(kLeft, row), kReceived);
  }
}

}  // namespace
}  // namespace terminal
