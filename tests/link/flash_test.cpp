// Radio flashing against the simulated box on virtual time: the frames and
// monitor commands on the line, the boxes the technician sees, and the box's
// notices served by the idle procedure of a key wait.

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "flash/radio_flash.h"
#include "link/frame.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screens/flash_monitor_screen.h"
#include "screens/radio_flash_screen.h"
#include "support/forwarding_host.h"
#include "ui/key_wait.h"
#include "ui/palette.h"
#include "ui/screen.h"
#include "util/settings.h"
#include "watched_host.h"

namespace flash {
namespace {

using linktest::Beeps;
using linktest::Bytes;
using linktest::Concat;
using linktest::ExpectEndsWith;
using linktest::ExpectRows;
using linktest::Hex;
using linktest::Is;
using linktest::kAck;
using linktest::Screen;
using linktest::Showing;
using linktest::TextBytes;
using linktest::TopLine;
using linktest::WatchedHost;
using linktest::Wire;
using std::chrono::milliseconds;

const Bytes kStatusRequest = Wire({0xEC});

const Bytes kFlashStartRequest = Wire({0xEB, 0x13, 0x03});
const Bytes kFlashStateRequest = Wire({0xEB, 0x13, 0x09});
const Bytes kMonitorOnRequest = Wire({0xEB, 0x13, 0x04});

// The description the simulated box gives of its RAM: a name, a size and a checksum.
// FlashInfoShowsTheBoxsDescriptionOfItsRam spells the last two out as "Size 65536 bytes, checksum
// 0165", so a change here needs the same change there.
const sim::FlashCode kCode{"Radio software 2.17 for the test", 65536, 0x0165};

class FlashTest : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    // The clock would change the screen that must come back unchanged.
    util::Settings().ClockOn = false;
    platform::SetHost(&watched_);
    screens::ResetFlashMonitor();
  }

  void TearDown() override {
    screens::ResetFlashMonitor();
    BoxFixture::TearDown();
  }

  // The program's idle procedure: the box's notices on the case's session.
  ui::IdleProcedure ProgramIdle() { return screens::FlashMonitorIdle(Session()); }

  // A screen that the boxes must leave as it was: a frame over the work
  // area with text where the message boxes go.
  Screen DrawBackground() {
    ui::DrawBox(2, 3, 78, 22, 14, 15, 1, " Files ", ui::kDoubleFrame, ui::Shadow::kNone);
    ui::SetForeground(7);
    // The frame runs from row 3 to row 22, which leaves rows 4 to 21 inside: 18 rows for 18 lines.
    for (int row = 1; row <= 18; ++row) {
      ui::Write("FILE" + std::to_string(row) + "    ");
      ui::Write("LINE " + std::to_string(row));
      ui::WriteLine();
    }
    // The whole screen is made the window again, so that the code under test starts from there and
    // not from the inside of the frame.
    ui::SetWindow(1, 1, 80, 25);
    return Screen::Now();
  }

  // Starts a box with the radio on and a flashing of 600 ms. The change is applied last, so a test
  // can override these two values as well, as the test of the ready box does with 5000 ms.
  void StartBoxWith(const std::function<void(sim::Scenario&)>& change) {
    sim::Scenario scenario;
    scenario.radio_on = true;
    scenario.flash_ms = 600;
    change(scenario);
    StartBox(scenario);
  }

  // The box's text as it would come from the line, one character every
  // gap_ms from now.
  void SendSlowly(const std::string& text, int gap_ms) {
    // Only schedules the characters and returns; they go out while the code under test waits and
    // time moves on. With a gap of 15 ms the 29 characters of a notice with its line ends leave at
    // 0, 15, 30 and so on up to 420 ms. With a gap of 0 they all fall due at once.
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The character is copied into the callback, which runs after this function has returned,
      // when the caller's text may be gone.
      Memory().After(static_cast<int>(i) * gap_ms, [this, character = text[i]] {
        sim_->SendRaw({static_cast<std::uint8_t>(character)});
      });
    }
  }

  // Runs a command that ends on a key the technician gives once the screen
  // shows `press`; the screen shown then, or nullptr.
  const Screen* RunUntilKey(const std::function<void()>& command, const std::string& press) {
    // Screens of an earlier case are dropped, or FirstShowing could find the same prompt in one of
    // them.
    watched_.ForgetScreens();
    // The key has to be arranged before the command starts, because the command does not return
    // until it has been given.
    watched_.TypeWhen(Showing(press), 'x');
    ClearLog();
    command();
    // Shows that the prompt did appear and the key was typed. A command that returned without
    // waiting would leave the script unfinished.
    EXPECT_TRUE(watched_.ScriptDone());
    return watched_.FirstShowing(press);
  }

  // The list of beeps grows through all the cases of a test. A case notes its length at the start
  // and gets only what came later: with 2 beeps noted and 4 heard, the last two. The count must
  // not be above the present length.
  Beeps BeepsSince(std::size_t count) const {
    return Beeps(BeepsHeard().begin() + static_cast<long>(count), BeepsHeard().end());
  }

  // The base class is complete by the time this member is built, so BaseHost() may be used here.
  // The function passed along is the way a scripted key reaches the fixture's keyboard.
  WatchedHost watched_{BaseHost(), [this](platform::BiosKey key) { TypeKey(key); }};
};

// --- The three frame exchanges ----------------------------------------------

TEST_F(FlashTest, FlashStateIsTheByteOfTheAnswerOrMinusOne) {
  struct Case {
    const char* name;
    std::optional<sim::FlashCode> code;
    std::optional<int> box_state;
    sim::AckMode ack;
    int state;
    Bytes pc_bytes;
    int min_ms;
  };
  const Bytes answered = Concat({kFlashStateRequest, {kAck}});
  const Case cases[] = {
      {"code in RAM", kCode, std::nullopt, sim::AckMode::kNormal, 3, answered, 0},
      {"no code", std::nullopt, std::nullopt, sim::AckMode::kNormal, 2, answered, 0},
      {"idle", kCode, 0, sim::AckMode::kNormal, 0, answered, 0},
      {"another state", kCode, 7, sim::AckMode::kNormal, 7, answered, 0},
      {"highest state", kCode, 255, sim::AckMode::kNormal, 255, answered, 0},
      {"acknowledged, never answered", kCode, sim::kFlashStateUnanswered, sim::AckMode::kNormal,
       kFlashStateNoAnswer, kFlashStateRequest, 2900},
      {"silent box", kCode, std::nullopt, sim::AckMode::kSilent, kFlashStateNoAnswer,
       Concat({kFlashStateRequest, kFlashStateRequest}), 0},
      {"NAK", kCode, std::nullopt, sim::AckMode::kNakAlways, kFlashStateNoAnswer,
       Concat({kFlashStateRequest, kFlashStateRequest}), 0},
  };
  StartBoxWith([](sim::Scenario&) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->SetFlashRam(c.code);
    SetScenario([&](sim::Scenario& scenario) {
      scenario.flash_state = c.box_state;
      scenario.ack = c.ack;
    });
    ClearLog();
    const std::int64_t start = NowMillis();
    EXPECT_EQ(QueryFlashState(Session()), c.state);
    EXPECT_GE(NowMillis() - start, c.min_ms);
    EXPECT_EQ(Hex(PcBytesSettled(c.pc_bytes.size())), Hex(c.pc_bytes));
  }
}

TEST_F(FlashTest, FlashStartAndMonitorOnAreAcknowledgedRequests) {
  StartBoxWith([](sim::Scenario&) {});
  ClearLog();
  EXPECT_TRUE(SendFlashStart(Session()));
  EXPECT_EQ(Hex(PcBytesSettled(kFlashStartRequest.size())), Hex(kFlashStartRequest));
  EXPECT_FALSE(sim_->InMonitor());

  ClearLog();
  EXPECT_TRUE(SendMonitorOn(Session()));
  EXPECT_EQ(Hex(PcBytesSettled(kMonitorOnRequest.size())), Hex(kMonitorOnRequest));
  EXPECT_TRUE(sim_->InMonitor());

  SetScenario([](sim::Scenario& scenario) { scenario.ack = sim::AckMode::kNakAlways; });
  EXPECT_FALSE(SendFlashStart(Session()));
  EXPECT_FALSE(SendMonitorOn(Session()));
  EXPECT_EQ(boxlink::OutcomeNumber(Session().outcome), 6);
}

// --- Start Radio Flash ------------------------------------------------------

TEST_F(FlashTest, ReadyBoxGetsThreeFramesAndTheSlowFlashCommandAndNothingIsDrawn) {
  StartBoxWith([](sim::Scenario& scenario) {
    scenario.flash_code = kCode;
    scenario.flash_ms = 5000;
  });
  const Screen before = DrawBackground();
  ClearLog();
  const std::int64_t start = NowMillis();
  screens::StartRadioFlash(Session());
  const std::int64_t elapsed = NowMillis() - start;

  const Bytes expected = Concat({kStatusRequest,
                                 {kAck},
                                 kFlashStartRequest,
                                 kFlashStateRequest,
                                 {kAck},
                                 kMonitorOnRequest,
                                 TextBytes("P\r")});
  EXPECT_EQ(Hex(PcBytesSettled(expected.size(), 300)), Hex(expected));
  // "P" and CR 100 ms apart, and the 100 ms after the last one waited out.
  std::vector<std::int64_t> times;
  for (const sim::LoggedByte& entry : sim_->Log().Entries()) {
    if (entry.direction == sim::Direction::kPcToBox) times.push_back(entry.micros);
  }
  ASSERT_EQ(times.size(), expected.size());
  EXPECT_GE(times.back() - times[times.size() - 2], 95'000);
  EXPECT_LT(times.back() - times[times.size() - 2], 200'000);
  EXPECT_GE(elapsed, 300);  // 100 ms after EB 13 03, and 2 x 100 ms for "P\r"

  for (const Screen& screen : watched_.screens()) EXPECT_EQ(screen.Dump(), before.Dump());
  EXPECT_EQ(Screen::Now(), before);
  EXPECT_TRUE(BeepsHeard().empty());
  EXPECT_EQ(ui::ScreenDepth(), 0);
  ASSERT_TRUE(sim_->WaitForLog(sim::Direction::kBoxToPc, 40, milliseconds(2000)));
  EXPECT_TRUE(sim_->Flashing());
}

TEST_F(FlashTest, EveryOtherOutcomeIsExplainedInTheRadioFlashingBox) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> box;
    // Rows 6.. of the box's inside (columns 15..65) while it waits for a key.
    std::vector<std::string> rows;
    Beeps beeps;
    Bytes pc_bytes_end;  // how the traffic ends
  };
  const std::string press = "Press any key to continue...";
  const Case cases[] = {
      {"no code in the box",
       [](sim::Scenario&) {},
       {"", "There is no code downloaded into the VEXO-Box.",
        "Please download a Flash-file and try again.", "", press},
       {},
       Concat({kFlashStateRequest, {kAck}, kStatusRequest, {kAck}})},
      {"state query never answered",
       [](sim::Scenario& scenario) {
         scenario.flash_code = kCode;
         scenario.flash_state = sim::kFlashStateUnanswered;
       },
       {"", "No response from the VEXO-Box. Please check the", "connections and try again.", "",
        press},
       {},
       Concat({kFlashStateRequest, kStatusRequest, {kAck}})},
      {"an unknown state",
       [](sim::Scenario& scenario) {
         scenario.flash_code = kCode;
         scenario.flash_state = 7;
       },
       {"", "Unrecognized error, VEXO respons=7.", "", press},
       {},
       Concat({kFlashStateRequest, {kAck}, kStatusRequest, {kAck}})},
      {"radio does not come on",
       [](sim::Scenario& scenario) {
         scenario.radio_on = false;
         scenario.presses_to_power_on = 99;
       },
       // The failure text goes on after "Turning on the radio..." and wraps.
       {"Turning on the radio...Can't turn radio on, check c", "onnections", "",
        "Please correct the problem and try again.", "", press},
       {{100, 50}},
       Concat({kStatusRequest, {kAck}})},
      {"monitor frame not acknowledged",
       [](sim::Scenario& scenario) {
         scenario.flash_code = kCode;
         scenario.refused_requests = {{0xEB, 0x13, 0x04}};
       },
       {"Sorry, can't start the Flash procedure!",
        "Please restart the program and the VEXO-Box and try", " again.", "", press},
       {{100, 50}},
       Concat({kFlashStateRequest, {kAck}, kMonitorOnRequest, kMonitorOnRequest})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith(c.box);
    const std::size_t beeps_before = BeepsHeard().size();
    const Screen before = DrawBackground();
    const Screen* shown = RunUntilKey([this] { screens::StartRadioFlash(Session()); }, press);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Text(5, 14, 66), TopLine(14, 66, "Radio Flashing"));
    ExpectRows(*shown, 6, 15, 65, c.rows);
    // Black on light grey; the prompt in red.
    EXPECT_EQ(shown->Attr(15, 7), 0x70);
    EXPECT_EQ(shown->Attr(15, 5 + static_cast<int>(c.rows.size())), 0x74);
    EXPECT_EQ(BeepsSince(beeps_before), c.beeps);
    EXPECT_EQ(Screen::Now(), before);
    EXPECT_EQ(ui::ScreenDepth(), 0);
    EXPECT_FALSE(ui::KeyPressed());
    ExpectEndsWith(PcBytesSettled(1), c.pc_bytes_end);
    ClosePort();
    sim_->Stop();
  }
}

TEST_F(FlashTest, IdleBoxEndsQuietlyAndRadioSwitchedOnShowsOk) {
  struct Case {
    const char* name;
    bool radio_on;
    int box_state;
    bool turning_on_shown;
    Bytes pc_bytes_end;
  };
  const Case cases[] = {
      {"idle box, radio on", true, 0, false,
       Concat({kFlashStateRequest, {kAck}, kStatusRequest, {kAck}})},
      {"ready box, radio off", false, 3, true, Concat({kMonitorOnRequest, TextBytes("P\r")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith([&](sim::Scenario& scenario) {
      scenario.flash_code = kCode;
      scenario.flash_state = c.box_state;
      scenario.radio_on = c.radio_on;
      scenario.power_on_delay_ms = 100;
    });
    const Screen before = DrawBackground();
    watched_.ForgetScreens();
    ClearLog();
    screens::StartRadioFlash(Session());

    // Nothing waits for a key.
    EXPECT_EQ(watched_.FirstShowing("Press any key"), nullptr);
    const Screen* ok = watched_.FirstShowing("Turning on the radio...OK");
    EXPECT_EQ(ok != nullptr, c.turning_on_shown);
    EXPECT_EQ(Screen::Now(), before);
    EXPECT_TRUE(BeepsHeard().empty());
    ExpectEndsWith(PcBytesSettled(1), c.pc_bytes_end);
    ClosePort();
    sim_->Stop();
  }
}

// --- Flash information --------------------------------------------------------

TEST_F(FlashTest, FlashInfoShowsTheBoxsDescriptionOfItsRam) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> box;
    // Rows 6.. of the inside (columns 7..74) while the key is awaited; the
    // prompt to the technician is the last.
    std::vector<std::string> rows;
    Beeps beeps;
    Bytes pc_bytes;
    bool all_of_them;  // else the line may end anywhere after these
  };
  const std::string press = "Press any key to continue...";
  const Bytes all_sent = Concat({TextBytes("\r"), kMonitorOnRequest, TextBytes("CS\r")});
  const Case cases[] = {
      {"code in RAM",
       [](sim::Scenario& scenario) { scenario.flash_code = kCode; },
       {"", "Downloaded Code in RAM:", kCode.name, "Size 65536 bytes, checksum 0165", "", press},
       {},
       all_sent,
       true},
      {"no code", [](sim::Scenario&) {}, {"", "No code in RAM.", "", press}, {}, all_sent, true},
      {"box does not answer",
       [](sim::Scenario& scenario) { scenario.ack = sim::AckMode::kSilent; },
       {"", "Can't enter Flash-mode, no response from VEXO-box.", press},
       {{500, 50}},
       Concat({TextBytes("\r"), kMonitorOnRequest, kMonitorOnRequest}),
       true},
      {"line gone after the prompt",
       [](sim::Scenario& scenario) { scenario.hangup_after_frames = 1; },
       {"", "Communication error, no response from VEXO-box.", press},
       {{500, 50}},
       Concat({TextBytes("\r"), kMonitorOnRequest}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartBoxWith(c.box);
    const std::size_t beeps_before = BeepsHeard().size();
    const Screen before = DrawBackground();
    const Screen* shown = RunUntilKey([this] { screens::ShowFlashInfo(Session()); }, press);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Text(5, 5, 75), TopLine(5, 75, "Flash information"));
    ExpectRows(*shown, 6, 7, 74, c.rows);
    // Two columns in from the frame; the prompt in red.
    EXPECT_EQ(shown->Text(7, 6, 6), "");
    EXPECT_EQ(shown->Attr(7, 5 + static_cast<int>(c.rows.size())), 0x74);
    // The key bar is an empty grey line, the hint line empty.
    EXPECT_EQ(shown->Text(24), "");
    EXPECT_EQ(shown->Attr(1, 24) >> 4, 7);
    EXPECT_EQ(shown->Text(25), "");
    EXPECT_EQ(BeepsSince(beeps_before), c.beeps);
    EXPECT_EQ(Screen::Now(), before);
    const Bytes pc = PcBytesSettled(c.pc_bytes.size());
    if (c.all_of_them) {
      EXPECT_EQ(Hex(pc), Hex(c.pc_bytes));
    } else {
      ASSERT_GE(pc.size(), c.pc_bytes.size());
      EXPECT_EQ(Hex(Bytes(pc.begin(), pc.begin() + static_cast<long>(c.pc_bytes.size()))),
                Hex(c.pc_bytes));
    }
    ClosePort();
    sim_->Stop();
  }
}

// --- Notices from the box while a key is awaited --------------------------------

TEST_F(FlashTest, RequestOpensTheInformationBoxOverTheScreenAndAKeyBringsItBack) {
  struct Case {
    const char* name;
    std::string box_sends;
    int gap_ms;  // between characters; 0: at once
    bool opens;
  };
  const Case cases[] = {
      {"at once", "\r\nMobile requests flashing.\r\n", 0, true},
      {"a character at a time", "\r\nMobile requests flashing.\r\n", 15, true},
      {"after a broken start", "Mobile requestsMobile requests flashing.", 0, true},
      {"lower case", "\r\nmobile requests flashing.\r\n", 0, false},
      {"without its full stop", "\r\nMobile requests flashing\r\n", 0, false},
  };
  StartBoxWith([](sim::Scenario&) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t beeps_before = BeepsHeard().size();
    ui::ResetScreen();
    const Screen before = DrawBackground();
    watched_.ForgetScreens();
    if (c.opens) {
      watched_.TypeWhen(Showing("INFORMATION:"), 'x');
      watched_.TypeWhen(Is(before), 'y');
    } else {
      TypeKey({'y', 0x15}, 600);
    }
    SendSlowly(c.box_sends, c.gap_ms);
    const std::uint8_t key = ui::WaitKey(ui::ReturnOnShift::kNo, ProgramIdle());

    // The key that closed the box is gone; the wait went on to the next.
    EXPECT_EQ(key, 'y');
    EXPECT_TRUE(watched_.ScriptDone());
    EXPECT_EQ(Screen::Now(), before);
    EXPECT_FALSE(ui::KeyPressed());
    EXPECT_FALSE(screens::FlashRequested());
    const Screen* shown = watched_.FirstShowing("INFORMATION:");
    if (!c.opens) {
      EXPECT_EQ(shown, nullptr);
      EXPECT_EQ(BeepsHeard().size(), beeps_before);
      continue;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(BeepsSince(beeps_before), (Beeps{{500, 50}}));
    const std::vector<std::string> rows = {
        "",
        "                          INFORMATION:",
        " Radio requests Flashing. To Flash the radio you must first",
        " download a Flash-file (radio software) to the VEXO-Box.",
        "",
        " Press any key to continue...",
        "",
        "",
    };
    ExpectRows(*shown, 5, 9, 71, rows);
    EXPECT_EQ(shown->Text(4, 8, 72), TopLine(8, 72, "Message"));
    EXPECT_EQ(shown->Attr(8, 4), 0xF7);   // frame light grey on white
    EXPECT_EQ(shown->Attr(37, 4), 0xF8);  // title dark grey on white
    EXPECT_EQ(shown->Attr(9, 6), 0x74);   // heading red on light grey, the whole line
    EXPECT_EQ(shown->Attr(71, 6), 0x74);
    EXPECT_EQ(shown->Attr(9, 5) >> 4, 0xF);
    EXPECT_EQ(shown->Attr(10, 7), 0xF8);   // text dark grey on white
    EXPECT_EQ(shown->Attr(10, 10), 0xF0);  // the prompt black on white
    // The shadow darkens what lies below: colours below 8 turn black.
    EXPECT_EQ(before.Attr(73, 5), 0x17);
    EXPECT_EQ(shown->Attr(73, 5), 0x00);
  }
}

TEST_F(FlashTest, FlashingOpensTheAttentionBoxWithTheBoxsProgressAndItsEnd) {
  struct Case {
    const char* name;
    bool key_while_flashing;
  };
  const Case cases[] = {
      {"key after the flashing", false},
      {"key while flashing, discarded when the box closes", true},
  };
  StartBoxWith([](sim::Scenario& scenario) { scenario.flash_code = kCode; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t beeps_before = BeepsHeard().size();
    ui::ResetScreen();
    const Screen before = DrawBackground();
    watched_.ForgetScreens();
    if (c.key_while_flashing) {
      watched_.TypeWhen(Showing("ATTENTION !"), 'a');
    } else {
      watched_.TypeWhen(Showing(" Press any key to continue..."), 'x');
    }
    watched_.TypeWhen(Is(before), 'y');
    sim_->RadioRequestsFlashing();
    const std::uint8_t key = ui::WaitKey(ui::ReturnOnShift::kNo, ProgramIdle());

    EXPECT_EQ(key, 'y');
    EXPECT_TRUE(watched_.ScriptDone());
    EXPECT_EQ(Screen::Now(), before);
    EXPECT_FALSE(ui::KeyPressed());
    EXPECT_FALSE(screens::FlashingStarted());
    EXPECT_EQ(BeepsSince(beeps_before), (Beeps{{500, 50}, {1000, 50}}));
    if (c.key_while_flashing) continue;

    const Screen* shown = watched_.FirstShowing(" Press any key to continue...");
    ASSERT_NE(shown, nullptr);
    const std::vector<std::string> rows = {
        "",
        "                           ATTENTION !",
        " Radio is now beeing Flashed with new software from VEXO-Box !",
        " Do not touch any keys or cables during this procedure, or the",
        " radio's software may be corrupted.",
        std::string(20, '.') + " OK",
        " Done ! Press any key to continue...",
    };
    ExpectRows(*shown, 5, 9, 71, rows);
    EXPECT_EQ(shown->Attr(8, 4), 0xF4);   // frame red on white
    EXPECT_EQ(shown->Attr(37, 4), 0xF0);  // title black on white
    EXPECT_EQ(shown->Attr(9, 6), 0x4E);   // heading yellow on red, the whole line
    EXPECT_EQ(shown->Attr(71, 6), 0x4E);
    EXPECT_EQ(shown->Attr(10, 7), 0xF0);
    // While the radio is flashed its progress is shown as it comes.
    bool partial_progress = false;
    for (const Screen& screen : watched_.screens()) {
      const std::string progress = screen.Text(10, 9, 71);
      if (screen.Shows("ATTENTION !") && !progress.empty() && progress.size() < 20 &&
          progress.find_first_not_of('.') == std::string::npos) {
        partial_progress = true;
      }
    }
    EXPECT_TRUE(partial_progress);
  }
}

TEST_F(FlashTest, NewNoticeWhileTheAttentionBoxWaitsOpensItsOwnBox) {
  struct Case {
    const char* name;
    bool code_for_the_second;  // with code the box flashes again, without it asks
    std::string second_box;
    Beeps beeps;
  };
  const Case cases[] = {
      {"another flashing", true, "ATTENTION !", {{500, 50}, {1000, 50}, {500, 50}, {1000, 50}}},
      {"a radio without software", false, "INFORMATION:", {{500, 50}, {1000, 50}, {500, 50}}},
  };
  StartBoxWith([](sim::Scenario& scenario) { scenario.flash_code = kCode; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->SetFlashRam(kCode);
    const std::size_t beeps_before = BeepsHeard().size();
    ui::ResetScreen();
    const Screen before = DrawBackground();
    watched_.ForgetScreens();
    auto heard = [&] { return BeepsHeard().size() - beeps_before; };
    watched_.When([&](const Screen& screen) { return screen.Shows(" Done !") && heard() == 2; },
                  [&] {
                    if (!c.code_for_the_second) sim_->SetFlashRam(std::nullopt);
                    sim_->RadioRequestsFlashing();
                  });
    watched_.TypeWhen(
        [&](const Screen& screen) {
          return screen.Shows(c.second_box) && screen.Shows("Press any key") &&
                 heard() == c.beeps.size();
        },
        'x');
    watched_.TypeWhen(Is(before), 'y');
    sim_->RadioRequestsFlashing();
    const std::uint8_t key = ui::WaitKey(ui::ReturnOnShift::kNo, ProgramIdle());

    EXPECT_EQ(key, 'y');
    EXPECT_TRUE(watched_.ScriptDone());
    EXPECT_EQ(Screen::Now(), before);
    EXPECT_EQ(BeepsSince(beeps_before), c.beeps);
    EXPECT_EQ(ui::ScreenDepth(), 0);
  }
}

TEST_F(FlashTest, NoticeWakesAFadedScreenFirst) {
  StartBoxWith([](sim::Scenario&) {});
  const Screen before = DrawBackground();
  ui::FadeOut(0);
  ASSERT_TRUE(ui::SaverActive());
  bool lit_when_shown = false;
  watched_.When(Showing("INFORMATION:"), [&] {
    lit_when_shown = !ui::SaverActive() && platform::Video().dac[7].red > 0;
    TypeKey({'x', 0x2D});
  });
  watched_.TypeWhen(Is(before), 'y');
  sim_->RadioRequestsFlashing();
  EXPECT_EQ(ui::WaitKey(ui::ReturnOnShift::kNo, ProgramIdle()), 'y');
  EXPECT_TRUE(lit_when_shown);
  ui::LoadStandardPalette();
}

TEST_F(FlashTest, RadioThatNeverFinishesFailsAfterSixtySecondsWithoutSpinning) {
  StartBoxWith([](sim::Scenario& scenario) {
    scenario.flash_code = kCode;
    scenario.flash_ms = 120'000;
  });
  const Screen before = DrawBackground();
  std::int64_t failed_at = 0;
  std::int64_t wakeups_at_failure = 0;
  watched_.When(Showing(" Failed ! Radio didn't respond"), [&] {
    failed_at = NowMillis();
    wakeups_at_failure = Wakeups();
  });
  watched_.TypeWhen(Showing(" Press any key to continue..."), 'x');
  watched_.TypeWhen(Is(before), 'y');
  const std::int64_t wakeups_before = Wakeups();
  const std::int64_t start = NowMillis();
  sim_->RadioRequestsFlashing();
  EXPECT_EQ(ui::WaitKey(ui::ReturnOnShift::kNo, ProgramIdle()), 'y');

  EXPECT_GE(failed_at - start, 59'500);
  EXPECT_LE(failed_at - start, 61'500);
  // A wake-up for each progress dot and a few more, not a loop.
  EXPECT_LT(wakeups_at_failure - wakeups_before, 200);
  EXPECT_EQ(BeepsHeard(), (Beeps{{500, 50}, {100, 50}, {100, 50}}));
  const Screen* shown = watched_.FirstShowing(" Press any key to continue...");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Text(11, 9, 71), " Failed ! Radio didn't respond Press any key to continue...");
  EXPECT_EQ(shown->Text(10, 9, 71).find_first_not_of('.'), std::string::npos);
  EXPECT_EQ(Screen::Now(), before);
}

}  // namespace
}  // namespace flash
