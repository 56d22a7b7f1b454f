// The production line's questions on several ports: one port at a time,
// in the order the ports asked, ended for all of them by q or the end of
// the input.

#include "cli/radio_turns.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cli {
namespace {

// The operator's lines, and the questions put, for RadioTurns.
class Operator {
 public:
  explicit Operator(std::vector<std::string> lines) : lines_(lines.begin(), lines.end()) {}
  platform::InputLine Read(std::string& line) {
    const std::lock_guard lock(mutex_);
    if (lines_.empty()) return platform::InputLine::kEnd;
    line = lines_.front();
    lines_.pop_front();
    return platform::InputLine::kLine;
  }
  void Ask(std::string_view question) {
    const std::lock_guard lock(mutex_);
    questions_.emplace_back(question);
  }
  std::vector<std::string> Questions() {
    const std::lock_guard lock(mutex_);
    return questions_;
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
  std::vector<std::string> questions_;
};

struct Port {
  std::string device;
  int limit = 0;  // radios before it asks no more; 0: none
  int radios = 0;
};

// Each port on a thread of its own, asking radio after radio.
void RunLine(Operator& person, std::vector<Port>& ports) {
  RadioTurns turns([&](std::string& line) { return person.Read(line); },
                   [&](std::string_view question) { person.Ask(question); });
  std::vector<std::thread> threads;
  for (Port& port : ports) {
    threads.emplace_back([&turns, &port] {
      while ((port.limit == 0 || port.radios < port.limit) && turns.NextRadio(port.device)) {
        ++port.radios;
      }
      turns.PortDone();
    });
  }
  turns.Serve(ports.size());
  for (std::thread& thread : threads) thread.join();
}

TEST(RadioTurns, EachEnterStartsOneRadioOnThePortItsQuestionNamed) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::vector<int> limits;
    int radios;     // of all ports
    int questions;  // put in all
  };
  const std::vector<Case> cases = {
      {"q ends every port", {"", "", "", "q"}, {0, 0, 0}, 3, 4},
      {"the end of input ends every port", {"", ""}, {0, 0}, 2, 3},
      {"Q as q, after nothing", {"Q"}, {0, 0}, 0, 1},
      // A port that has had its radios asks no more; the others go on.
      {"a port at its count", {"", "", "", "", "q"}, {1, 0}, 4, 5},
      {"every port at its count", {"", "", "", ""}, {2, 2}, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Operator person(c.lines);
    std::vector<Port> ports;
    for (std::size_t i = 0; i < c.limits.size(); ++i) {
      ports.push_back({"/dev/box" + std::to_string(i), c.limits[i]});
    }
    RunLine(person, ports);
    int radios = 0;
    for (const Port& port : ports) radios += port.radios;
    EXPECT_EQ(radios, c.radios);
    const std::vector<std::string> questions = person.Questions();
    EXPECT_EQ(questions.size(), static_cast<std::size_t>(c.questions));
    // Each Enter went to the port its question named.
    std::map<std::string, int> asked;
    for (std::size_t i = 0; i < questions.size(); ++i) {
      const std::string device = questions[i].substr(0, questions[i].find(':'));
      EXPECT_EQ(questions[i], device + ": Connect the next radio and press Enter (q ends)\n");
      if (i < static_cast<std::size_t>(c.radios)) ++asked[device];
    }
    for (const Port& port : ports) EXPECT_EQ(asked[port.device], port.radios) << port.device;
  }
}

}  // namespace
}  // namespace cli
