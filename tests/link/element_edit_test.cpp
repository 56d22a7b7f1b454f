// The EEPROM editor's reads and writes against the simulated box and radio
// on virtual time, each on a session of its own with a recording observer:
// the lines the editor's windows show for every outcome, the element as the
// radio ends up holding it, and F10's search through records and IDs.

#include "radio/element_edit.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "element_data.h"
#include "recorded_reports.h"

namespace radio {
namespace {

using linktest::Bytes;
using linktest::DataOf;
using linktest::ElementOf;
using linktest::Hex;
using linktest::Recording;
using linktest::Reports;

const sim::ElementAddress kTen1{10, sim::Area::kMap2, 1};
const sim::ElementAddress kTen2{10, sim::Area::kMap2, 2};
const sim::ElementAddress kTwelve1{12, sim::Area::kMap2, 1};
const sim::ElementAddress kTwo1{2, sim::Area::kMap2, 1};
const Bytes kTenData{0x01, 0x02, 0x03};

// Asks to stop from the given question on (counted from 1; 0: never).
class SearchRecorder : public Recording<ElementSearchObserver> {
 public:
  explicit SearchRecorder(int stop_at = 0) : stop_at_(stop_at) {}
  bool SearchStopped() override {
    list.Add("stop?");
    return stop_at_ != 0 && static_cast<int>(list.reports().size()) >= stop_at_;
  }

 private:
  int stop_at_;
};

class ElementEditTest : public linktest::BoxFixture {
 protected:
  // The radio with elements 10 (two records), 12 and 2 of Map 2.
  void StartRadio(const std::function<void(sim::Scenario&)>& change = {}) {
    sim::Scenario scenario;
    scenario.radio_on = true;
    if (change) change(scenario);
    StartBox(scenario);
    sim_->SetEeprom(
        {{kTen1, kTenData}, {kTen2, {0x0A}}, {kTwelve1, {0x0C, 0x0C}}, {kTwo1, {0x22}}});
    ClearLog();
  }
  // The (ID, record) of every read request, in order.
  std::string Reads() const {
    std::string reads;
    for (const Bytes& request : RequestContents()) {
      if (request.size() == 4 && request[0] == 0xD9) {
        reads += "[" + std::to_string(request[1]) + "/" + std::to_string(request[3]) + "]";
      }
    }
    return reads;
  }
};

TEST_F(ElementEditTest, TheReadForTheGridSaysWhyItFailed) {
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> scenario;
    ElementPlace place;
    bool read;
    Reports reports;
  };
  const Case cases[] = {
      {"read", {}, {ElementArea::kRadioMap2, 10, 1}, true, {}},
      {"no such element",
       {},
       {ElementArea::kRadioMap2, 11, 1},
       false,
       {"line:Error reading EEPROM:", "line:Can't read EEPROM element, Access deneid"}},
      // The link's number only when the link failed.
      {"silent box",
       [](sim::Scenario& s) { s.ack = sim::AckMode::kSilent; },
       {ElementArea::kRadioMap2, 10, 1},
       false,
       {"line:Error reading EEPROM:", "line:SendFrame", "line:Error No. 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio(c.scenario);
    boxlink::BoxSession session = Session();
    Recording<boxlink::RunObserver> recorder;
    EepromElement element;
    EXPECT_EQ(ReadForEditing(session, c.place, element, recorder), c.read);
    EXPECT_EQ(recorder.reports(), c.reports);
    EXPECT_EQ(Hex(DataOf(element)), Hex(c.read ? kTenData : Bytes{}));
    ClosePort();
  }
}

TEST_F(ElementEditTest, TheWriteReportsItsLinesAndTheRadiosBytesAfterADifferingReadBack) {
  const Reports writing{"line", "text:Writing to EEPROM..."};
  struct Case {
    const char* name;
    std::function<void(sim::Scenario&)> scenario;
    EditedWrite result;
    Reports reports;
    Bytes edited_after;
    Bytes radio_after;
  };
  const Case cases[] = {
      {"written", {}, EditedWrite::kWritten, {"line:OK !"}, {0x07, 0x08, 0x09}, {0x07, 0x08, 0x09}},
      {"refused",
       [](sim::Scenario& s) { s.write_answer = 0xF2; },
       EditedWrite::kNotWritten,
       {"line:Failed !", "text:Can't store EEPROM element, Access deneid"},
       {0x07, 0x08, 0x09},
       kTenData},
      // The radio keeps byte 2 inverted: the editor is given what it holds.
      {"read-back differs",
       [](sim::Scenario& s) { s.corrupt_stored_byte = 1; },
       EditedWrite::kNotWritten,
       {"line:Failed !", "text:EEPROM element have not been stored correctly"},
       {0x07, 0xF7, 0x09},
       {0x07, 0xF7, 0x09}},
      {"radio never comes on",
       [](sim::Scenario& s) {
         s.radio_on = false;
         s.presses_to_power_on = 5;
       },
       EditedWrite::kRadioNotOn,
       {"text:Turning on the radio...", "line:Can't turn radio on, check connections"},
       {0x07, 0x08, 0x09},
       kTenData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio(c.scenario);
    boxlink::BoxSession session = Session();
    Recording<boxlink::RunObserver> recorder;
    EepromElement edited = ElementOf({0x07, 0x08, 0x09});
    EXPECT_EQ(WriteFromEditing(session, {ElementArea::kRadioMap2, 10, 1}, edited, recorder),
              c.result);
    Reports expected = c.result == EditedWrite::kRadioNotOn ? Reports{} : writing;
    expected.insert(expected.end(), c.reports.begin(), c.reports.end());
    EXPECT_EQ(recorder.reports(), expected);
    EXPECT_EQ(Hex(DataOf(edited)), Hex(c.edited_after));
    EXPECT_EQ(Hex(sim_->Element(kTen1).value_or(Bytes{})), Hex(c.radio_after));
    ClosePort();
  }
}

TEST_F(ElementEditTest, TheSearchGoesOnToTheNextRecordOrTheNextElementThatHasOne) {
  struct Case {
    const char* name;
    ElementPlace from;
    int stop_at;
    bool found;
    std::uint8_t id, record;
    Bytes edited;
    std::string reads;
  };
  const Case cases[] = {
      {"the next record", {ElementArea::kRadioMap2, 10, 1}, 0, true, 10, 2, {0x0A}, "[10/2][10/2]"},
      {"the next element",
       {ElementArea::kRadioMap2, 10, 2},
       0,
       true,
       12,
       1,
       {0x0C, 0x0C},
       "[10/3][11/1][11/2][12/1]"},
      // 255 wraps to 0, which is refused without a request.
      {"past 255",
       {ElementArea::kRadioMap2, 255, 1},
       0,
       true,
       2,
       1,
       {0x22},
       "[255/2][1/1][1/2][2/1]"},
      // Stopped on the second question: where the step left it, the
      // reference back in the edited element.
      {"stopped", {ElementArea::kRadioMap2, 12, 1}, 2, false, 14, 1, {0x55}, "[12/2][13/1][13/2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRadio();
    boxlink::BoxSession session = Session();
    SearchRecorder recorder(c.stop_at);
    ElementPlace place = c.from;
    const EepromElement reference = ElementOf({0x55});
    EepromElement edited = reference;
    EXPECT_EQ(FindNextRecord(session, place, reference, edited, recorder), c.found);
    EXPECT_EQ(place.id, c.id);
    EXPECT_EQ(place.record, c.record);
    EXPECT_EQ(place.area, ElementArea::kRadioMap2);
    EXPECT_EQ(Hex(DataOf(edited)), Hex(c.edited));
    EXPECT_EQ(Reads(), c.reads);
    ClosePort();
  }
}

}  // namespace
}  // namespace radio
