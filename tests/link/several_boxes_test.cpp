// Several boxes at once, a thread each with a host, port and session of its
// own, over real ptys: the journal keeps what it knows of each port's radio
// apart (the read before a write, the identity) and writes whole lines,
// each naming its port, however the threads' writes fall together.

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "link/box_session.h"
#include "platform/command_host.h"
#include "platform/serial.h"
#include "radio/radio_access.h"
#include "radio/write_journal.h"
#include "support/scratch_directory.h"
#include "support/simulated_boxes.h"
#include "support/text_lines.h"

namespace radio {
namespace {

using test_support::FileLines;

constexpr int kBoxes = 4;
constexpr int kElements = 12;
constexpr std::uint8_t kFirstId = 13;

std::string Field(const std::string& line, const std::string& key) {
  const std::regex pattern("\"" + key + "\":(\"([^\"]*)\"|[0-9a-z]+)");
  std::smatch match;
  if (!std::regex_search(line, match, pattern)) return "<none>";
  return match[2].matched ? match[2].str() : match[1].str();
}

// The identification element of box `box`'s radio: its number in each byte.
std::vector<std::uint8_t> Identification(int box) {
  return std::vector<std::uint8_t>(4, static_cast<std::uint8_t>(0x40 + box));
}

// On its own thread: the identification read, then each element read and
// written with the box's number in its second byte.
void WriteEveryElement(const std::string& device, int box, std::string& failure) {
  const platform::WorkerHost host;
  platform::SerialPort port;
  if (!port.Open(device, platform::LineSettings{})) {
    failure = device + " did not open";
    return;
  }
  boxlink::BoxSession session(&port);
  EepromElement element;
  if (!ReadMap1Element(session, kIdentificationElement, 1, element)) failure = session.error_text;
  for (int i = 0; i < kElements && failure.empty(); ++i) {
    const auto id = static_cast<std::uint8_t>(kFirstId + i);
    if (!ReadElement(session, id, ElementArea::kRadioMap2, 1, element)) {
      failure = device + ": read " + std::to_string(id) + ": " + session.error_text;
      break;
    }
    element.bytes[2] = static_cast<std::uint8_t>(box);
    if (!WriteElement(session, id, ElementArea::kRadioMap2, 1, element)) {
      failure = device + ": write " + std::to_string(id) + ": " + session.error_text;
    }
  }
  port.Close();
}

TEST(SeveralBoxes, TheJournalKeepsEachPortsRadioApartAndItsLinesWhole) {
  const test_support::ScratchDirectory scratch;
  const std::vector<sim::EepromRecord> radio = test_support::Map2Elements(0x00, kElements);
  test_support::SimulatedBoxes boxes(kBoxes, radio);
  ASSERT_TRUE(boxes.Started()) << boxes.ErrorText();
  for (int box = 0; box < kBoxes; ++box) {
    boxes.Box(box).SetElement({kIdentificationElement, sim::Area::kMap1, 1}, Identification(box));
  }
  const std::string journal = scratch.Path("journal.jsonl");
  ForgetElementRead();
  StartWriteJournal("vexo", journal);

  std::vector<std::string> failures(kBoxes);
  std::vector<std::thread> threads;
  for (int box = 0; box < kBoxes; ++box) {
    threads.emplace_back(WriteEveryElement, boxes.SlavePath(box), box, std::ref(failures[box]));
  }
  for (std::thread& thread : threads) thread.join();
  StopWriteJournal();
  ForgetElementRead();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");

  std::map<std::string, int> box_of;
  for (int box = 0; box < kBoxes; ++box) box_of[boxes.SlavePath(box)] = box;
  std::map<std::string, int> lines_of;
  const std::regex whole(R"re(^\{"time":"[^"]+","run":"[0-9a-f]{32}",.*"file":null\}$)re");
  for (const std::string& line : FileLines(journal)) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(std::regex_match(line, whole));
    const std::string port = Field(line, "port");
    ASSERT_EQ(box_of.count(port), 1u);
    const int box = box_of[port];
    ++lines_of[port];
    // The element's own old contents, and the identity of the radio on
    // this line's port, whatever the other threads read meanwhile.
    const int index = std::atoi(Field(line, "element").c_str()) - kFirstId;
    ASSERT_TRUE(index >= 0 && index < kElements);
    std::vector<std::uint8_t> old = radio.at(index).data;
    EXPECT_EQ(Field(line, "old"), HexBytes(old));
    old[1] = static_cast<std::uint8_t>(box);
    EXPECT_EQ(Field(line, "new"), HexBytes(old));
    EXPECT_EQ(Field(line, "identification"), HexBytes(Identification(box)));
  }
  for (int box = 0; box < kBoxes; ++box) {
    EXPECT_EQ(lines_of[boxes.SlavePath(box)], kElements) << boxes.SlavePath(box);
  }
}

}  // namespace
}  // namespace radio
