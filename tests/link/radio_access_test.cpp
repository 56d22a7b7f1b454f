// Radio power and EEPROM element access against the simulated box and radio:
// the requests on the line as the box took them, the outcome and ErrorText.
// On virtual time; the hang-up over a real pty.

#include "radio/radio_access.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "element_data.h"
#include "link/frame.h"
#include "recorded_reports.h"
#include "ui/screen.h"

namespace radio {
namespace {

using linktest::Bytes;
using linktest::DataOf;
using linktest::ElementOf;
using linktest::Hex;
using linktest::ScreenRow;
using linktest::Wire;

// The ID for tests that are not about the ID. It must be neither 0 nor 12, because ID 0 is refused
// before anything is sent and ID 12 is written in a shorter form with no read-back.
constexpr std::uint8_t kId = 0x51;

sim::ElementAddress Address(std::uint8_t id, sim::Area area, std::uint8_t record) {
  return {id, area, record};
}

// Brackets each request so that its boundaries take part in the comparison: {D9 51} and {EC}
// become "[D9 51 ][EC ]". The same bytes split differently would not compare equal.
std::string Requests(const std::vector<Bytes>& contents) {
  std::string text;
  for (const Bytes& content : contents) text += "[" + Hex(content) + "]";
  return text;
}

// One element record as the program and the box address it.
struct AddressedData {
  // The program and the simulator have separate area types. This one is also cast to the area byte
  // of the expected request, while sim_area addresses the simulator's own store, so both must name
  // the same area.
  ElementArea area;
  sim::Area sim_area;
  std::uint8_t record;
  Bytes data;
};

class RadioAccessTest : public linktest::BoxFixture {
 protected:
  explicit RadioAccessTest(linktest::Line line = linktest::Line::kVirtualTime) : BoxFixture(line) {}

  // Takes the scenario by value and overrides its radio_on, so a test that needs the radio off at
  // the start has to use StartBox itself or switch it off afterwards.
  void StartRadio(sim::Scenario scenario = {}) {
    scenario.radio_on = true;
    StartBox(scenario);
  }
  // The caller takes first from sim_->Requests().size() before the action under test. It must not
  // exceed the number of requests logged now, or the iterator range is invalid.
  std::string RequestsSince(std::size_t first) const {
    std::vector<Bytes> all = RequestContents();
    return Requests(std::vector<Bytes>(all.begin() + static_cast<long>(first), all.end()));
  }
};

class RadioAccessPtyTest : public RadioAccessTest {
 protected:
  RadioAccessPtyTest() : RadioAccessTest(linktest::Line::kPty) {}
};

// A garbled ACK must cost at most the one record it belongs to: the box took
// that request and is still answering it when the PC would resend.
TEST_F(RadioAccessTest, OneGarbledAckCostsAtMostOneRecord) {
  for (int garbled : {1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << "ACK of request " << garbled << " garbled");
    sim::Scenario scenario;
    scenario.garbled_ack_of_request = garbled;
    scenario.create_on_write = true;
    StartRadio(scenario);
    int failed = 0;
    for (std::uint8_t k = 0; k < 8; ++k) {
      EepromElement element = ElementOf({static_cast<std::uint8_t>(0xA0 + k), k});
      if (!WriteElement(Session(), static_cast<std::uint8_t>(0x60 + k), ElementArea::kRadioMap1, 1,
                        element)) {
        ++failed;
      }
    }
    EXPECT_LE(failed, 1);
    for (std::uint8_t k = 1; k < 8; ++k) {
      EXPECT_EQ(sim_->Element(Address(static_cast<std::uint8_t>(0x60 + k), sim::Area::kMap1, 1)),
                (Bytes{static_cast<std::uint8_t>(0xA0 + k), k}))
          << "element " << int{k};
    }
    ClosePort();
  }
}

// A request that goes out twice is answered twice; the second answer must
// never pass for the answer to the next read, in ReadElement and in the
// confirmed read of old contents alike.
TEST_F(RadioAccessTest, AnswersAreMatchedToTheirRequests) {
  struct Case {
    const char* name;
    void (*fault)(sim::Scenario&);
  };
  const Case cases[] = {
      {"clean line", [](sim::Scenario&) {}},
      {"late ACK of the first read", [](sim::Scenario& s) { s.late_ack_of_request = 1; }},
      {"late ACK of the second read", [](sim::Scenario& s) { s.late_ack_of_request = 2; }},
      {"first read answered twice", [](sim::Scenario& s) { s.answer_twice_of_request = 1; }},
      {"second read answered twice", [](sim::Scenario& s) { s.answer_twice_of_request = 2; }},
      {"garbled ACK of the first read", [](sim::Scenario& s) { s.garbled_ack_of_request = 1; }},
      {"late ACK of the first confirmed read", [](sim::Scenario& s) { s.late_ack_of_request = 3; }},
      {"first confirmed read answered twice",
       [](sim::Scenario& s) { s.answer_twice_of_request = 3; }},
  };
  const Bytes first{0x13, 0x11, 0x01};
  const Bytes second{0x22, 0x13, 0x02};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Scenario scenario;
    c.fault(scenario);
    scenario.noise.late_ack_ms = 250;
    StartRadio(scenario);
    sim_->SetElement(Address(0x3C, sim::Area::kMap1, 1), first);
    sim_->SetElement(Address(0x3C, sim::Area::kMap1, 2), second);
    const std::int64_t start = NowMillis();
    EepromElement element;
    EXPECT_TRUE(ReadElement(Session(), 0x3C, ElementArea::kRadioMap1, 1, element));
    EXPECT_EQ(Hex(DataOf(element)), Hex(first));
    EXPECT_TRUE(ReadElement(Session(), 0x3C, ElementArea::kRadioMap1, 2, element));
    EXPECT_EQ(Hex(DataOf(element)), Hex(second));
    EXPECT_TRUE(ReadElementConfirmed(Session(), 0x3C, ElementArea::kRadioMap1, 1, element));
    EXPECT_EQ(Hex(DataOf(element)), Hex(first));
    EXPECT_TRUE(ReadElementConfirmed(Session(), 0x3C, ElementArea::kRadioMap1, 2, element));
    EXPECT_EQ(Hex(DataOf(element)), Hex(second));
    EXPECT_LT(NowMillis() - start, 10'000);
    ClosePort();
  }
}

// Noise and a frame that answers nothing arrive between the ACK and the
// answer: the frame is taken as the protocol takes it, but the read is made
// again on a quiet line before its data count.
TEST_F(RadioAccessTest, AFrameAfterNoiseIsNotTakenForTheAnswer) {
  for (const bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "confirmed read" : "ReadElement");
    sim::Scenario scenario;
    scenario.answer_delay_ms = 60;
    StartRadio(scenario);
    const Bytes held{0x01, 0x02, 0x03};
    sim_->SetElement(Address(0x3C, sim::Area::kMap1, 1), held);
    Memory().After(35, [this] {
      sim_->SendRaw(
          Bytes{'>', 0x02, 0x03, 0xD9, 0xAA, 0xBB, 0x02 ^ 0x03 ^ 0xD9 ^ 0xAA ^ 0xBB, 0x03});
    });
    EepromElement element;
    EXPECT_TRUE(confirmed
                    ? ReadElementConfirmed(Session(), 0x3C, ElementArea::kRadioMap1, 1, element)
                    : ReadElement(Session(), 0x3C, ElementArea::kRadioMap1, 1, element));
    EXPECT_EQ(Hex(DataOf(element)), Hex(held));
    EXPECT_EQ(RequestsSince(0), confirmed ? "[D9 3C 00 01 ][D9 3C 00 01 ][D9 3C 00 01 ]"
                                          : "[D9 3C 00 01 ][D9 3C 00 01 ]");
    ClosePort();
  }
}

// Old contents are confirmed by two reads only: a refusal or a line that
// does not answer fails at once, with the read's text.
TEST_F(RadioAccessTest, AConfirmedReadFailsAsReadElementDoes) {
  sim::Scenario refused;
  refused.read_answer = 0xF2;
  StartRadio(refused);
  EepromElement element;
  EXPECT_FALSE(ReadElementConfirmed(Session(), 0x3C, ElementArea::kRadioMap1, 1, element));
  EXPECT_EQ(Session().error_text, "Can't read EEPROM element, Access deneid");
  EXPECT_EQ(RequestsSince(0), "[D9 3C 00 01 ]");
  ClosePort();

  sim::Scenario silent;
  silent.ack = sim::AckMode::kSilent;
  StartRadio(silent);
  EXPECT_FALSE(ReadElementConfirmed(Session(), 0x3C, ElementArea::kRadioMap1, 1, element));
  EXPECT_EQ(Session().error_text, "SendFrame");
}

TEST_F(RadioAccessTest, RadioIsOnAsksWithTheStatusRequest) {
  StartRadio();
  for (bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    sim_->SetRadioOn(on);
    ClearLog();
    EXPECT_EQ(RadioIsOn(Session()), on);
    EXPECT_EQ(boxlink::OutcomeNumber(Session().outcome), 0);
    Bytes expected = Wire({0xEC});
    expected.push_back(linktest::kAck);
    EXPECT_EQ(Hex(PcBytesSettled(expected.size())), Hex(expected));
  }
  SetScenario([](sim::Scenario& scenario) { scenario.ack = sim::AckMode::kSilent; });
  EXPECT_FALSE(RadioIsOn(Session()));
  EXPECT_EQ(boxlink::OutcomeNumber(Session().outcome), 2);
}

TEST_F(RadioAccessTest, EnsureRadioOnPressesThePowerKeyAtMostTwice) {
  struct Case {
    const char* name;
    bool on;
    int presses_needed;
    bool result;
    int power_key_requests;
    std::string error_text;
  };
  const Case cases[] = {
      {"already on", true, 1, true, 0, ""},
      {"one press", false, 1, true, 1, ""},
      {"two presses", false, 2, true, 2, ""},
      {"three would be needed", false, 3, false, 2, "Can't turn radio on, check connections"},
  };
  StartRadio();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScenario([&](sim::Scenario& scenario) { scenario.presses_to_power_on = c.presses_needed; });
    sim_->SetRadioOn(c.on);
    std::size_t first = sim_->Requests().size();
    Session().SetErrorText("stale");
    linktest::Recording<boxlink::RunObserver> recorder;

    EXPECT_EQ(EnsureRadioOn(Session(), &recorder), c.result);
    EXPECT_EQ(Session().error_text, c.error_text);
    std::vector<sim::RequestFrame> requests = sim_->Requests();
    std::vector<std::int64_t> presses;
    for (std::size_t i = first; i < requests.size(); ++i) {
      if (requests[i].content == Bytes{0xDE}) presses.push_back(requests[i].micros);
    }
    EXPECT_EQ(static_cast<int>(presses.size()), c.power_key_requests) << RequestsSince(first);
    EXPECT_EQ(Hex(requests[first].content), "EC ");
    // The second press follows a 2 s wait for the radio.
    if (presses.size() == 2) {
      EXPECT_GE(presses[1] - presses[0], 1900'000);
      EXPECT_LE(presses[1] - presses[0], 2500'000);
    }
    EXPECT_EQ(recorder.reports(),
              c.on ? linktest::Reports{} : linktest::Reports{"text:Turning on the radio..."});
  }
  // Without an observer nothing is written.
  sim_->SetRadioOn(false);
  SetScenario([](sim::Scenario& scenario) { scenario.presses_to_power_on = 1; });
  ui::ClearScreen();
  EXPECT_TRUE(EnsureRadioOn(Session()));
  EXPECT_EQ(ScreenRow(1), "");
}

TEST_F(RadioAccessTest, EnsureRadioOnTellsAStrayReplyFromASilentBox) {
  struct Case {
    sim::AckMode ack;
    std::string error_text;
  };
  StartRadio();
  for (const Case& c : {Case{sim::AckMode::kStrayByte, "VEXO doesn't respond, check connections"},
                        Case{sim::AckMode::kSilent, "Can't turn radio on, check connections"}}) {
    SCOPED_TRACE(c.error_text);
    SetScenario([&](sim::Scenario& scenario) { scenario.ack = c.ack; });
    EXPECT_FALSE(EnsureRadioOn(Session()));
    EXPECT_EQ(Session().error_text, c.error_text);
  }
}

TEST_F(RadioAccessTest, ReadElementSendsTheAddressAndTakesTheData) {
  StartRadio();
  const AddressedData cases[] = {
      {ElementArea::kRadioMap1, sim::Area::kMap1, 1, {0x11, 0x22, 0x33}},
      {ElementArea::kSim, sim::Area::kSim, 1, {0x11, 0x22, 0x33}},
      {ElementArea::kRadioMap2, sim::Area::kMap2, 7, {0x02, 0x03, 0x11, 0x13, 0x15}},
      {ElementArea::kSim, sim::Area::kSim, 2, {}},
  };
  for (const AddressedData& c : cases) {
    SCOPED_TRACE(Hex({static_cast<std::uint8_t>(c.area), c.record}));
    sim_->SetElement(Address(kId, c.sim_area, c.record), c.data);
    ClearLog();
    EepromElement element = ElementOf({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
    EXPECT_TRUE(ReadElement(Session(), kId, c.area, c.record, element));
    EXPECT_EQ(Hex(DataOf(element)), Hex(c.data));
    EXPECT_EQ(Session().error_text, "GetFrame");
    Bytes request = Wire({0xD9, kId, static_cast<std::uint8_t>(c.area), c.record});
    request.push_back(linktest::kAck);
    EXPECT_EQ(Hex(PcBytesSettled(request.size())), Hex(request));
  }
  // Map 1 alone, without touching ErrorText.
  sim_->SetElement(Address(kId, sim::Area::kMap1, 3), {0x44});
  Session().SetErrorText("kept");
  EepromElement element;
  EXPECT_TRUE(ReadMap1Element(Session(), kId, 3, element));
  EXPECT_EQ(Hex(DataOf(element)), "44 ");
  EXPECT_EQ(Session().error_text, "kept");
  EXPECT_EQ(Hex(sim_->Requests().back().content), Hex({0xD9, kId, 0x00, 0x03}));
}

TEST_F(RadioAccessTest, ReadFailuresLeaveTheirText) {
  struct Case {
    const char* name;
    std::uint8_t id;
    std::uint8_t read_answer;
    sim::AckMode ack;
    bool requested;
    std::string error_text;
  };
  const Case cases[] = {
      {"ID 0", 0, 0, sim::AckMode::kNormal, false, "Can't read EEPROM element, Access deneid"},
      {"F0", kId, 0xF0, sim::AckMode::kNormal, true,
       "Can't read EEPROM element, Internal malfunction detected"},
      {"F1", kId, 0xF1, sim::AckMode::kNormal, true,
       "Can't read EEPROM element, message not recognized"},
      {"F2", kId, 0xF2, sim::AckMode::kNormal, true, "Can't read EEPROM element, Access deneid"},
      {"other code", kId, 0x77, sim::AckMode::kNormal, true,
       "Can't read EEPROM element, Unknown error"},
      {"not acknowledged", kId, 0, sim::AckMode::kNakAlways, true, "SendFrame"},
  };
  StartRadio();
  sim_->SetElement(Address(kId, sim::Area::kMap1, 1), {0x01});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetScenario([&](sim::Scenario& scenario) {
      scenario.read_answer = c.read_answer;
      scenario.ack = c.ack;
    });
    std::size_t first = sim_->Requests().size();
    EepromElement element = ElementOf({0x99});
    EXPECT_FALSE(ReadElement(Session(), c.id, ElementArea::kRadioMap1, 1, element));
    EXPECT_EQ(Session().error_text, c.error_text);
    EXPECT_EQ(sim_->Requests().size() > first, c.requested);
    EXPECT_EQ(Hex(DataOf(element)), "99 ");
  }
}

TEST_F(RadioAccessTest, ReadElementTakesALateAnswerAndGivesUpAfterFourSeconds) {
  struct Case {
    int answer_delay_ms;
    bool read;
    int min_ms;
    int max_ms;
  };
  StartRadio();
  sim_->SetElement(Address(kId, sim::Area::kMap1, 1), {0x5A});
  for (const Case& c : {Case{1500, true, 1400, 2200}, Case{4800, false, 3900, 4700}}) {
    SCOPED_TRACE(c.answer_delay_ms);
    SetScenario([&](sim::Scenario& scenario) { scenario.answer_delay_ms = c.answer_delay_ms; });
    EepromElement element;
    std::int64_t start = NowMillis();
    EXPECT_EQ(ReadElement(Session(), kId, ElementArea::kRadioMap1, 1, element), c.read);
    std::int64_t elapsed = NowMillis() - start;
    EXPECT_GE(elapsed, c.min_ms);
    EXPECT_LE(elapsed, c.max_ms);
    EXPECT_EQ(Session().error_text, "GetFrame");
    // The answer that came too late must not be taken for the next one.
    Pass(c.read ? 0 : 1200);
    ClearLog();
  }
}

TEST_F(RadioAccessTest, WriteElementStoresAndReadsBack) {
  StartRadio();
  const AddressedData cases[] = {
      {ElementArea::kRadioMap1, sim::Area::kMap1, 1, {0x10, 0x20, 0x30, 0x40}},
      {ElementArea::kSim, sim::Area::kSim, 2, {0x03, 0x02}},
      {ElementArea::kRadioMap2, sim::Area::kMap2, 1, {}},
  };
  for (const AddressedData& c : cases) {
    SCOPED_TRACE(Hex({static_cast<std::uint8_t>(c.area), c.record}));
    sim_->SetElement(Address(kId, c.sim_area, c.record), Bytes(c.data.size(), 0xEE));
    std::size_t first = sim_->Requests().size();
    EepromElement element = ElementOf(c.data);
    EXPECT_TRUE(WriteElement(Session(), kId, c.area, c.record, element));
    EXPECT_EQ(Session().error_text, "");
    EXPECT_EQ(Hex(*sim_->Element(Address(kId, c.sim_area, c.record))), Hex(c.data));
    Bytes write{0xD8, kId, static_cast<std::uint8_t>(c.area), c.record};
    write.insert(write.end(), c.data.begin(), c.data.end());
    Bytes read{0xD9, kId, static_cast<std::uint8_t>(c.area), c.record};
    EXPECT_EQ(RequestsSince(first), Requests({write, read}));
  }
  // Map 1 alone: the same write, read back with the Map 1 read.
  sim_->SetElement(Address(kId, sim::Area::kMap1, 4), {0x00, 0x00});
  std::size_t first = sim_->Requests().size();
  EepromElement element = ElementOf({0x0A, 0x0B});
  EXPECT_TRUE(WriteMap1Element(Session(), kId, 4, element));
  EXPECT_EQ(RequestsSince(first),
            Requests({{0xD8, kId, 0x00, 0x04, 0x0A, 0x0B}, {0xD9, kId, 0x00, 0x04}}));
}

TEST_F(RadioAccessTest, ElementTwelveGoesInItsShortFormWithoutReadBack) {
  StartRadio();
  for (ElementArea area : {ElementArea::kRadioMap1, ElementArea::kRadioMap2}) {
    SCOPED_TRACE(static_cast<int>(area));
    std::size_t first = sim_->Requests().size();
    EepromElement element = ElementOf({0x01, 0x02, 0x03});
    EXPECT_TRUE(WriteElement(Session(), 12, area, 3, element));
    EXPECT_EQ(Session().error_text, "EEPROM element may not have been stored correctly");
    // No answer frame and no read-back: the request alone is on the line.
    EXPECT_EQ(RequestsSince(first), Requests({{0xD8, 0x0C, 0x01, 0x02, 0x03}}));
  }
  SetScenario([](sim::Scenario& scenario) { scenario.ack = sim::AckMode::kNakAlways; });
  EepromElement element = ElementOf({0x01});
  EXPECT_FALSE(WriteMap1Element(Session(), 12, 1, element));
}

TEST_F(RadioAccessTest, WriteFailuresLeaveTheirText) {
  struct Case {
    const char* name;
    std::uint8_t id;
    sim::Scenario scenario;
    std::string error_text;
  };
  auto scenario = [](auto change) {
    sim::Scenario s;
    s.radio_on = true;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"ID 0", 0, scenario([](sim::Scenario&) {}), "Can't store EEPROM element, Access deneid"},
      {"F0", kId, scenario([](sim::Scenario& s) { s.write_answer = 0xF0; }),
       "Can't store EEPROM element, Internal malfunction detected"},
      {"F1", kId, scenario([](sim::Scenario& s) { s.write_answer = 0xF1; }),
       "Can't store EEPROM element, message not recognized"},
      {"F2", kId, scenario([](sim::Scenario& s) { s.write_answer = 0xF2; }),
       "Can't store EEPROM element, Access deneid"},
      {"other code", kId, scenario([](sim::Scenario& s) { s.write_answer = 0x42; }),
       "Can't store EEPROM element, Unknown error"},
      {"not acknowledged", kId, scenario([](sim::Scenario& s) { s.ack = sim::AckMode::kSilent; }),
       "EEPROM element may not have been stored correctly"},
      {"no answer within 3 s", kId, scenario([](sim::Scenario& s) { s.answer_delay_ms = 3600; }),
       "1:st read failed"},
      {"read-back refused", kId, scenario([](sim::Scenario& s) { s.read_answer = 0xF0; }),
       "EEPROM element may not have been stored correctly"},
      {"4 bytes stored as 6", kId, scenario([](sim::Scenario& s) { s.stored_length_delta = 2; }),
       "4 bytes stored correctly but radio expected 6 bytes"},
  };
  StartRadio();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->SetScenario(c.scenario);
    sim_->SetElement(Address(kId, sim::Area::kMap1, 1), {0, 0, 0, 0});
    EepromElement element = ElementOf({0x01, 0x02, 0x03, 0x04});
    EXPECT_FALSE(WriteElement(Session(), c.id, ElementArea::kRadioMap1, 1, element));
    EXPECT_EQ(Session().error_text, c.error_text);
    EXPECT_EQ(Hex(DataOf(element)), "01 02 03 04 ");
    // A late answer must not be taken for the next request's.
    if (c.scenario.answer_delay_ms > 1000) Pass(800);
  }
}

TEST_F(RadioAccessTest, AReadBackThatDiffersIsHandedToTheCaller) {
  struct Case {
    const char* name;
    sim::Scenario scenario;
    Bytes kept;  // the element before the write: the length the radio keeps
    Bytes written;
    Bytes radio_holds;
  };
  sim::Scenario corrupt;
  corrupt.radio_on = true;
  corrupt.corrupt_stored_byte = 1;
  sim::Scenario shorter;
  shorter.radio_on = true;
  shorter.stored_length_delta = -2;
  sim::Scenario faithful;
  faithful.radio_on = true;
  const Case cases[] = {
      {"second byte differs",
       corrupt,
       {0, 0, 0, 0},
       {0x01, 0x02, 0x03, 0x04},
       {0x01, 0xFD, 0x03, 0x04}},
      // What the radio does not hold cannot have been stored.
      {"read-back shorter", shorter, {0, 0, 0, 0}, {0x01, 0x02, 0x03, 0x04}, {0x01, 0x02}},
      // Even where the bytes it lacks are those a read-back buffer holds
      // beyond its length.
      {"read-back shorter by a tail of zeros",
       faithful,
       {0xAA, 0xBB},
       {0x01, 0x02, 0x00, 0x00},
       {0x01, 0x02}},
  };
  StartRadio();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->SetScenario(c.scenario);
    sim_->SetElement(Address(kId, sim::Area::kMap1, 1), c.kept);
    EepromElement element = ElementOf(c.written);
    EXPECT_FALSE(WriteElement(Session(), kId, ElementArea::kRadioMap1, 1, element));
    EXPECT_EQ(Session().error_text, "EEPROM element have not been stored correctly");
    EXPECT_EQ(Hex(DataOf(element)), Hex(c.radio_holds));
    EepromElement map1 = ElementOf(c.written);
    sim_->SetElement(Address(kId, sim::Area::kMap1, 1), c.kept);
    EXPECT_FALSE(WriteMap1Element(Session(), kId, 1, map1));
    EXPECT_EQ(map1, element);
  }
}

TEST_F(RadioAccessPtyTest, ALineThatHangsUpFailsEveryCallAtOnce) {
  sim::Scenario scenario;
  scenario.hangup_after_frames = 1;
  StartRadio(scenario);
  sim_->SetElement(Address(kId, sim::Area::kMap1, 1), {0x07});
  EepromElement element;
  ASSERT_TRUE(ReadElement(Session(), kId, ElementArea::kRadioMap1, 1, element));
  ASSERT_TRUE(sim_->WaitUntilStopped(std::chrono::milliseconds(2000)));

  std::int64_t start = NowMillis();
  EXPECT_FALSE(ReadElement(Session(), kId, ElementArea::kRadioMap1, 1, element));
  EXPECT_EQ(Session().error_text, "SendFrame");
  EXPECT_FALSE(WriteElement(Session(), kId, ElementArea::kRadioMap1, 1, element));
  EXPECT_EQ(Session().error_text, "EEPROM element may not have been stored correctly");
  EXPECT_FALSE(RadioIsOn(Session()));
  EXPECT_NE(boxlink::OutcomeNumber(Session().outcome), 0);
  EXPECT_FALSE(EnsureRadioOn(Session()));
  EXPECT_EQ(Session().error_text, "Can't turn radio on, check connections");
  EXPECT_LT(NowMillis() - start, 1500);
}

}  // namespace
}  // namespace radio
