// The vexo command end to end, as a script runs it: standard input, output
// and error on pipes, no terminal, against vexobox-sim (the program, or the
// same box in this process where a case changes it between radios or looks
// into its flash RAM). Every subcommand, every exit status, the journal of
// writes of both programs, and the progress bar on a terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "harness/browser.h"
#include "harness/programs.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "sim/box_sim.h"
#include "support/child_process.h"
#include "support/flex_records.h"
#include "support/scratch_directory.h"
#include "support/text_lines.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;
using test_support::ChildOptions;
using test_support::ChildProcess;
using test_support::FileLines;
using test_support::Finished;
using test_support::Lines;
using test_support::ScratchDirectory;

namespace fs = std::filesystem;

// Both directories come from the build as macros. kSampleData ends in a slash, so file names are
// appended to it directly.
const std::string kVexo = std::string(VEXO_BINARY_DIR) + "/vexo";
const std::string kSampleData = std::string(VEXO_SOURCE_DIR) + "/data/";
const std::string kSampleRadio = kSampleData + "sim/sample_radio.flx";

// The upper limit handed to the waits on vexo and the box; it is generous because a whole load or
// a radio's writes must fit in it.
constexpr milliseconds kRun{30000};

using Image = test_support::FlexImage;
// An image maps an address, a pair of location and record number, to that record's bytes.
// Comparing two images therefore finds missing, extra and changed records in one step.
Image ReadImage(const std::string& path) { return test_support::ReadFlexImage(path); }

int Count(const std::string& text, const std::string& needle) {
  int count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// vexo with these arguments, its input, and the environment's additions.
Finished Vexo(std::vector<std::string> arguments,
              std::map<std::string, std::optional<std::string>> environment = {},
              std::string_view input = {}) {
  ChildOptions options;
  options.command = {kVexo};
  // The arguments go to the program as separate words with no shell between, so blanks and quotes
  // in a path need no escaping.
  options.command.insert(options.command.end(), arguments.begin(), arguments.end());
  options.environment = std::move(environment);
  return test_support::RunToEnd(std::move(options), input, kRun);
}

// Standard error without the progress lines that a run of more than a
// second says off a terminal ("flex: 40% (4 of 9 records)").
std::string WithoutProgress(const std::string& text) {
  static const std::regex progress(
      R"re((flex|download): [0-9]+% \([0-9]+ of [0-9]+ (records|bytes)\)\n)re");
  return std::regex_replace(text, progress, "");
}

// What a script reads never carries a terminal's control sequences.
void ExpectPlainText(const Finished& run) {
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.Describe();
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.Describe();
}

// A Flex-file of these records (address, record, data) in the system's layout.
std::string FlexText(const std::vector<std::tuple<std::uint16_t, std::uint8_t, Bytes>>& records) {
  // The numbers are hexadecimal, the length included. Address 0x2A, record 1 with the bytes 1 to 5
  // becomes "#002A:01/05" and, on the next line, "01 02 03 04 05 ".
  std::string text = "$ written by the test\r\n";
  char header[32];
  for (const auto& [address, record, data] : records) {
    std::snprintf(header, sizeof header, "#%04X:%02X/%02X\r\n", address, record,
                  static_cast<unsigned>(data.size()));
    text += header;
    for (std::uint8_t byte : data) {
      // The header has been appended already, so its buffer is free to be used again for each
      // byte.
      std::snprintf(header, sizeof header, "%02X ", byte);
      text += header;
    }
    text += "\r\n";
  }
  return text;
}

TEST(VexoFlex, WritesTheFileKeepsTheOldContentsAndTheUndoFilePutsEveryByteBack) {
  ScratchDirectory dir;
  const std::string once = dir.Path("once.flx"), back = dir.Path("back.flx");
  const std::string undo = dir.Path("U.FLX"), journal = dir.Path("journal.jsonl");
  const std::string flexed = kSampleData + "NETWORK.FLX";
  const Image original = ReadImage(kSampleRadio);
  const Image records = ReadImage(flexed);
  {
    SimulatorProcess box(kSimulator, {"--eeprom=" + kSampleRadio, "--save-eeprom=" + once});
    ASSERT_FALSE(box.SlavePath().empty());
    // FILE as the browser lists it, in the data directory.
    const Finished run =
        Vexo({"--port", box.SlavePath(), "--dir", kSampleData, "flex", "network", "--undo", undo},
             {{"VEXO_JOURNAL", journal}});
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(run.out, flexed +
                           ": 6 records written, 0 errors in flex-file, 0 errors from "
                           "VEXO-box; undo file " +
                           undo + "\n");
    EXPECT_EQ(WithoutProgress(run.err), "");
    ExpectPlainText(run);
    box.Stop();
  }
  Image expected = original;
  Image old_contents;
  for (const auto& [address, data] : records) {
    expected[address] = data;
    old_contents[address] = original.at(address);
  }
  EXPECT_EQ(ReadImage(once), expected);
  EXPECT_EQ(ReadImage(undo), old_contents);
  EXPECT_EQ(FileLines(undo).front(), "$ Undo file for " + flexed + "...\r");

  // One journal line a write, each verified, each naming the Flex-file.
  const std::vector<std::string> lines = FileLines(journal);
  ASSERT_EQ(lines.size(), records.size());
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("\"program\":\"vexo\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"verified\":true,\"error\":null,\"file\":\"" + flexed + "\"}"),
              std::string::npos)
        << line;
  }

  // The undo file by its path, flexed with vexo: every byte is back.
  {
    SimulatorProcess box(kSimulator, {"--eeprom=" + once, "--save-eeprom=" + back});
    const Finished run = Vexo({"--port=" + box.SlavePath(), "flex", undo});
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    box.Stop();
  }
  EXPECT_EQ(ReadImage(back), original);
}

// Each exit status and what is said with it. "{port}" is the simulator's
// slave path.
TEST(VexoExit, EachStatusSaysWhy) {
  ScratchDirectory dir;
  const std::string refused =
      dir.Write("REFUSED.FLX", FlexText({{0x2A, 1, {1, 2, 3, 4, 5}}, {0x0240, 1, {9}}}));
  struct Case {
    const char* name;
    std::vector<std::string> box;  // empty: no box
    std::vector<std::string> arguments;
    int exit_code;
    std::vector<std::string> err;  // lines that standard error holds
    std::string out;               // what standard output begins with
  };
  const std::vector<Case> cases = {
      {"a bad record of the Flex-file",
       {"--radio-on", "--eeprom=" + kSampleRadio},
       {"--port", "{port}", "--dir", kSampleData, "flex", "ONEBAD.FLX"},
       1,
       {"vexo: record 2 of the file: format error"},
       kSampleData + "ONEBAD.FLX: 2 records written, 1 error in flex-file, 0 errors from VEXO-box"},
      {"a record the radio refuses",
       {"--radio-on", "--eeprom=" + kSampleRadio},
       {"--port", "{port}", "flex", refused},
       1,
       {"vexo: record 2 of the file: Loc. 576 rec. 1 Failed: Can't store EEPROM element, Access deneid"},
       refused + ": 1 record written, 0 errors in flex-file, 1 error from VEXO-box"},
      {"a radio that does not come on",
       {"--presses=3"},
       {"--port", "{port}", "info"},
       1,
       {"vexo: Can't turn radio on, check connections"},
       ""},
      {"a radio to flex that does not come on",
       {"--presses=3"},
       {"--port", "{port}", "flex", kSampleData + "NETWORK.FLX"},
       1,
       {"vexo: Can't turn radio on, check connections"},
       ""},
      {"a device that is not there",
       {},
       {"--port", "/dev/vexo-no-such-port", "info"},
       3,
       {"vexo: Failed to open port /dev/vexo-no-such-port. (No such file or directory)"},
       ""},
      {"a port number out of range",
       {},
       {"--port", "5", "info"},
       2,
       {"vexo: --port takes 1 to 4 (COM1 to COM4) or a device path, not \"5\""},
       ""},
      {"a COM port whose device is not there",
       {},
       {"-p", "4", "info"},
       3,
       {"vexo: /dev/vexo-no-com4: Failed to open port Com4. (No such file or directory)"},
       ""},
      {"a box that stays silent",
       {"--silent"},
       {"-p{port}", "info"},
       3,
       {"vexo: {port}: VEXO-box doesn't respond, check connections and/or restart VEXO-box."},
       ""},
      {"an unknown option",
       {},
       {"--port", "2", "--fast", "info"},
       2,
       {"vexo: unknown option --fast", "Usage: vexo [--port P] [--dir D] info [--json]",
        "       vexo --help | --version"},
       ""},
      {"an option of another subcommand",
       {},
       {"flex", "X.FLX", "--json"},
       2,
       {"vexo: --json belongs to info, not to flex"},
       ""},
      {"a port that is no port",
       {},
       {"--port", "x", "info"},
       2,
       {"vexo: --port takes 1 to 4 (COM1 to COM4) or a device path, not \"x\""},
       ""},
      {"no FILE", {}, {"download"}, 2, {"vexo: download needs a FILE"}, ""},
      {"a FILE that is nowhere",
       {},
       {"--dir", dir.Dir(), "flex", "NOWHERE"},
       2,
       {"vexo: NOWHERE: no such file here or in the data directory " + dir.Dir()},
       ""},
      {"no number of radios",
       {},
       {"production", "X", "--count", "0"},
       2,
       {"vexo: --count takes a number of radios from 1 to 65535, not \"0\""},
       ""},
      {"help", {}, {"--help"}, 0, {}, "Usage: vexo [--port P] [--dir D] info [--json]\n"},
      {"the version", {}, {"--version"}, 0, {}, "vexo Version 1.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SimulatorProcess> box;
    std::vector<std::string> arguments = c.arguments;
    if (!c.box.empty()) {
      box.emplace(kSimulator, c.box);
      ASSERT_FALSE(box->SlavePath().empty());
      for (std::string& argument : arguments) {
        if (const std::size_t at = argument.find("{port}"); at != std::string::npos) {
          argument.replace(at, 6, box->SlavePath());
        }
      }
    }
    const Finished run = Vexo(arguments, {{"VEXO_COM4", "/dev/vexo-no-com4"}});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.Describe();
    const std::vector<std::string> said = Lines(run.err);
    for (std::string line : c.err) {
      if (box && line.find("{port}") != std::string::npos)
        line.replace(line.find("{port}"), 6, box->SlavePath());
      EXPECT_EQ(std::count(said.begin(), said.end(), line), 1)
          << "not one line \"" << line << "\"\n"
          << run.Describe();
    }
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.Describe();
    if (c.exit_code != 0 && c.out.empty()) {
      EXPECT_EQ(run.out, "");
    }
    ExpectPlainText(run);
  }
}

TEST(VexoInfo, TheWindowsLinesOrOneJsonObjectAScriptCanRead) {
  ScratchDirectory dir;
  const std::string radio =
      dir.Write("radio.flx", FlexText({{0x51, 1, {0x08, 0xC3}}, {0x61, 1, {0x01}}}));
  SimulatorProcess box(kSimulator, {"--eeprom=" + radio, "--versions=0A0B0C1D1E2F2A3B3C0000"});
  ASSERT_FALSE(box.SlavePath().empty());

  const Finished text = Vexo({"--port", box.SlavePath(), "info"});
  EXPECT_EQ(text.exit_code, 0) << text.Describe();
  EXPECT_EQ(text.out, "Call Processor : 0A.0B.0C\n"
                      "Modem DSP's    : 1D.1E\n"
                      "Speech Coder   : 2F.2A\n"
                      "Fault code: 08/C3\n"
                      "Fault description: MMI power down: No handset + MMI suicide timer expired.\n"
                      "Radio is SIM-Locked.\n"
                      "Connected to VEXO-Box ver. 3B.3C\n");

  const Finished json = Vexo({"--port", box.SlavePath(), "info", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.Describe();
  EXPECT_EQ(Count(json.out, "\n"), 1) << "one line";
  ChildOptions tool;
  tool.command = {
      "/usr/bin/env", "python3", "-c",
      "import json, sys\n"
      "o = json.load(sys.stdin)\n"
      "print(o['call_processor'], o['modem_dsp'], o['speech_coder'], o['box_version'],\n"
      "      o['fault_code'] + '/' + o['fault_sub'], o['sim_locked'], o['fault_text'])\n"};
  const Finished read = test_support::RunToEnd(tool, json.out);
  EXPECT_EQ(read.exit_code, 0) << read.Describe() << json.out;
  EXPECT_EQ(read.out,
            "0A.0B.0C 1D.1E 2F.2A 3B.3C 08/C3 True MMI power down: No handset + MMI suicide timer "
            "expired.\n");
  tool.command = {"/usr/bin/env", "python3", "-m", "json.tool"};
  EXPECT_EQ(test_support::RunToEnd(tool, json.out).exit_code, 0);
}

// The box in this process, so that the radio behind it can change between
// radios as on a production line.
class InProcessBox : public ::testing::Test {
 protected:
  void StartBox(sim::Scenario scenario) {
    box_ = std::make_unique<sim::BoxSimulator>(scenario);
    ASSERT_TRUE(box_->Start()) << box_->ErrorText();
  }
  // Slow answers: a signal finds a run in the middle of its elements.
  void StartSlowBox() {
    sim::Scenario slow;
    slow.answer_delay_ms = 100;
    StartBox(slow);
  }
  void TearDown() override {
    if (box_) box_->Stop();
  }
  void SetScenario(const std::function<void(sim::Scenario&)>& change) {
    sim::Scenario scenario = box_->CurrentScenario();
    change(scenario);
    box_->SetScenario(scenario);
  }
  ChildOptions VexoOptions(std::vector<std::string> arguments) {
    ChildOptions options;
    options.command = {kVexo, "--port", box_->SlavePath()};
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    return options;
  }

  std::unique_ptr<sim::BoxSimulator> box_;
};

using VexoProduction = InProcessBox;
using VexoWriters = InProcessBox;
using VexoFlexInterrupt = InProcessBox;
using sim::RequestFrame;
constexpr std::uint8_t kWriteRequest = 0xD8;

TEST_F(VexoProduction, ThreeRadiosTheSecondFailingWithoutStoppingTheThird) {
  ScratchDirectory dir;
  StartBox({});
  ASSERT_TRUE(box_->LoadEeprom(kSampleRadio));
  const std::string flexed = kSampleData + "NETWORK.FLX";
  const std::string log = dir.Path("line/production.jsonl");
  ChildProcess vexo(VexoOptions({"production", flexed, "--log", log, "--count", "3"}));
  ASSERT_TRUE(vexo.Started());
  for (int radio = 1; radio <= 3; ++radio) {
    SCOPED_TRACE("radio " + std::to_string(radio));
    ASSERT_TRUE(vexo.WaitFor(
        [&] {
          return Count(vexo.Err(), "Connect the next radio and press Enter (q ends)\n") == radio;
        },
        kRun))
        << vexo.Describe();
    // A radio of its own each time; the second refuses its Map 2 element 255.
    ASSERT_TRUE(box_->LoadEeprom(kSampleRadio));
    SetScenario([&](sim::Scenario& scenario) {
      scenario.write_answer = radio == 2 ? 0xF2 : 0x00;
      scenario.answer_element = 0xFF;
    });
    vexo.Write("\n");
    ASSERT_TRUE(vexo.WaitFor([&] { return Count(vexo.Out(), "\n") == radio; }, kRun))
        << vexo.Describe();
    EXPECT_FALSE(box_->RadioOn()) << "switched off before the next one is connected";
  }
  ASSERT_TRUE(vexo.WaitForExit(kRun)) << vexo.Describe();
  EXPECT_EQ(vexo.ExitCode(), 1) << vexo.Describe();
  const std::vector<std::string> out = Lines(vexo.Out());
  ASSERT_EQ(out.size(), 3u) << vexo.Describe();
  EXPECT_EQ(out[0], "radio 1: ok, 6 records written, 6 of 6 verified, call processor 01.02.03");
  EXPECT_EQ(out[1], "radio 2: FAILED, 5 records written, 5 of 6 verified, call processor 01.02.03: "
                    "record 6 of the file: Loc. 767 rec. 1 Failed: Can't store EEPROM element, "
                    "Access deneid");
  EXPECT_EQ(out[2], "radio 3: ok, 6 records written, 6 of 6 verified, call processor 01.02.03");

  const std::vector<std::string> lines = FileLines(log);
  ASSERT_EQ(lines.size(), 3u);
  const std::regex line_form(
      R"re(^\{"time":"[0-9T:.Z-]+","radio":([123]),"call_processor":"01\.02\.03","modem_dsp":"10\.11",)re"
      R"re("speech_coder":"20\.21","box_version":"30\.31","file":"[^"]+NETWORK\.FLX","records":6,)re"
      R"re("written":([56]),"verified":([56]),"result":"(ok|failed)","reason":"[^"]*","undo":"([^"]+)",)re"
      R"re("run":"[0-9a-f]{32}","station":"[^"]*","user":"[^"]+","port":"/dev/[^"]+"\}$)re");
  const char* results[] = {"ok", "failed", "ok"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i], match, line_form)) << lines[i];
    EXPECT_EQ(match[1], std::to_string(i + 1));
    EXPECT_EQ(match[4], results[i]);
    // Each radio's own undo file, beside the log.
    EXPECT_EQ(fs::path(match[5].str()).parent_path(), fs::path(log).parent_path());
    EXPECT_EQ(ReadImage(match[5].str()).size(), 6u) << match[5];
  }
}

std::size_t WriteRequests(const std::vector<RequestFrame>& frames) {
  return static_cast<std::size_t>(
      std::count_if(frames.begin(), frames.end(), [](const RequestFrame& frame) {
        return !frame.content.empty() && frame.content[0] == kWriteRequest;
      }));
}

// Until the box has taken `count` write requests in all, vexo's output read
// meanwhile (it writes nothing while it flexes).
bool WaitForWrites(sim::BoxControls& box, ChildProcess& vexo, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kRun;
  while (WriteRequests(box.Requests()) < count) {
    if (std::chrono::steady_clock::now() > deadline || vexo.ExitCode()) return false;
    vexo.WaitFor([] { return false; }, milliseconds(10));
  }
  return true;
}

// Each element of the Flex-file holds its old contents or the new ones, and
// the undo file (whole records only) holds the old contents of exactly the
// elements written.
void ExpectEachElementOldOrNewAndTheUndoFileWhole(sim::BoxControls& box, const std::string& flexed,
                                                  const std::string& undo, std::size_t written) {
  const Image original = ReadImage(kSampleRadio);
  const Image old_contents = ReadImage(undo);
  EXPECT_EQ(old_contents.size(), written) << "an undo record for every element written";
  for (const auto& [address, data] : ReadImage(flexed)) {
    const sim::ElementAddress element{static_cast<std::uint8_t>(address.first & 0xFF),
                                      static_cast<sim::Area>(address.first >> 8), address.second};
    const std::vector<std::uint8_t> held =
        box.Element(element).value_or(std::vector<std::uint8_t>{});
    if (old_contents.count(address) != 0) {
      EXPECT_EQ(held, data) << address.first;
      EXPECT_EQ(old_contents.at(address), original.at(address)) << address.first;
    } else {
      EXPECT_EQ(held, original.at(address)) << address.first;
    }
  }
}

// The box's tty as a program that opens it finds it: 2400 baud, lines
// edited and echoed, nothing like what vexo sets. Its settings when `set` is
// false.
std::optional<struct termios> TtyAsFound(const std::string& path, bool set) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct termios settings {};
  bool ok = ::tcgetattr(fd, &settings) == 0;
  if (ok && set) {
    settings.c_lflag |= ICANON | ECHO;
    ::cfsetispeed(&settings, B2400);
    ::cfsetospeed(&settings, B2400);
    ok = ::tcsetattr(fd, TCSANOW, &settings) == 0;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return settings;
}

// Ctrl+C and SIGTERM in vexo flex: the element being written is finished and
// no other begun; a second one ends the program at once. Either way the undo
// file and the journal are whole, the port has its settings back, and the
// status is 128 + the signal.
TEST_F(VexoFlexInterrupt, StopsAfterTheElementBeingWrittenOrAtOnceOnTheSecond) {
  struct Case {
    const char* name;
    std::vector<int> signals;
    int exit_code;
  };
  const Case cases[] = {
      {"Ctrl+C", {SIGINT}, 130},
      {"SIGTERM", {SIGTERM}, 143},
      {"Ctrl+C twice", {SIGINT, SIGINT}, 130},
  };
  StartSlowBox();
  const std::string flexed = kSampleData + "CUSTOMER.FLX";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    const std::string undo = dir.Path("undo.flx"), journal = dir.Path("journal.jsonl");
    ASSERT_TRUE(box_->LoadEeprom(kSampleRadio));
    ASSERT_TRUE(TtyAsFound(box_->SlavePath(), true));
    const std::size_t before = WriteRequests(box_->Requests());
    ChildOptions options = VexoOptions({"flex", flexed, "--undo", undo});
    options.environment["VEXO_JOURNAL"] = journal;
    ChildProcess vexo(options);
    ASSERT_TRUE(WaitForWrites(*box_, vexo, before + 2)) << vexo.Describe();
    for (std::size_t i = 0; i < c.signals.size(); ++i) {
      // Apart: a second signal sent while the first is pending is merged into it.
      if (i > 0) std::this_thread::sleep_for(milliseconds(30));
      vexo.Signal(c.signals[i]);
    }
    const std::size_t at_signal = WriteRequests(box_->Requests()) - before;
    ASSERT_TRUE(vexo.WaitForExit(kRun)) << vexo.Describe();
    EXPECT_EQ(vexo.ExitCode(), c.exit_code) << vexo.Describe();
    EXPECT_NE(vexo.Err().find("vexo: interrupted\n"), std::string::npos) << vexo.Describe();
    const std::optional<struct termios> left = TtyAsFound(box_->SlavePath(), false);
    ASSERT_TRUE(left);
    EXPECT_EQ(::cfgetospeed(&*left), B2400) << "the port's settings given back";
    EXPECT_EQ(left->c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO));
    const std::size_t written = WriteRequests(box_->Requests()) - before;
    EXPECT_LE(written, at_signal + 1) << "at most the element in progress is finished";
    EXPECT_LT(written, ReadImage(flexed).size());
    if (c.signals.size() == 1) {
      EXPECT_NE(vexo.Out().find(std::to_string(written) + " records written"), std::string::npos)
          << vexo.Describe();
      EXPECT_NE(vexo.Out().find("(interrupted)"), std::string::npos) << vexo.Describe();
    }
    ExpectEachElementOldOrNewAndTheUndoFileWhole(*box_, flexed, undo, written);
    const std::vector<std::string> lines = FileLines(journal);
    if (c.signals.size() == 1) {
      EXPECT_EQ(lines.size(), written);
    } else {
      // Ending at once may cut the element in progress before its line: every
      // other write is there, and no line is half written.
      EXPECT_GE(lines.size() + 1, written);
      EXPECT_LE(lines.size(), written);
    }
    for (const std::string& line : lines) EXPECT_EQ(line.back(), '}') << line;
  }
}

// Ctrl+C or SIGTERM at the prompt, between radios or in the middle of one:
// the line ends (after the element being written), says so, and the status
// tells a script it was interrupted.
TEST_F(VexoProduction, AnInterruptEndsTheLineWith128AndTheSignal) {
  enum class When { kFirstPrompt, kSecondPrompt, kInTheRadio };
  struct Case {
    const char* name;
    When when;
    int signal_number;
    int exit_code;
    std::size_t log_lines;
    const char* said;
  };
  const Case cases[] = {
      {"Ctrl+C at the first prompt", When::kFirstPrompt, SIGINT, 130, 0,
       "vexo: interrupted: the line ends before its first radio\n"},
      {"SIGTERM between two radios", When::kSecondPrompt, SIGTERM, 143, 1,
       "vexo: interrupted: the line ends after radio 1\n"},
      {"Ctrl+C in the middle of a radio", When::kInTheRadio, SIGINT, 130, 1,
       "vexo: interrupted: the line ends after radio 1\n"},
  };
  StartSlowBox();
  const std::string flexed = kSampleData + "CUSTOMER.FLX";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory dir;
    ASSERT_TRUE(box_->LoadEeprom(kSampleRadio));
    const std::size_t before = WriteRequests(box_->Requests());
    ChildProcess vexo(VexoOptions({"production", flexed, "--log", dir.Path("log.jsonl")}));
    ASSERT_TRUE(
        vexo.WaitFor([&] { return Count(vexo.Err(), "Connect the next radio") == 1; }, kRun))
        << vexo.Describe();
    if (c.when != When::kFirstPrompt) vexo.Write("\n");
    if (c.when == When::kSecondPrompt) {
      ASSERT_TRUE(
          vexo.WaitFor([&] { return Count(vexo.Err(), "Connect the next radio") == 2; }, kRun))
          << vexo.Describe();
    }
    if (c.when == When::kInTheRadio) {
      ASSERT_TRUE(WaitForWrites(*box_, vexo, before + 2)) << vexo.Describe();
    }
    vexo.Signal(c.signal_number);
    ASSERT_TRUE(vexo.WaitForExit(kRun)) << vexo.Describe();
    EXPECT_EQ(vexo.ExitCode(), c.exit_code) << vexo.Describe();
    EXPECT_NE(vexo.Err().find(c.said), std::string::npos) << vexo.Describe();
    const std::vector<std::string> log = FileLines(dir.Path("log.jsonl"));
    ASSERT_EQ(log.size(), c.log_lines);
    if (c.when == When::kInTheRadio) {
      EXPECT_NE(log[0].find("\"result\":\"failed\""), std::string::npos) << log[0];
      EXPECT_NE(log[0].find("interrupted after the element being written"), std::string::npos)
          << log[0];
      EXPECT_NE(vexo.Out().find("radio 1: FAILED"), std::string::npos) << vexo.Describe();
      const std::regex undo_field(R"re("undo":"([^"]+)")re");
      std::smatch match;
      ASSERT_TRUE(std::regex_search(log[0], match, undo_field)) << log[0];
      ExpectEachElementOldOrNewAndTheUndoFileWhole(*box_, flexed, match[1],
                                                   WriteRequests(box_->Requests()) - before);
    }
  }
}

TEST_F(VexoProduction, QOrTheEndOfInputEndsTheLineWithNoRadio) {
  ScratchDirectory dir;
  StartBox({});
  // The empty string stands for an input that ends at once. In both cases a single prompt is
  // printed, nothing appears on standard output and the status is 0.
  for (const char* input : {"q\n", ""}) {
    SCOPED_TRACE(input);
    const Finished run = test_support::RunToEnd(
        VexoOptions({"production", kSampleData + "NETWORK.FLX", "--log", dir.Path("log.jsonl")}),
        input, kRun);
    EXPECT_EQ(run.exit_code, 0) << run.Describe();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Connect the next radio and press Enter (q ends)\n");
  }
}

// A small Flash-file: an S0 header, `records` S1 records of 16 bytes and S9.
std::string FlashText(int records) {
  const auto record = [](char type, std::uint16_t address, const Bytes& data) {
    char text[8];
    std::uint32_t sum =
        static_cast<std::uint32_t>(data.size() + 3) + (address >> 8) + (address & 0xFF);
    std::string line = std::string("S") + type;
    std::snprintf(text, sizeof text, "%02X%04X", static_cast<unsigned>(data.size() + 3), address);
    line += text;
    for (std::uint8_t byte : data) {
      std::snprintf(text, sizeof text, "%02X", byte);
      line += text;
      sum += byte;
    }
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(~sum & 0xFF));
    return line + text + "\r\n";
  };
  std::string text = record('0', 0, Bytes{'t', 'e', 's', 't'});
  for (int i = 0; i < records; ++i) {
    Bytes data(16);
    for (std::size_t k = 0; k < data.size(); ++k) data[k] = static_cast<std::uint8_t>(i * 16 + k);
    text += record('1', static_cast<std::uint16_t>(i * 16), data);
  }
  return text + record('9', 0, {});
}

// The data sum of FlashText(records), as four hex digits.
std::string FlashChecksum(int records) {
  unsigned sum = 0;
  // Adds the same bytes that FlashText writes, without headers, addresses or record checksums.
  // Eight records hold 0 to 127, whose sum 8128 is "1FC0".
  for (int i = 0; i < records * 16; ++i) sum += static_cast<std::uint8_t>(i);
  char text[8];
  // Only the low 16 bits count: 40 records add up to 73408, or 0x11EC0, which is given as "1EC0".
  std::snprintf(text, sizeof text, "%04X", sum & 0xFFFF);
  return text;
}

using VexoDownload = InProcessBox;

TEST_F(VexoDownload, LoadsTheFileOverwritesCodeInTheBoxAndEndsAt9600) {
  ScratchDirectory dir;
  const std::string path = dir.Write("SMALL.HEX", FlashText(40));
  sim::Scenario scenario;
  scenario.flash_code = sim::FlashCode{"Radio software 1.00 in the box", 4096, 0x1234};
  StartBox(scenario);
  // FILE as the browser lists it, in the data directory.
  const Finished run =
      test_support::RunToEnd(VexoOptions({"--dir", dir.Dir(), "download", "small"}), {}, kRun);
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  EXPECT_EQ(run.out, dir.Dir() + "SMALL.HEX: loaded into the box at 38400 baud, checksum " +
                         FlashChecksum(40) + " confirmed by the box\n");
  EXPECT_EQ(WithoutProgress(run.err), "vexo: the box holds code already; it is overwritten\n")
      << "no progress bar off a terminal";
  ASSERT_TRUE(box_->FlashRam().has_value());
  EXPECT_EQ(box_->FlashRam()->checksum, std::stoul(FlashChecksum(40), nullptr, 16));
  EXPECT_EQ(box_->BoxBaud(), 9600);
}

TEST_F(VexoDownload, AChecksumTheBoxDoesNotConfirmFailsAndClearsItsRam) {
  ScratchDirectory dir;
  const std::string path = dir.Write("SMALL.HEX", FlashText(8));
  sim::Scenario scenario;
  scenario.wrong_load_checksum = true;
  StartBox(scenario);
  const Finished run = test_support::RunToEnd(VexoOptions({"download", path}), {}, kRun);
  EXPECT_EQ(run.exit_code, 1) << run.Describe();
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(WithoutProgress(run.err),
            "vexo: File downloaded, but VEXO didn't respond with correct\n"
            "vexo: S Record Checksum. (Should be " +
                FlashChecksum(8) + ".)\n");
  EXPECT_FALSE(box_->FlashRam().has_value());
  EXPECT_EQ(box_->BoxBaud(), 9600);
}

TEST_F(VexoDownload, CtrlCStopsTheLoadAsEscDoesAndBothEndsGoBackTo9600) {
  ScratchDirectory dir;
  const std::string path = dir.Write("LARGE.HEX", FlashText(3000));
  StartBox({});
  ChildProcess vexo(VexoOptions({"download", path}));
  // Well into the load.
  ASSERT_TRUE(box_->WaitForLog(sim::Direction::kPcToBox, 4000, kRun));
  vexo.Signal(SIGINT);
  ASSERT_TRUE(vexo.WaitForExit(kRun)) << vexo.Describe();
  EXPECT_LT(box_->Log().Count(sim::Direction::kPcToBox), fs::file_size(path) / 2)
      << "the rest of the file is not sent";
  EXPECT_EQ(vexo.ExitCode(), 130) << vexo.Describe();
  EXPECT_EQ(vexo.Out(), "");
  EXPECT_EQ(WithoutProgress(vexo.Err()), "vexo: Downloading stoped !\nvexo: interrupted\n");
  EXPECT_EQ(box_->BoxBaud(), 9600);
}

TEST_F(VexoDownload, OnATerminalTheBarGoesToStandardErrorAndNoScreenIsTaken) {
  ScratchDirectory dir;
  const std::string path = dir.Write("SMALL.HEX", FlashText(200));
  StartBox({});
  SessionOptions options;
  options.command = {kVexo, "--port", box_->SlavePath(), "download", path};
  // The session gives vexo a terminal instead of pipes, and that is what makes the bar appear; the
  // first download test shows that it stays away otherwise.
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForExit(kRun)) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0") << session.Output();
  const std::string& output = session.Output();
  // The leading carriage return draws the bar over itself on one line. The first form sought is
  // the bar still empty, the second the full one with its line ended.
  EXPECT_NE(output.find("\rLoading S Records [....."), std::string::npos) << output;
  EXPECT_NE(output.find("\rLoading S Records [########################################] 100%\r\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find(": loaded into the box at 38400 baud"), std::string::npos) << output;
  EXPECT_EQ(output.find("\x1b["), std::string::npos) << "no screen, no colours";
  EXPECT_FALSE(session.AlternateScreen());
}

TEST(VexoJournal, AJournalThatCannotBeWrittenIsSaidOnceAndStopsNothing) {
  ScratchDirectory dir;
  const std::string blocked = dir.Write("plain") + "/journal.jsonl";
  SimulatorProcess box(kSimulator, {"--radio-on", "--eeprom=" + kSampleRadio});
  const Finished run = Vexo({"--port", box.SlavePath(), "--dir", kSampleData, "flex", "CUSTOMER"},
                            {{"VEXO_JOURNAL", blocked}});
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  EXPECT_EQ(WithoutProgress(run.err), "vexo: the journal of writes cannot be written (open " +
                                          blocked +
                                          ": Not a directory); the writes go on without it\n");
  EXPECT_NE(run.out.find(": 9 records written"), std::string::npos) << run.Describe();
}

TEST(VexoJournal, WithoutVexoJournalItGoesIntoTheStateDirectory) {
  ScratchDirectory dir;
  SimulatorProcess box(kSimulator, {"--radio-on", "--eeprom=" + kSampleRadio});
  const Finished run =
      Vexo({"--port", box.SlavePath(), "--dir", kSampleData, "flex", "DISPLAY"},
           {{"VEXO_JOURNAL", std::nullopt}, {"XDG_STATE_HOME", dir.Path("state")}});
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  EXPECT_EQ(FileLines(dir.Path("state/vexoctrl/journal.jsonl")).size(), 2u);
  const Finished off = Vexo({"--port", box.SlavePath(), "--dir", kSampleData, "flex", "DISPLAY"},
                            {{"VEXO_JOURNAL", "off"}, {"XDG_STATE_HOME", dir.Path("state")}});
  EXPECT_EQ(off.exit_code, 0) << off.Describe();
  EXPECT_EQ(FileLines(dir.Path("state/vexoctrl/journal.jsonl")).size(), 2u) << "off: nothing more";
}

// The browser of vexoctrl on the sample data, down to DISPLAY.
void DownToDisplay(TerminalSession& session) {
  ASSERT_TRUE(session.WaitForText(4, "File info : ", kBrowserShown)) << session.Dump();
  ASSERT_TRUE(session.WaitForText(4, "File info : BADRECS")) << session.Dump();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(session.Type(Named(KeyName::kDown)));
  ASSERT_TRUE(session.WaitForText(4, "File info : DISPLAY")) << session.Dump();
}

// vexoctrl journals its writes too, and says after its screen that it could not.
TEST(VexoctrlJournal, FlexingFromTheBrowserIsJournalledAndAFailureSaidAfterTheScreen) {
  ScratchDirectory dir;
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable ? "writable" : "blocked");
    const std::string journal =
        writable ? dir.Path("journal.jsonl") : dir.Write("plain") + "/journal.jsonl";
    SimulatorProcess box(kSimulator, {"--radio-on", "--eeprom=" + kSampleRadio});
    SessionOptions options = BrowserOptions(box.SlavePath(), kSampleData);
    options.environment["VEXO_JOURNAL"] = journal;
    options.working_directory = dir.Dir();
    TerminalSession session(options);
    ASSERT_NO_FATAL_FAILURE(DownToDisplay(session));
    ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
    ASSERT_TRUE(session.WaitFor(
        [&] {
          return session.Dump().find("Operation compleeted succesfully !") != std::string::npos;
        },
        milliseconds(15000)))
        << session.Dump();
    const std::size_t mark = session.Output().size();
    ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
    ASSERT_TRUE(session.WaitForText(4, "File info : DISPLAY")) << session.Dump();
    ASSERT_TRUE(session.Type(Named(KeyName::kEscape)));
    ASSERT_TRUE(session.WaitForExit()) << session.Dump();
    EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
    const std::string after = std::string(session.OutputSince(mark));
    const std::string warning = "vexoctrl: the journal of writes cannot be written";
    if (writable) {
      const std::vector<std::string> lines = FileLines(journal);
      ASSERT_EQ(lines.size(), 2u);
      for (const std::string& line : lines) {
        EXPECT_NE(line.find("\"program\":\"vexoctrl\",\"port\":\"" + box.SlavePath() + "\""),
                  std::string::npos)
            << line;
      }
      EXPECT_EQ(after.find(warning), std::string::npos);
    } else {
      EXPECT_EQ(Count(after, warning), 1) << after;
      // Said on the user's screen, after the alternate screen is left.
      EXPECT_GT(after.find(warning), after.rfind("\x1b[?1049l")) << after;
    }
  }
}

// The undo file, the journal and the production log are the program's own
// files: against whatever stands at their path, none waits on opening, none
// is written through a symbolic link or into what is no regular file (said,
// with nothing written into the radio), and a new one is made 0600.
TEST_F(VexoWriters, TheUndoFileTheJournalAndTheLogAgainstWhatStandsAtTheirPath) {
  StartBox({});
  enum class Writer { kUndo, kJournal, kLog };
  enum class Place { kNothing, kFifo, kLink, kDanglingLink, kDirectory, kReadOnly };
  const bool root = ::geteuid() == 0;
  const std::string flexed = kSampleData + "NETWORK.FLX";
  const std::pair<Writer, const char*> writers[] = {
      {Writer::kUndo, "--undo"}, {Writer::kJournal, "VEXO_JOURNAL"}, {Writer::kLog, "--log"}};
  const std::pair<Place, const char*> places[] = {
      {Place::kNothing, "nothing"},       {Place::kFifo, "a FIFO"},
      {Place::kLink, "a symbolic link"},  {Place::kDanglingLink, "a dangling link"},
      {Place::kDirectory, "a directory"}, {Place::kReadOnly, "a read-only file"}};
  for (const auto& [writer, writer_name] : writers) {
    for (const auto& [place, place_name] : places) {
      SCOPED_TRACE(std::string(writer_name) + " naming " + place_name);
      ScratchDirectory dir;
      const std::string path = dir.Path("own.file"), target = dir.Path("target");
      std::string reason;  // empty: it is written
      switch (place) {
        case Place::kNothing: break;
        case Place::kFifo:
          ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
          reason = "not a regular file";
          break;
        case Place::kLink:
          dir.Write("target", "old");
          fs::create_symlink(target, path);
          reason = "a symbolic link, which this file is never written through";
          break;
        case Place::kDanglingLink:
          fs::create_symlink(target, path);
          reason = "a symbolic link, which this file is never written through";
          break;
        case Place::kDirectory:
          dir.MakeDirectory("own.file");
          reason = "Is a directory";
          break;
        case Place::kReadOnly:
          dir.Write("own.file", "");
          fs::permissions(path, fs::perms::owner_read);
          // Root writes it anyway; a journal that cannot be written stops nothing.
          if (!root && writer != Writer::kJournal) reason = "Permission denied";
          break;
      }
      ASSERT_TRUE(box_->LoadEeprom(kSampleRadio));
      const std::size_t requests = WriteRequests(box_->Requests());
      ChildOptions options;
      std::string input;
      switch (writer) {
        case Writer::kUndo: options = VexoOptions({"flex", flexed, "--undo", path}); break;
        case Writer::kJournal:
          options = VexoOptions({"flex", flexed});
          options.environment["VEXO_JOURNAL"] = path;
          break;
        case Writer::kLog:
          options = VexoOptions({"production", flexed, "--log", path, "--count", "1"});
          input = "\n";
          break;
      }
      const Finished run = test_support::RunToEnd(options, input, kRun);
      const std::size_t writes = WriteRequests(box_->Requests()) - requests;
      if (reason.empty()) {
        EXPECT_EQ(run.exit_code, 0) << run.Describe();
        EXPECT_EQ(writes, 6u);
        if (place == Place::kNothing) {
          EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                    fs::perms::owner_read | fs::perms::owner_write);
        }
        continue;
      }
      EXPECT_EQ(run.exit_code, 1) << run.Describe();
      EXPECT_NE(run.err.find("open " + path + ": " + reason), std::string::npos) << run.Describe();
      EXPECT_EQ(writes, 0u) << "nothing is written into the radio";
      EXPECT_EQ(run.out, "");
      if (place == Place::kLink) {
        EXPECT_EQ(dir.Read("target"), "old");
      }
      if (place == Place::kDanglingLink) {
        EXPECT_FALSE(fs::exists(target));
      }
      if (place == Place::kFifo) {
        EXPECT_TRUE(fs::is_fifo(path));
      }
    }
  }
}

// Two stations of a line, started in the same second with one log: each
// radio's undo file is its own, and names another run took are passed by.
TEST(VexoProductionUndo, StationsStartedInTheSameSecondNeverShareAnUndoFile) {
  ScratchDirectory dir;
  const std::string log = dir.Path("line/production.jsonl");
  fs::create_directories(dir.Path("line"));
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string station;
  for (const char* c = host; *c != '\0'; ++c)
    station += std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '_' ? *c : '_';
  // Another run's undo files of the first radio, for every second the runs may start in.
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> taken;
  for (int second = -1; second <= 20; ++second) {
    const std::time_t when =
        std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    taken.push_back(dir.Write("line/undo-" + station + "-" + stamp + "-1.flx", "taken"));
  }
  SimulatorProcess first(kSimulator, {"--radio-on", "--eeprom=" + kSampleRadio});
  SimulatorProcess second(kSimulator, {"--radio-on", "--eeprom=" + kSampleRadio});
  std::vector<std::unique_ptr<ChildProcess>> stations;
  for (const SimulatorProcess* box : {&first, &second}) {
    ChildOptions options;
    options.command = {
        kVexo,   "--port", box->SlavePath(), "production", kSampleData + "NETWORK.FLX",
        "--log", log,      "--count",        "2"};
    stations.push_back(std::make_unique<ChildProcess>(options));
    ASSERT_TRUE(stations.back()->Started());
  }
  for (auto& station_run : stations) station_run->Write("\n\n");
  for (auto& station_run : stations) {
    ASSERT_TRUE(station_run->WaitForExit(kRun)) << station_run->Describe();
    EXPECT_EQ(station_run->ExitCode(), 0) << station_run->Describe();
  }
  const std::vector<std::string> lines = FileLines(log);
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> undo_files;
  const std::regex undo_field(R"re("undo":"([^"]+)")re");
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match, undo_field)) << line;
    undo_files.push_back(match[1]);
    EXPECT_EQ(ReadImage(match[1]).size(), 6u) << "one radio's records: " << match[1];
    EXPECT_NE(match[1].str().find("/undo-" + station + "-"), std::string::npos) << match[1];
  }
  std::sort(undo_files.begin(), undo_files.end());
  EXPECT_EQ(std::adjacent_find(undo_files.begin(), undo_files.end()), undo_files.end());
  for (const std::string& path : taken) {
    std::ifstream file(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "taken") << path;
  }
}

// vexoctrl's undo.flx in the working directory as a FIFO: Ctrl+Enter says it
// cannot be created, and the screen goes on (the open once waited for ever).
TEST(VexoctrlUndo, AFifoUndoFileIsRefusedWithoutFreezingTheScreen) {
  ScratchDirectory dir;
  ASSERT_EQ(::mkfifo(dir.Path("undo.flx").c_str(), 0600), 0);
  SimulatorProcess box(kSimulator, {"--radio-on", "--eeprom=" + kSampleRadio});
  SessionOptions options = BrowserOptions(box.SlavePath(), kSampleData);
  options.working_directory = dir.Dir();
  TerminalSession session(options);
  ASSERT_NO_FATAL_FAILURE(DownToDisplay(session));
  // Ctrl+J is the Ctrl+Enter that every terminal sends.
  ASSERT_TRUE(session.Type(Char(U'j', kCtrl)));
  ASSERT_TRUE(session.WaitFor(
      [&] { return session.Dump().find("Can't create undo file") != std::string::npos; },
      milliseconds(15000)))
      << session.Dump();
  EXPECT_TRUE(fs::is_fifo(dir.Path("undo.flx")));
  for (int attempt = 0; attempt < 6 && session.Running(); ++attempt) {
    session.Type(Named(KeyName::kEscape));
    session.WaitForExit(milliseconds(1500));
  }
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");
}

// A JSON reader's view of one line: the values named, or the reader's complaint.
std::string ReadJson(const std::string& line, const std::string& expression) {
  ChildOptions tool;
  tool.command = {
      "/usr/bin/env", "python3", "-c",
      "import json, sys\no = json.loads(sys.stdin.read())\nprint(" + expression + ")\n"};
  const Finished read = test_support::RunToEnd(tool, line);
  return read.exit_code == 0 ? read.out : "not JSON: " + read.err + line;
}

// --json as a script reads it: the schema and the port beside the answer,
// and on a failure an error object on standard output as well as the text
// on standard error.
TEST(VexoJson, TheSchemaThePortAndAnErrorObjectOnFailure) {
  SimulatorProcess box(kSimulator, {"--radio-on", "--eeprom=" + kSampleRadio});
  SimulatorProcess off(kSimulator, {"--presses=3"});
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    std::string read;  // what the reader prints
  };
  const std::vector<Case> cases = {
      {"an answer",
       {"-p", box.SlavePath(), "info", "--json"},
       0,
       "1 " + box.SlavePath() + " 01.02.03\n"},
      {"no box",
       {"--json", "info", "--port", "/dev/vexo-no-such-port"},
       3,
       "1 /dev/vexo-no-such-port no_box Failed to open port /dev/vexo-no-such-port. (No such file or "
       "directory)\n"},
      {"a radio that does not come on",
       {"info", "--port", off.SlavePath(), "--json"},
       1,
       "1 " + off.SlavePath() + " failed Can't turn radio on, check connections\n"},
      {"a usage error",
       {"info", "--json", "--port", "9"},
       2,
       "1  usage --port takes 1 to 4 (COM1 to COM4) or a device path, not \"9\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Finished run = Vexo(c.arguments, {{"VEXO_COM1", std::nullopt}});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.Describe();
    EXPECT_EQ(Count(run.out, "\n"), 1) << run.Describe();
    const std::string expression =
        c.exit_code == 0 ? "o['schema'], o['port'], o['call_processor']"
                         : "o['schema'], o['port'], o['error']['code'], o['error']['message']";
    EXPECT_EQ(ReadJson(run.out, expression), c.read);
    if (c.exit_code != 0) {
      EXPECT_NE(run.err, "") << "the text on standard error as well";
    }
  }
}

// Off a terminal a long run says how far it is, in plain lines at most once
// a second, each further than the last.
TEST_F(VexoDownload, OffATerminalProgressIsPlainLinesEachFurtherThanTheLast) {
  ScratchDirectory dir;
  const std::string path = dir.Write("LARGE.HEX", FlashText(1500));
  StartBox({});
  const Finished run = test_support::RunToEnd(VexoOptions({"download", path}), {}, kRun);
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  const std::regex form(R"re(^download: ([0-9]+)% \(([0-9]+) of ([0-9]+) bytes\)$)re");
  int last = -1;
  int lines = 0;
  for (const std::string& line : Lines(run.err)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, form)) << line << "\n" << run.Describe();
    const int percent = std::stoi(match[1]);
    EXPECT_GT(percent, last) << line;
    last = percent;
    EXPECT_EQ(std::stoull(match[3]), fs::file_size(path)) << line;
    EXPECT_EQ(std::stoull(match[2]) * 100 / std::stoull(match[3]), static_cast<unsigned>(percent))
        << line;
    ++lines;
  }
  EXPECT_GT(lines, 0) << "a load of seconds is not silent\n" << run.Describe();
  ExpectPlainText(run);
}

TEST_F(VexoFlexInterrupt, OffATerminalFlexingSaysHowManyRecordsAreDone) {
  StartSlowBox();
  ASSERT_TRUE(box_->LoadEeprom(kSampleRadio));
  const Finished run =
      test_support::RunToEnd(VexoOptions({"flex", kSampleData + "CUSTOMER.FLX"}), {}, kRun);
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  const std::regex form(R"re(^flex: ([0-9]+)% \(([0-9]) of 9 records\)$)re");
  const std::vector<std::string> lines = Lines(run.err);
  EXPECT_FALSE(lines.empty()) << run.Describe();
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST(VexoPorts, ListsTheSerialDevicesWithoutABox) {
  const Finished run = Vexo({"ports"});
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  for (const std::string& line : Lines(run.out)) EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
  EXPECT_TRUE(run.out.empty() != run.err.empty()) << "devices, or a word that there are none\n"
                                                  << run.Describe();
}

// The journal a production line can use: every line names the run (one id
// a process), the station, the user, the port and the radio as it gave
// itself (its versions and the identification element), and the Flex-file
// by its absolute path, whatever way FILE was given.
TEST(VexoJournal, EveryLineNamesTheRunTheStationTheUserThePortAndTheRadio) {
  ScratchDirectory dir;
  const std::string journal = dir.Path("journal.jsonl");
  fs::copy_file(kSampleData + "DISPLAY.FLX", dir.Path("DISPLAY.FLX"));
  SimulatorProcess box(kSimulator, {"--eeprom=" + kSampleRadio});
  for (int run = 0; run < 2; ++run) {
    ChildOptions options;
    options.command = {kVexo, "-p", box.SlavePath(), "flex", "./DISPLAY.FLX"};
    options.environment["VEXO_JOURNAL"] = journal;
    options.working_directory = dir.Dir();
    const Finished flexed = test_support::RunToEnd(options, {}, kRun);
    ASSERT_EQ(flexed.exit_code, 0) << flexed.Describe();
  }
  const std::vector<std::string> lines = FileLines(journal);
  ASSERT_EQ(lines.size(), 4u);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::string user =
      ReadJson("{}", "__import__('pwd').getpwuid(__import__('os').geteuid()).pw_name");
  std::vector<std::string> runs;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ReadJson(line, "o['station'], o['user'], o['port'], o['file']"),
              std::string(host) + " " + user.substr(0, user.size() - 1) + " " + box.SlavePath() +
                  " " + dir.Path("DISPLAY.FLX") + "\n");
    EXPECT_EQ(ReadJson(line, "o['radio']['call_processor'], o['radio']['modem_dsp'], "
                             "o['radio']['speech_coder'], o['radio']['box_version'], "
                             "o['radio']['identification']"),
              "01.02.03 10.11 20.21 30.31 " +
                  std::string("534152564"
                              "54C2D544B") +
                  "\n");
    runs.push_back(ReadJson(line, "o['run']"));
    EXPECT_TRUE(std::regex_match(runs.back(), std::regex("[0-9a-f]{32}\n"))) << runs.back();
  }
  EXPECT_EQ(runs[0], runs[1]) << "one id a run";
  EXPECT_EQ(runs[2], runs[3]);
  EXPECT_NE(runs[0], runs[2]) << "another for the next run";
}

TEST(VexoInstall, TheInstalledCommandFindsTheInstalledDataAndHasItsManualPage) {
  ScratchDirectory scratch;
  const std::string prefix = scratch.Path("prefix");
  const std::string install = std::string("\"") + VEXO_CMAKE_COMMAND + "\" --install \"" +
                              VEXO_BINARY_DIR + "\" --prefix \"" + prefix + "\" >/dev/null";
  ASSERT_EQ(std::system(install.c_str()), 0);
  EXPECT_TRUE(fs::exists(prefix + "/share/man/man1/vexo.1"));
  SimulatorProcess box(kSimulator, {"--radio-on", "--eeprom=" + kSampleRadio});
  ChildOptions options;
  // No data directory given: the installed one is used.
  options.command = {prefix + "/bin/vexo", "--port", box.SlavePath(), "flex", "CUSTOMER"};
  const Finished run = test_support::RunToEnd(options, {}, kRun);
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  EXPECT_EQ(run.out.rfind(prefix + "/share/vexoctrl/CUSTOMER.FLX: 9 records written", 0), 0u)
      << run.Describe();

  // The completion, where bash-completion looks for it by the command's name.
  const std::string completion = prefix + "/share/bash-completion/completions/vexo";
  ASSERT_TRUE(fs::exists(completion));
  scratch.Write("FIRST.FLX");
  scratch.Write("SECOND.HEX");
  struct Case {
    std::string words;  // the command line up to the cursor
    std::string offered;
  };
  const std::vector<Case> cases = {
      {"vexo ''", "download flex info ports production"},
      {"vexo fl", "flex"},
      {"vexo -p /dev/x flex --u", "--undo"},
      {"vexo info --j", "--json"},
      {"vexo production F --c", "--count"},
      {"vexo flex " + scratch.Dir(), scratch.Path("FIRST.FLX") + " " + scratch.Path("prefix")},
      {"vexo download " + scratch.Dir(), scratch.Path("SECOND.HEX") + " " + scratch.Path("prefix")},
      {"vexo --port ''", "1 2 3 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    ChildOptions bash;
    bash.command = {"/bin/bash", "-c",
                    "source \"$0\"; COMP_WORDS=(" + c.words +
                        "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));"
                        " _vexo; printf '%s\\n' \"${COMPREPLY[@]}\" | sort | tr '\\n' ' '",
                    completion};
    // No devices of this machine among the ports offered.
    bash.environment["PATH"] = prefix + "/nowhere:/usr/bin:/bin";
    const Finished offered = test_support::RunToEnd(bash);
    EXPECT_EQ(offered.exit_code, 0) << offered.Describe();
    EXPECT_EQ(offered.out, c.offered + " ");
  }
}

}  // namespace
}  // namespace e2e
