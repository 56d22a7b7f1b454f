// The simulated radio as the editor and the savers use it, on virtual time:
// elements of every length from 1 to 255 in all three areas read back
// through the program's element read, and records 1 to n of one element
// each found until the first that is not there.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "radio/radio_access.h"

namespace radio {
namespace {

using linktest::Bytes;
using linktest::Hex;

// An answer holds the code D9 and at most 254 data bytes (LEN is one byte).
constexpr std::size_t kMostDataInAnAnswer = 254;

class SimElementsTest : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    sim::Scenario scenario;
    scenario.radio_on = true;
    StartBox(scenario);
  }
};

TEST_F(SimElementsTest, EveryLengthInEveryArea) {
  const std::pair<ElementArea, sim::Area> areas[] = {{ElementArea::kRadioMap1, sim::Area::kMap1},
                                                     {ElementArea::kSim, sim::Area::kSim},
                                                     {ElementArea::kRadioMap2, sim::Area::kMap2}};
  for (const auto& [area, sim_area] : areas) {
    for (std::size_t length = 1; length <= 255; ++length) {
      Bytes data(length);
      for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(length + i);
      const auto id = static_cast<std::uint8_t>(length);
      sim_->SetElement({id, sim_area, 1}, data);
      EepromElement element;
      ASSERT_TRUE(ReadElement(Session(), id, area, 1, element))
          << Session().error_text << " length " << length;
      data.resize(std::min(length, kMostDataInAnAnswer));
      ASSERT_EQ(Hex(Bytes(element.Data().begin(), element.Data().end())), Hex(data))
          << "area " << static_cast<int>(area) << " length " << length;
    }
  }
}

TEST_F(SimElementsTest, RecordsOneToNAndNothingAfter) {
  for (std::uint8_t record = 1; record <= 9; ++record) {
    sim_->SetElement({0x3C, sim::Area::kMap2, record}, {record, static_cast<std::uint8_t>(0x3C)});
  }
  EepromElement element;
  for (std::uint8_t record = 1; record <= 9; ++record) {
    ASSERT_TRUE(ReadElement(Session(), 0x3C, ElementArea::kRadioMap2, record, element))
        << int{record};
    EXPECT_EQ(element.bytes[1], record);
  }
  EXPECT_FALSE(ReadElement(Session(), 0x3C, ElementArea::kRadioMap2, 10, element));
  EXPECT_EQ(Session().error_text, "Can't read EEPROM element, Access deneid");
  // The same ID in another area is another element.
  EXPECT_FALSE(ReadElement(Session(), 0x3C, ElementArea::kRadioMap1, 1, element));
}

}  // namespace
}  // namespace radio
