// The fault descriptions of every row of both fault tables, and the one
// line break of a long description.

#include "radio/radio_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace radio {
namespace {

// One expected row: the two stored bytes and the exact text FaultText has to return for them.
struct FaultCase {
  std::uint8_t code;
  std::uint8_t sub;
  const char* text;
};

// Labels a failing row by both bytes in hex, for example "0A/00", because several rows share the
// same text.
std::string Name(const FaultCase& c) {
  char name[16];
  std::snprintf(name, sizeof name, "%02X/%02X", c.code, c.sub);
  return name;
}

// Starts with a blank because it is appended straight to a description that has no full stop of
// its own.
constexpr const char* kSuicide = " + MMI suicide timer expired.";

// Codes 01 and 02 have a fixed text, so 01/99 reads like 01/00. Codes 03 to 06 look up the
// sub-code and fall back to "Unknown error.". Sub-codes are compared as whole values: 04/16 is the
// checksum text, while 04/10 is unknown. An unlisted sub-code of 0C leaves just the prefix with
// its trailing blank.
TEST(FaultTextTest, EveryCodeAndSubCode) {
  const FaultCase cases[] = {
      {0x00, 0x00, ""},
      {0x00, 0x43, ""},
      {0x01, 0x00, "CPU exception error."},
      {0x01, 0x99, "CPU exception error."},
      {0x02, 0x00, "External RAM error."},
      {0x03, 0x01, "Modem error: Bad modem ID."},
      {0x03, 0x04, "Modem error: Run time bad ID."},
      {0x03, 0x02, "Modem error: Unknown error."},
      {0x04, 0x01, "Modem error from DSP: Checkerboard test failed on ext X mem."},
      {0x04, 0x02, "Modem error from DSP: Shifted diagonal fail on ext X mem."},
      {0x04, 0x04, "Modem error from DSP: Checkerboard test failed on int X mem."},
      {0x04, 0x08, "Modem error from DSP: Shifted diagonal fail on int X mem."},
      {0x04, 0x16, "Modem error from DSP: Problem with code checksum."},
      {0x04, 0x10, "Modem error from DSP: Unknown error."},
      {0x05, 0x01, "Speech coder powerup failure: Timed out."},
      {0x05, 0x02, "Speech coder powerup failure: Bad ID."},
      {0x05, 0x03, "Speech coder powerup failure: Unknown error."},
      {0x06, 0x01, "Exec detected error: Out of memory."},
      {0x06, 0x02, "Exec detected error: Bad free."},
      {0x06, 0x03, "Exec detected error: Invalid port."},
      {0x06, 0x04, "Exec detected error: Invalid DSP ID."},
      {0x06, 0x05, "Exec detected error: Bad pointer."},
      {0x06, 0x00, "Exec detected error: Unknown error."},
      {0x07, 0x12, "EEPROM error: Invalid checksum."},
      {0x09, 0x00, "QSPI mode fault."},
      {0x0A, 0x00, "Layer 1 error."},
      {0x0B, 0x00, "Layer 1 interrupt table overrun"},
      {0x0C, 0x00, "RAT error: Too many RATs."},
      {0x0C, 0x01, "RAT error: RAT assignment failed."},
      {0x0C, 0x07, "RAT error: "},
      {0x0D, 0x00, "Unknown error!"},
      {0xFF, 0x43, "Unknown error!"},
  };
  for (const FaultCase& c : cases) EXPECT_EQ(FaultText(c.code, c.sub), c.text) << Name(c);
}

TEST(FaultTextTest, MmiPowerDownBySubCode) {
  struct Row {
    std::uint8_t sub;
    const char* text;
  };
  const Row peripherals[] = {
      {0x41, "Bad DSC bus uplink frame priority"},
      {0x42, "Too many DSC bus peripherals"},
      {0x43, "No handset"},
      {0x44, "Bad EEPROM tier info"},
      {0x46, "Peripherals BIC detected too many NMB's"},
      {0x47, "Master BIC detected too many NMB's"},
      {0x48, "Too many errors writing to peripherals"},
      {0x49, "Too many external card readers"},
  };
  for (const Row& row : peripherals) {
    const std::string text = std::string("MMI power down: ") + row.text;
    // The braces turn the byte into an int, since a stream would print a std::uint8_t as a
    // character.
    EXPECT_EQ(FaultText(0x08, row.sub), text) << int{row.sub};
    // The same fault with bit 7 set: the suicide timer expired as well.
    EXPECT_EQ(FaultText(0x08, row.sub | 0x80), text + kSuicide) << int{row.sub};
  }
  // These codes already contain bit 7, so the suffix is always expected. Without the bit they mean
  // nothing: 0x01 is among the empty results below.
  const Row timers[] = {
      {0x81, "Safety timer expired"},
      {0x82, "Ignition off"},
      {0x83, "Power button hit"},
      {0x84, "Low battery"},
      {0x85, "DSC bus peripheral removed or stuck high"},
      {0x86, "External power line toggled"},
  };
  for (const Row& row : timers) {
    EXPECT_EQ(FaultText(0x08, row.sub), std::string("MMI power down: ") + row.text + kSuicide)
        << int{row.sub};
  }
  // Every other sub-code is no fault stored.
  for (int sub : {0x00, 0x01, 0x40, 0x45, 0x4A, 0x80, 0x87, 0xC0, 0xC5, 0xCA, 0xFF}) {
    // The list holds the neighbours of both tables and the gap at 0x45. 0xC5 is that gap with bit
    // 7 set, and it must not yield a suffix without a description.
    EXPECT_EQ(FaultText(0x08, static_cast<std::uint8_t>(sub)), "") << sub;
  }
}

// The blank or hyphen stays at the end of the first line and CR LF follows it. Text no longer than
// the width is returned unchanged, as "exactly ten" with 11 characters at width 11. Only one break
// is made: "a b c d e f" at width 5 breaks after position 4, and the remaining 7 characters stay
// on one line although they exceed the width.
TEST(BreakDescriptionTest, OneBreakAfterTheLastSpaceOrHyphenWithinTheWidth) {
  struct Case {
    const char* text;
    std::size_t width;
    const char* broken;
  };
  const Case cases[] = {
      // The Part's example: 85 characters, the last space at or before 50 is
      // at 46.
      {"MMI power down: DSC bus peripheral removed or stuck high + MMI suicide timer expired.", 50,
       "MMI power down: DSC bus peripheral removed or \r\nstuck high + MMI suicide timer expired."},
      {"short text", 50, "short text"},
      {"exactly ten", 11, "exactly ten"},
      {"two words!", 9, "two \r\nwords!"},
      {"self-test failed", 9, "self-\r\ntest failed"},
      {"a b c d e f", 5, "a b \r\nc d e f"},
      // A space at the width itself is the one taken.
      {"abcd efgh", 5, "abcd \r\nefgh"},
      {"nospacesatall", 5, "nospacesatall"},
  };
  for (const Case& c : cases) EXPECT_EQ(BreakDescription(c.text, c.width), c.broken) << c.text;
}

}  // namespace
}  // namespace radio
