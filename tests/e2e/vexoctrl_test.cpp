// vexoctrl itself in a terminal, against vexobox-sim on a pty: start-up, the
// banner, the ways it refuses to start, and the end with the radio switched
// off and the terminal given back.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/programs.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "platform/serial.h"

namespace e2e {
namespace {

constexpr const char* kPrompt = "prompt before the program";

const Bytes kPowerKey = {0x02, 0x01, 0xDE, 0xDD, 0x03};
const Bytes kStatusRequest = {0x02, 0x01, 0xEC, 0xEF, 0x03};

// vexoctrl started from a shell that has written a line on the main screen.
SessionOptions Vexoctrl(const std::vector<std::string>& arguments) {
  SessionOptions options;
  options.command = {"/bin/sh", "-c",
                     std::string("printf '") + kPrompt + "\\r\\n'; exec \"$0\" \"$@\"", kVexoctrl};
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  return options;
}

// The program goes on waiting for a key, whatever the line does (what the
// wait costs is measured by bench/vexoctrl_idle_cpu).
void ExpectIdleWait(TerminalSession& session) {
  session.WaitForExit(std::chrono::milliseconds(1000));
  EXPECT_TRUE(session.Running());
}

bool BannerShown(TerminalSession& session) {
  return session.WaitFor([&] { return session.Text(16, 2, 8) == "Korvanta"; });
}

enum class PromptKept : bool { kNo = false, kYes = true };

void ExpectTerminalGivenBack(TerminalSession& session, PromptKept prompt_kept = PromptKept::kYes) {
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
  EXPECT_EQ(session.TermiosDifference(), "");
  EXPECT_FALSE(session.AlternateScreen());
  EXPECT_TRUE(session.Cursor().visible);
  if (prompt_kept == PromptKept::kYes) {
    EXPECT_EQ(session.RowText(1).substr(0, 25), kPrompt) << session.Dump();
  }
}

TEST(Vexoctrl, BannerThenEscEndsWithTheRadioSwitchedOffOnce) {
  struct Case {
    bool radio_on;
    int power_key_requests;
  };
  for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(c.radio_on ? "radio on" : "radio off");
    std::vector<std::string> sim_arguments;
    if (c.radio_on) sim_arguments.push_back("--radio-on");
    SimulatorProcess box(kSimulator, sim_arguments);
    ASSERT_FALSE(box.SlavePath().empty());
    TerminalSession session(
        Vexoctrl({"/P=" + box.SlavePath(), "/D=" + std::string(VEXO_SOURCE_DIR) + "/data/", "/Q"}));
    ASSERT_TRUE(BannerShown(session)) << session.Dump();

    // The product name in double-line pieces from text column 15 (screen
    // column 26, after the 11 shade cells); the version label ends two
    // columns before the line does.
    EXPECT_EQ(int{session.CellAt(26, 1).cp437}, 0xBA);
    EXPECT_EQ(int{session.CellAt(40, 2).cp437}, 0xCE);
    EXPECT_EQ(int{session.CellAt(48, 3).cp437}, 0xBC);
    EXPECT_EQ(session.Text(51, 2, 10), "Controller");
    EXPECT_EQ(session.Text(55, 3, 14), "Version 1.00  ");
    EXPECT_EQ(int{session.CellAt(1, 1).cp437}, 0xB0);
    EXPECT_EQ(session.CellAt(40, 12).BackgroundColour(), 1);

    // A key that starts no command does not end the program.
    session.Type(Char(U'x'));
    EXPECT_FALSE(session.WaitForExit(std::chrono::milliseconds(300)));
    session.Type(Named(KeyName::kEscape));
    ExpectTerminalGivenBack(session);
    // What went to standard output is on the screen left behind.
    EXPECT_EQ(session.RowText(2).substr(0, 21), "Incorrect parameter:Q") << session.Dump();

    box.Stop();
    Bytes sent = box.Logged("pc>box");
    EXPECT_EQ(Occurrences(sent, kPowerKey), c.power_key_requests) << Hex(sent);
    // The status request, then (for a radio that is on) the power key last.
    Bytes ending = c.radio_on ? kPowerKey : Bytes{0x06};
    ASSERT_GE(sent.size(), ending.size());
    EXPECT_EQ(Hex(Bytes(sent.end() - static_cast<long>(ending.size()), sent.end())), Hex(ending));
    EXPECT_GE(Occurrences(sent, kStatusRequest), 2);
  }
}

TEST(Vexoctrl, APortThatCannotBeOpenedEndsTheProgramWithItsReason) {
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::optional<std::string>> environment;
    std::string message;
  };
  const std::string missing = "/dev/vexo-no-such-port";
  // The system's own reason for the missing device.
  const std::string no_device = "No such file or directory";
  const Case cases[] = {
      {{"/P=5"}, {}, "Wrong Comport specified. Use Com1-Com4."},
      {{"/P=" + missing}, {}, "Failed to open port " + missing + ". (" + no_device + ")"},
      {{"p=2"}, {{"VEXO_COM2", missing}}, "Failed to open port Com2. (" + no_device + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SessionOptions options = Vexoctrl(c.arguments);
    options.environment = c.environment;
    TerminalSession session(options);
    ASSERT_TRUE(session.WaitForText(2, "Press any key to continue...")) << session.Dump();
    EXPECT_EQ(session.RowText(1).substr(0, c.message.size()), c.message);
    session.Type(Char(U' '));
    ExpectTerminalGivenBack(session);
    EXPECT_EQ(session.RowText(2).substr(0, c.message.size()), c.message) << session.Dump();
  }
}

TEST(Vexoctrl, ASecondInstanceOnTheSameLineIsRefused) {
  SimulatorProcess box(kSimulator, {"--radio-on"});
  ASSERT_FALSE(box.SlavePath().empty());
  TerminalSession first(Vexoctrl({"/P=" + box.SlavePath()}));
  ASSERT_TRUE(BannerShown(first)) << first.Dump();

  TerminalSession second(Vexoctrl({"/P=" + box.SlavePath()}));
  const std::string message = "Failed to open port " + box.SlavePath() + ". (" +
                              std::string(platform::SerialStatusText(platform::kSerialPortInUse)) +
                              ")";
  ASSERT_TRUE(second.WaitForText(2, "Press any key to continue...")) << second.Dump();
  EXPECT_EQ(second.RowText(1).substr(0, message.size()), message);
  second.Type(Named(KeyName::kEnter));
  ExpectTerminalGivenBack(second);

  first.Type(Named(KeyName::kEscape));
  ExpectTerminalGivenBack(first);
  box.Stop();
  EXPECT_EQ(Occurrences(box.Logged("pc>box"), kPowerKey), 1);
}

TEST(Vexoctrl, ALineThatHangsUpInAnExchangeIsReportedAndCanBeBypassed) {
  // The box takes the first request and hangs up while the program waits
  // for its reply.
  SimulatorProcess box(kSimulator, {"--radio-on", "--silent", "--hangup-after=1"});
  ASSERT_FALSE(box.SlavePath().empty());
  TerminalSession session(Vexoctrl({"/P=" + box.SlavePath()}));
  ASSERT_TRUE(session.WaitForText(
      3, "Hit Enter to try again, B to bybass test or any other key to exit..."))
      << session.Dump();
  EXPECT_EQ(session.RowText(1).substr(0, 28), "Initializing VEXO...Failed !");
  const std::string why = "VEXO-box doesn't respond, check connections and/or restart VEXO-box.";
  EXPECT_EQ(session.RowText(2).substr(0, why.size()), why);

  // A new attempt on the dead line fails again, from a cleared screen.
  std::size_t mark = session.Output().size();
  session.Type(Named(KeyName::kEnter));
  ASSERT_TRUE(session.WaitFor(
      [&] { return session.OutputSince(mark).find("Initializing") != std::string_view::npos; }));
  ASSERT_TRUE(session.WaitForText(3, "Hit Enter to try again")) << session.Dump();
  EXPECT_EQ(session.RowText(4).find_first_not_of(' '), std::string::npos) << session.Dump();

  session.Type(Char(U'b'));
  ASSERT_TRUE(BannerShown(session)) << session.Dump();
  session.Type(Named(KeyName::kEscape));
  ExpectTerminalGivenBack(session);
}

TEST(Vexoctrl, ALinePulledWhileRunningStillEndsCleanly) {
  SimulatorProcess box(kSimulator, {"--radio-on"});
  ASSERT_FALSE(box.SlavePath().empty());
  TerminalSession session(Vexoctrl({"/P=" + box.SlavePath()}));
  ASSERT_TRUE(BannerShown(session)) << session.Dump();
  ExpectIdleWait(session);
  box.Stop();
  // The program goes on waiting for its key, as idly as before.
  ExpectIdleWait(session);
  EXPECT_TRUE(BannerShown(session));

  auto pressed = std::chrono::steady_clock::now();
  session.Type(Named(KeyName::kEscape));
  ExpectTerminalGivenBack(session);
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::milliseconds(1500));
  // The power key could not be sent to a box that is gone.
  EXPECT_EQ(Occurrences(box.Logged("pc>box"), kPowerKey), 0);
}

TEST(Vexoctrl, UsageTextAndLongHelpStayReadableAfterTheProgram) {
  TerminalSession session(Vexoctrl({"/?"}));
  ASSERT_TRUE(session.WaitForText(15, "Press H for more help, ENTER to quit...")) << session.Dump();
  EXPECT_EQ(session.RowText(1).substr(0, 25), "Korvanta VEXO Controller.");
  EXPECT_EQ(session.RowText(4).substr(0, 25), "Usage: vexoctrl [/option]");
  EXPECT_EQ(session.CellAt(8, 4).ForegroundColour(), 15);
  session.Type(Char(U'h'));
  ExpectTerminalGivenBack(session, PromptKept::kNo);
  // The usage text and the long help do not fit the screen: its end is there.
  std::string screen = session.Dump();
  EXPECT_NE(screen.find("and 'path' is a valid directory path."), std::string::npos) << screen;
  EXPECT_NE(screen.find("2) Flash-mode."), std::string::npos) << screen;
  EXPECT_NE(screen.find("   Alt-key."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Press H"), std::string::npos) << screen;
}

TEST(Vexoctrl, ATerminalWithoutColoursIsRefusedUntouched) {
  SessionOptions options = Vexoctrl({});
  options.environment["TERM"] = "dumb";
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
  // Only the message: no screen switch, no colours, nothing else.
  std::string output = session.Output();
  ASSERT_EQ(output.substr(0, std::string_view(kPrompt).size()), kPrompt);
  output.erase(0, output.find('\n') + 1);
  // The message, then on standard error which terminal types work.
  EXPECT_EQ(
      output.rfind("Sorry! This program require VGA.\r\nvexoctrl: TERM=dumb shows no colours.", 0),
      0u)
      << output;
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << output;
  EXPECT_EQ(session.TermiosDifference(), "");
}

}  // namespace
}  // namespace e2e
