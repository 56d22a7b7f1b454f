// vexo driving several boxes at once, one --port each, as a production rig
// runs it: every box's radio flexed (or radio after radio on every box),
// each with its own undo file, one journal and one log whose lines name
// their port, every line of output prefixed with its port, and a box that
// cannot be reached stopping none of the others.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness/programs.h"
#include "sim/box_sim.h"
#include "support/child_process.h"
#include "support/scratch_directory.h"
#include "support/simulated_boxes.h"
#include "support/text_lines.h"

namespace e2e {
namespace {

using test_support::FileLines;
using test_support::Finished;
using test_support::Lines;
using test_support::ScratchDirectory;
using test_support::SimulatedBoxes;

const std::string kVexo = std::string(VEXO_BINARY_DIR) + "/vexo";
constexpr std::chrono::milliseconds kRun{60000};
constexpr int kRecords = 8;
const std::string kNoBox = "/dev/vexo-no-such-box";

std::multiset<std::string> Sorted(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.end()};
}

std::string Field(const std::string& line, const std::string& key) {
  const std::regex pattern("\"" + key + "\":(\"([^\"]*)\"|[0-9a-z]+)");
  std::smatch match;
  if (!std::regex_search(line, match, pattern)) return "<none>";
  return match[2].matched ? match[2].str() : match[1].str();
}

// Standard error without the progress lines a run of more than a second
// says off a terminal, each after its port.
std::string WithoutProgress(const std::string& text) {
  static const std::regex progress(R"re([^\n]*: flex: [0-9]+% \([0-9]+ of [0-9]+ records\)\n)re");
  return std::regex_replace(text, progress, "");
}

class VexoSeveralBoxes : public ::testing::Test {
 protected:
  VexoSeveralBoxes() : radio_(test_support::Map2Elements(0x00, kRecords)) {
    flexed_ = dir_.Path("NEW.FLX");
    EXPECT_TRUE(sim::WriteFlexImage(flexed_, test_support::Map2Elements(0xA5, kRecords), "new"));
  }

  Finished Vexo(const std::vector<std::string>& ports, std::vector<std::string> arguments,
                const std::string& input = {}) {
    test_support::ChildOptions options;
    options.command = {kVexo};
    options.command.insert(options.command.end(), ports.begin(), ports.end());
    options.command.insert(options.command.end(), arguments.begin(), arguments.end());
    options.environment["VEXO_JOURNAL"] = journal_;
    return test_support::RunToEnd(std::move(options), input, kRun);
  }

  // Each element of the file, as the box's radio holds it now.
  void ExpectFlexed(sim::BoxSimulator& box) {
    for (const sim::EepromRecord& record : test_support::Map2Elements(0xA5, kRecords)) {
      EXPECT_EQ(box.Element(record.address).value_or(std::vector<std::uint8_t>{}), record.data)
          << box.SlavePath() << " element " << int{record.address.id};
    }
  }

  // The journal's lines by their port; each names the file flexed.
  std::map<std::string, int> JournalLinesByPort() {
    std::map<std::string, int> by_port;
    for (const std::string& line : FileLines(journal_)) {
      EXPECT_EQ(Field(line, "file"), flexed_) << line;
      EXPECT_EQ(Field(line, "verified"), "true") << line;
      ++by_port[Field(line, "port")];
    }
    return by_port;
  }

  ScratchDirectory dir_;
  std::vector<sim::EepromRecord> radio_;
  std::string flexed_;
  std::string journal_ = dir_.Path("journal.jsonl");
};

TEST_F(VexoSeveralBoxes, FlexWritesEveryBoxsRadioOnceEachWithAnUndoFileOfItsOwn) {
  SimulatedBoxes boxes(4, radio_);
  ASSERT_TRUE(boxes.Started()) << boxes.ErrorText();
  const std::string undo = dir_.Path("before.flx");
  const Finished run = Vexo(boxes.PortArguments(), {"flex", flexed_, "--undo", undo});
  EXPECT_EQ(run.exit_code, 0) << run.Describe();
  EXPECT_EQ(WithoutProgress(run.err), "") << run.Describe();

  std::vector<std::string> expected;
  std::map<std::string, int> journalled;
  for (std::size_t i = 0; i < boxes.Count(); ++i) {
    const std::string port = boxes.SlavePath(i);
    const std::string port_undo = dir_.Path("before-" + port.substr(port.rfind('/') + 1) + ".flx");
    expected.push_back(port + ": " + flexed_ + ": " + std::to_string(kRecords) +
                       " records written, 0 errors in flex-file, 0 errors from VEXO-box; "
                       "undo file " +
                       port_undo);
    SCOPED_TRACE(port);
    ExpectFlexed(boxes.Box(i));
    // The old contents of that box's radio, and nothing else.
    std::optional<std::vector<sim::EepromRecord>> old = sim::ReadFlexImage(port_undo);
    ASSERT_TRUE(old.has_value());
    ASSERT_EQ(old->size(), radio_.size());
    for (std::size_t k = 0; k < radio_.size(); ++k) EXPECT_EQ((*old)[k].data, radio_[k].data);
    EXPECT_FALSE(boxes.Box(i).RadioOn()) << "switched off at the end";
    journalled[port] = kRecords;
  }
  EXPECT_EQ(Sorted(Lines(run.out)), Sorted(expected)) << run.Describe();
  EXPECT_EQ(JournalLinesByPort(), journalled);
}

TEST_F(VexoSeveralBoxes, ABoxThatCannotBeReachedStopsNoneOfTheOthers) {
  SimulatedBoxes boxes(2, radio_);
  ASSERT_TRUE(boxes.Started()) << boxes.ErrorText();
  sim::Scenario silent = SimulatedBoxes::RadioOn();
  silent.ack = sim::AckMode::kSilent;
  SimulatedBoxes silent_box(1, radio_, silent);
  ASSERT_TRUE(silent_box.Started()) << silent_box.ErrorText();
  std::vector<std::string> ports = boxes.PortArguments();
  ports.insert(ports.begin(), {"--port", kNoBox, "--port", silent_box.SlavePath(0)});

  const Finished run = Vexo(ports, {"flex", flexed_});
  EXPECT_EQ(run.exit_code, 3) << "the worst of the ports: a box not reached\n" << run.Describe();
  const std::vector<std::string> err = Lines(WithoutProgress(run.err));
  const std::string silence =
      "VEXO-box doesn't respond, check connections and/or restart VEXO-box.";
  EXPECT_NE(std::find(err.begin(), err.end(), "vexo: " + silent_box.SlavePath(0) + ": " + silence),
            err.end())
      << run.Describe();
  EXPECT_EQ(std::count_if(err.begin(), err.end(),
                          [](const std::string& line) {
                            return line.rfind("vexo: " + kNoBox + ": Failed to open port " + kNoBox,
                                              0) == 0;
                          }),
            1)
      << run.Describe();
  std::map<std::string, int> journalled;
  for (std::size_t i = 0; i < boxes.Count(); ++i) {
    ExpectFlexed(boxes.Box(i));
    journalled[boxes.SlavePath(i)] = kRecords;
  }
  EXPECT_EQ(Lines(run.out).size(), boxes.Count()) << run.Describe();
  EXPECT_EQ(JournalLinesByPort(), journalled);
}

TEST_F(VexoSeveralBoxes, ProductionRunsRadioAfterRadioOnEachBoxAndCountsEachPort) {
  SimulatedBoxes boxes(2, radio_);
  ASSERT_TRUE(boxes.Started()) << boxes.ErrorText();
  std::vector<std::string> ports = boxes.PortArguments();
  ports.insert(ports.end(), {"--port", kNoBox});
  const std::string log = dir_.Path("line/production.jsonl");
  // Two radios on each box, one Enter each; the box not reached asks none.
  const Finished run =
      Vexo(ports, {"production", flexed_, "--log", log, "--count", "2"}, "\n\n\n\n");
  EXPECT_EQ(run.exit_code, 3) << run.Describe();

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < boxes.Count(); ++i) {
    const std::string port = boxes.SlavePath(i);
    for (const char* radio : {"1", "2"}) {
      expected.push_back(port + ": radio " + radio + ": ok, " + std::to_string(kRecords) +
                         " records written, " + std::to_string(kRecords) + " of " +
                         std::to_string(kRecords) + " verified, call processor 01.02.03");
    }
    expected.push_back(port + ": 2 radios, 2 ok, 0 failed");
  }
  expected.push_back(kNoBox + ": 0 radios, 0 ok, 0 failed (the box cannot be reached)");
  const std::vector<std::string> out = Lines(run.out);
  EXPECT_EQ(Sorted(out), Sorted(expected)) << run.Describe();
  // The counts come last, in the order of the ports.
  ASSERT_EQ(out.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()),
            (std::vector<std::string>{boxes.SlavePath(0) + ": 2 radios, 2 ok, 0 failed",
                                      boxes.SlavePath(1) + ": 2 radios, 2 ok, 0 failed",
                                      expected.back()}));

  const std::vector<std::string> err = Lines(WithoutProgress(run.err));
  EXPECT_EQ(std::count_if(err.begin(), err.end(),
                          [](const std::string& line) {
                            return line.find(": Connect the next radio and press Enter (q ends)") !=
                                   std::string::npos;
                          }),
            4)
      << run.Describe();

  // One line a radio, naming its port, each with an undo file of its own.
  std::map<std::string, int> logged;
  std::set<std::string> undo_files;
  for (const std::string& line : FileLines(log)) {
    EXPECT_EQ(Field(line, "result"), "ok") << line;
    ++logged[Field(line, "port")];
    undo_files.insert(Field(line, "undo"));
  }
  EXPECT_EQ(logged, (std::map<std::string, int>{{boxes.SlavePath(0), 2}, {boxes.SlavePath(1), 2}}));
  EXPECT_EQ(undo_files.size(), 4u);
  for (const std::string& undo : undo_files) {
    EXPECT_TRUE(std::filesystem::is_regular_file(undo)) << undo;
  }
  EXPECT_EQ(JournalLinesByPort(), (std::map<std::string, int>{{boxes.SlavePath(0), 2 * kRecords},
                                                              {boxes.SlavePath(1), 2 * kRecords}}));
}

std::size_t WriteRequests(sim::BoxSimulator& box) {
  const std::vector<sim::RequestFrame> frames = box.Requests();
  return static_cast<std::size_t>(
      std::count_if(frames.begin(), frames.end(), [](const sim::RequestFrame& frame) {
        return !frame.content.empty() && frame.content[0] == 0xD8;
      }));
}

// Ctrl+C while every box is being flexed: each port finishes the element
// being written and begins no other, its undo file holding the old contents
// of exactly the elements written, and the journal a whole line each.
TEST_F(VexoSeveralBoxes, CtrlCStopsEveryBoxAfterTheElementBeingWritten) {
  sim::Scenario slow = SimulatedBoxes::RadioOn();
  slow.answer_delay_ms = 100;
  SimulatedBoxes boxes(3, radio_, slow);
  ASSERT_TRUE(boxes.Started()) << boxes.ErrorText();
  test_support::ChildOptions options;
  options.command = {kVexo};
  for (const std::string& argument : boxes.PortArguments()) options.command.push_back(argument);
  const std::string undo = dir_.Path("undo.flx");
  options.command.insert(options.command.end(), {"flex", flexed_, "--undo", undo});
  options.environment["VEXO_JOURNAL"] = journal_;
  test_support::ChildProcess vexo(options);
  const auto all_writing = [&] {
    for (std::size_t i = 0; i < boxes.Count(); ++i) {
      if (WriteRequests(boxes.Box(i)) < 2) return false;
    }
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + kRun;
  while (!all_writing() && std::chrono::steady_clock::now() < deadline && !vexo.ExitCode()) {
    vexo.WaitFor([] { return false; }, std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(all_writing()) << vexo.Describe();
  std::vector<std::size_t> at_signal;
  for (std::size_t i = 0; i < boxes.Count(); ++i) at_signal.push_back(WriteRequests(boxes.Box(i)));
  vexo.Signal(SIGINT);
  ASSERT_TRUE(vexo.WaitForExit(kRun)) << vexo.Describe();
  EXPECT_EQ(vexo.ExitCode(), 130) << vexo.Describe();
  EXPECT_EQ(vexo.Err().find("vexo: interrupted\n"), vexo.Err().rfind("vexo: interrupted\n"))
      << "said once, at the end\n"
      << vexo.Describe();
  EXPECT_NE(vexo.Err().find("vexo: interrupted\n"), std::string::npos) << vexo.Describe();

  std::map<std::string, int> journalled;
  for (std::size_t i = 0; i < boxes.Count(); ++i) {
    const std::string port = boxes.SlavePath(i);
    SCOPED_TRACE(port);
    const std::size_t written = WriteRequests(boxes.Box(i));
    EXPECT_LE(written, at_signal[i] + 1) << "at most the element in progress is finished";
    EXPECT_LT(written, radio_.size());
    EXPECT_NE(vexo.Out().find(port + ": " + flexed_ + ": " + std::to_string(written) +
                              " records written"),
              std::string::npos)
        << vexo.Describe();
    const std::optional<std::vector<sim::EepromRecord>> old =
        sim::ReadFlexImage(dir_.Path("undo-" + port.substr(port.rfind('/') + 1) + ".flx"));
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->size(), written);
    journalled[port] = static_cast<int>(written);
  }
  EXPECT_EQ(JournalLinesByPort(), journalled);
}

}  // namespace
}  // namespace e2e
