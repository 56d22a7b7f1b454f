// Saving EEPROM into Flex-files on virtual time, with a technician typing at
// every key wait: the files to the byte and read back by the program's own
// reader, new, replaced and added to, the range read from the simulated
// radio, the dialog's screens, its help, and names that would leave the data
// directory.

#include "flex/eeprom_to_file.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/startup.h"
#include "box_fixture.h"
#include "flex/flex_file.h"
#include "platform/dos_files.h"
#include "screens/save_screen.h"
#include "support/flex_records.h"
#include "support/scratch_directory.h"
#include "support/scripted_keys.h"
#include "ui/help_viewer.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace flex {
namespace {

using linktest::Bytes;
using linktest::Hex;
using radio::EepromElement;
using radio::ElementArea;
using test_support::CharKey;
using test_support::EnterKey;
using test_support::EscKey;
using test_support::ExtendedKey;
using test_support::Keys;
using test_support::ScriptedKeys;
using test_support::TextKeys;

namespace fs = std::filesystem;

// The dialog's box: columns 3 to 78, rows 5 to 15; text from column 4, rows
// 6 to 14.
constexpr int kLeft = 4, kTop = 6, kRight = 77, kBottom = 14;

// The length of the element is that of data; a test for length 0 uses a default EepromElement
// instead.
EepromElement ElementOf(const Bytes& data) {
  EepromElement element;
  element.SetData(data);
  return element;
}

// Ends each line with "|", the last one too, so that a whole box compares as one string and an
// empty row still shows. For example {"", " a"} gives "| a|".
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "|";
  return text;
}

// Covers the text rows inside the frame. The expected texts stop at the last written row, so rows
// left empty at the bottom do not appear in them.
std::vector<std::string> BoxLines(const ScriptedKeys::Screen& screen) {
  return screen.Lines(kLeft, kTop, kRight, kBottom);
}

using test_support::DescribedRecords;
using test_support::DescribeRecord;
using test_support::FlexHeaderText;

class SaveToFileTest : public linktest::BoxFixture {
 protected:
  void SetUp() override {
    BoxFixture::SetUp();
    util::Settings().DataDir = dir_.Dir();
    // Row 25 without the clock.
    util::Settings().ClockOn = false;
    screens::LastFileName().clear();
    app::InstallHelpSource();
    keys_.Install();
    sim::Scenario scenario;
    scenario.radio_on = true;
    StartBox(scenario);
  }
  void TearDown() override {
    ui::SetHelpSource({});
    BoxFixture::TearDown();
  }

  SaveOutcome SaveElement(const Bytes& data, std::vector<platform::BiosKey> keys,
                          Inverted inverted = Inverted::kNo, std::uint8_t id = 0x2A,
                          ElementArea area = ElementArea::kRadioMap1, std::uint8_t record = 1) {
    keys_.Script(std::move(keys));
    const SaveOutcome outcome =
        screens::SaveElementScreen({ElementOf(data), area, id, record, inverted});
    Check();
    return outcome;
  }
  SaveOutcome SaveRange(std::uint8_t start, std::uint8_t end, ElementArea area,
                        std::vector<platform::BiosKey> keys) {
    keys_.Script(std::move(keys));
    ClearLog();
    const SaveOutcome outcome = screens::SaveRangeScreen(Session(), {start, end, area});
    Check();
    return outcome;
  }
  void Check() {
    EXPECT_EQ(keys_.unexpected(), 0) << "a key wait too many";
    EXPECT_TRUE(keys_.ScriptDone()) << "a key wait too few";
    EXPECT_EQ(ui::ScreenDepth(), 0);
  }
  const ScriptedKeys::Screen& LastScreen() { return keys_.screens().back(); }

  test_support::ScratchDirectory dir_;
  // virtual_ belongs to the base class and so exists before this member is built.
  ScriptedKeys keys_{virtual_};
};

// A new file: the name, Enter, the info line, Enter, and a key at the end.
std::vector<platform::BiosKey> NewFileKeys(std::string_view name, std::string_view info) {
  return Keys({TextKeys(name), {EnterKey()}, TextKeys(info), {EnterKey(), CharKey(' ')}});
}

TEST_F(SaveToFileTest, ElementIntoANewFileIsTheHeaderBlockAndOneRecordWithoutALineEnd) {
  EXPECT_EQ(SaveElement({1, 2, 3, 4, 5}, NewFileKeys("sample", "Saved from the editor")),
            SaveOutcome::kNewFile);
  EXPECT_EQ(dir_.Read("SAMPLE.FLX"),
            FlexHeaderText("Saved from the editor") + "#002A:01/05\r\n01 02 03 04 05 ");
  // Lines 1 and 5 to 8 as the format fixes them; the notice lines begin
  // with "$  ".
  const std::string header = FlexHeaderText("Saved from the editor");
  EXPECT_TRUE(header.starts_with("$Saved from the editor\r\n$  ")) << header;
  EXPECT_TRUE(header.ends_with(
      "\r\n\r\n$  record format is: #<adr in hex>:<(optional)record number>/<length in hex>\r\n"
      "$                    xx xx xx xx (data in hex)\r\n\r\n"))
      << header;
  EXPECT_EQ(screens::LastFileName(), "SAMPLE");

  const std::vector<ScriptedKeys::Screen>& screens = keys_.screens();
  ASSERT_EQ(screens.size(), 7u + 22u + 1u);
  // The name field: ".FLX" nine columns from the field's start, the key bar
  // and its hint.
  const ScriptedKeys::Screen& asked = screens[0];
  EXPECT_EQ(asked.Row(5).substr(2),
            "\xC9" + std::string(30, '\xCD') + "Write to file" + std::string(31, '\xCD') + "\xBB");
  EXPECT_EQ(asked.Chars(7, kLeft, kRight), " File name :          .FLX");
  EXPECT_EQ(asked.video.AttrAt(26, 7), 0x70);
  EXPECT_EQ(asked.video.AttrAt(17, 7), 0x8F);  // the field: white on dark grey
  EXPECT_EQ(asked.Row(24), " F1 Help  Esc Exit");
  EXPECT_EQ(asked.Row(25), "Enter the name of the new Flex-file.");
  // The description asked for in column 2 with its own hint.
  const ScriptedKeys::Screen& described = screens[7];
  EXPECT_EQ(described.Chars(8, kLeft, kRight), " Enter description for the new file (Info-line):");
  EXPECT_EQ(described.video.AttrAt(5, 9), 0x8F);
  EXPECT_EQ(described.Row(25), "Enter text or press Esc for blank line.");
  EXPECT_EQ(Joined(BoxLines(LastScreen())),
            "| File name : SAMPLE   .FLX| Enter description for the new file (Info-line):|"
            " Saved from the editor| Done! (5 Bytes written to file SAMPLE)|"
            " Press any key to continue...|");
  EXPECT_EQ(LastScreen().ForegroundOf(10, kLeft, kRight, "Done"), 0);
  EXPECT_EQ(LastScreen().ForegroundOf(11, kLeft, kRight, "Press"), 4);
  EXPECT_EQ(LastScreen().Row(24), "");
}

TEST_F(SaveToFileTest, SecondSaveOffersTheNameAgainAndAddsToTheFileWithChoice2) {
  SaveElement({1, 2, 3, 4, 5}, NewFileKeys("two", ""));
  // The name offered again: Enter takes it; Enter takes the default 2.
  EXPECT_EQ(SaveElement({0xAA, 0xBB}, {EnterKey(), EnterKey(), CharKey(' ')}, Inverted::kNo, 0x2B,
                        ElementArea::kRadioMap2, 3),
            SaveOutcome::kNoNewFile);
  EXPECT_EQ(dir_.Read("TWO.FLX"),
            FlexHeaderText("") + "#002A:01/05\r\n01 02 03 04 05 \r\n#022B:03/02\r\nAA BB ");

  const ScriptedKeys::Screen& question = keys_.screens()[1];
  EXPECT_EQ(Joined(BoxLines(question)),
            "| File name : TWO      .FLX| The file TWO.FLX exist, do you want to:|"
            " 1) Replace the file with new data| 2) Add new data to the end of file|"
            " Choose 1 or 2 : 2|");
  EXPECT_EQ(question.ForegroundOf(9, kLeft, kRight, "1)"), 4);
  EXPECT_EQ(question.ForegroundOf(9, kLeft, kRight, "Replace"), 0);
  EXPECT_EQ(question.video.AttrAt(kLeft + 17, 11) & 0x0F, 4);
  EXPECT_EQ(question.Row(24), " Esc Exit");
  EXPECT_EQ(question.Row(25), "Please answer the question.");
  // The cursor on the default answer.
  EXPECT_EQ(question.video.cursor_column + 1, kLeft + 17);
  EXPECT_EQ(question.video.cursor_row + 1, 11);
  EXPECT_EQ(
      Joined(BoxLines(LastScreen())),
      "| File name : TWO      .FLX| The file TWO.FLX exist, do you want to:|"
      " 1) Replace the file with new data| 2) Add new data to the end of file|"
      " Choose 1 or 2 : 2| Done! (2 Bytes written to file TWO)| Press any key to continue...|");

  EXPECT_EQ(
      DescribedRecords(dir_.Path("TWO.FLX")),
      (std::vector<std::string>{DescribeRecord(0x2A, ElementArea::kRadioMap1, 1, {1, 2, 3, 4, 5}),
                                DescribeRecord(0x2B, ElementArea::kRadioMap2, 3, {0xAA, 0xBB})}));
}

TEST_F(SaveToFileTest, Choice1ReplacesTheWholeFileAndOtherKeysAreIgnored) {
  dir_.Write("OLD.FLX", "$Old description\r\n#0101:01/01\r\n77 \r\n");
  EXPECT_EQ(SaveElement({0x10}, Keys({TextKeys("old"),
                                      {EnterKey()},
                                      TextKeys("x3"),
                                      {ExtendedKey(platform::scan::kF1), CharKey('1')},
                                      TextKeys("New one"),
                                      {EnterKey(), CharKey(' ')}})),
            SaveOutcome::kNewFile);
  EXPECT_EQ(dir_.Read("OLD.FLX"), FlexHeaderText("New one") + "#002A:01/01\r\n10 ");
  EXPECT_FALSE(dir_.Has("OLD.$$$"));
}

TEST_F(SaveToFileTest, InvertedSaveAndLengthsOfSixteen) {
  SaveElement({0x00, 0xFF}, NewFileKeys("inv", ""), Inverted::kYes);
  EXPECT_EQ(dir_.Read("INV.FLX"), FlexHeaderText("") + "#002A:01/02\r\nFF 00 ");

  // A 16th byte ends its line, so the file ends with CR LF.
  Bytes sixteen(16);
  for (std::size_t i = 0; i < sixteen.size(); ++i) sixteen[i] = static_cast<std::uint8_t>(i);
  screens::LastFileName().clear();
  SaveElement(sixteen, NewFileKeys("full", ""), Inverted::kNo, 0x05, ElementArea::kSim, 2);
  EXPECT_EQ(
      dir_.Read("FULL.FLX"),
      FlexHeaderText("") + "#0105:02/10\r\n00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n");
  EXPECT_EQ(DescribedRecords(dir_.Path("FULL.FLX")),
            std::vector<std::string>{DescribeRecord(0x05, ElementArea::kSim, 2, sixteen)});
  EXPECT_EQ(
      DescribedRecords(dir_.Path("INV.FLX")),
      std::vector<std::string>{DescribeRecord(0x2A, ElementArea::kRadioMap1, 1, {0xFF, 0x00})});
}

TEST_F(SaveToFileTest, RangeOfSimIdsSavesEveryRecordItCanRead) {
  sim_->SetEeprom({{{10, sim::Area::kMap1, 1}, {0x01}},
                   {{11, sim::Area::kSim, 1}, {0x11, 0x12}},
                   {{11, sim::Area::kSim, 2}, Bytes(16, 0x22)},
                   {{11, sim::Area::kSim, 4}, {0x44}},
                   {{13, sim::Area::kSim, 1}, {0x13}}});
  EXPECT_EQ(SaveRange(10, 12, ElementArea::kSim, NewFileKeys("sims", "SIM IDs")),
            SaveOutcome::kNewFile);
  // Record 4 of ID 11 lies behind the first record that cannot be read.
  EXPECT_EQ(dir_.Read("SIMS.FLX"), FlexHeaderText("SIM IDs") +
                                       "#010B:01/02\r\n11 12 \r\n#010B:02/10\r\n" +
                                       "22 22 22 22 22 22 22 22 22 22 22 22 22 22 22 22 \r\n\r\n");
  std::string requests;
  for (const Bytes& request : RequestContents()) requests += "[" + Hex(request) + "]";
  EXPECT_EQ(requests, "[D9 0A 01 01 ][D9 0B 01 01 ][D9 0B 01 02 ][D9 0B 01 03 ][D9 0C 01 01 ]");
  EXPECT_EQ(Joined(BoxLines(LastScreen())),
            "| File name : SIMS     .FLX| Enter description for the new file (Info-line):|"
            " SIM IDs||Loc.ID 11 2 Records| Done! (2 Records / 1 Loc. written to file SIMS)|"
            " Press any key to continue...|");
  EXPECT_EQ(DescribedRecords(dir_.Path("SIMS.FLX")),
            (std::vector<std::string>{DescribeRecord(11, ElementArea::kSim, 1, {0x11, 0x12}),
                                      DescribeRecord(11, ElementArea::kSim, 2, Bytes(16, 0x22))}));
}

TEST_F(SaveToFileTest, RangeWithNothingToSaveWritesTheHeaderOrTheLineEndAlone) {
  EXPECT_EQ(SaveRange(12, 10, ElementArea::kRadioMap1, NewFileKeys("none", "")),
            SaveOutcome::kNewFile);
  EXPECT_TRUE(RequestContents().empty());
  EXPECT_EQ(dir_.Read("NONE.FLX"), FlexHeaderText(""));
  EXPECT_EQ(LastScreen().Chars(11, kLeft, kRight),
            " Done! (0 Records / 0 Loc. written to file NONE)");

  // Added to: one CR LF and nothing else.
  EXPECT_EQ(SaveRange(1, 3, ElementArea::kRadioMap2, {EnterKey(), CharKey('2'), CharKey(' ')}),
            SaveOutcome::kNoNewFile);
  EXPECT_EQ(dir_.Read("NONE.FLX"), FlexHeaderText("") + "\r\n");
}

TEST_F(SaveToFileTest, EscapeAtTheNameOrTheQuestionWritesNothing) {
  EXPECT_EQ(SaveElement({1}, Keys({TextKeys("gone"), {EscKey()}})), SaveOutcome::kNoNewFile);
  EXPECT_FALSE(dir_.Has("GONE.FLX"));
  EXPECT_EQ(screens::LastFileName(), "");

  dir_.Write("KEEP.FLX", "$Keep\r\n");
  EXPECT_EQ(SaveElement({1}, Keys({TextKeys("keep"), {EnterKey(), EscKey()}})),
            SaveOutcome::kNoNewFile);
  EXPECT_EQ(dir_.Read("KEEP.FLX"), "$Keep\r\n");
  EXPECT_EQ(screens::LastFileName(), "KEEP");

  // Esc at the description leaves it empty and goes on.
  screens::LastFileName().clear();
  EXPECT_EQ(
      SaveElement(
          {1},
          Keys({TextKeys("blank"), {EnterKey()}, TextKeys("typed"), {EscKey(), CharKey(' ')}})),
      SaveOutcome::kNewFile);
  EXPECT_EQ(dir_.Read("BLANK.FLX"), FlexHeaderText("") + "#002A:01/01\r\n01 ");

  // An element of length 0 opens no window at all.
  keys_.Script(std::vector<platform::BiosKey>{});
  EXPECT_EQ(
      screens::SaveElementScreen({EepromElement{}, ElementArea::kRadioMap1, 1, 1, Inverted::kNo}),
      SaveOutcome::kNoNewFile);
  EXPECT_TRUE(keys_.screens().empty());
}

TEST_F(SaveToFileTest, F1ShowsTheHelpOfEachFieldAndTheInputGoesOn) {
  dir_.Write("VEXOCTRL.HLP", "#6:1\r\nAbout the info line\r\n#7:1\r\nAbout the file name\r\n");
  const platform::BiosKey f1 = ExtendedKey(platform::scan::kF1);
  SaveElement({1}, Keys({TextKeys("ab"),
                         {f1, CharKey(' ')},
                         TextKeys("c"),
                         {EnterKey()},
                         TextKeys("de"),
                         {f1, CharKey(' ')},
                         TextKeys("f"),
                         {EnterKey(), CharKey(' ')}}));
  const std::vector<ScriptedKeys::Screen>& screens = keys_.screens();
  EXPECT_EQ(screens[3].Chars(5, 2, 79), "About the file name");
  EXPECT_EQ(screens[9].Chars(5, 2, 79), "About the info line");
  EXPECT_EQ(screens::LastFileName(), "ABC");
  EXPECT_EQ(dir_.Read("ABC.FLX"), FlexHeaderText("def") + "#002A:01/01\r\n01 ");
}

TEST_F(SaveToFileTest, NamesThatWouldLeaveTheDataDirectoryAreRefused) {
  dir_.MakeDirectory("data");
  util::Settings().DataDir = dir_.Path("data/");
  dir_.Write("OUT.FLX", "$Outside\r\n");
  struct Case {
    const char* typed;
    const char* name;
  };
  const Case cases[] = {
      {"../out", "../OUT"},
      {"a/b", "A/B"},
      {"a\\b", "A\\B"},
      {".", "."},
      {"..", ".."},
      // "," is taken as ".".
      {",,", ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    screens::LastFileName().clear();
    EXPECT_EQ(SaveElement({1}, Keys({TextKeys(c.typed), {EnterKey(), CharKey(' ')}})),
              SaveOutcome::kNoNewFile);
    EXPECT_EQ(LastScreen().Chars(8, kLeft, kRight),
              std::string(" Can't create the file ") + c.name + ".FLX !");
    EXPECT_EQ(LastScreen().Chars(9, kLeft, kRight), " Press any key to continue...");
  }
  EXPECT_EQ(dir_.Read("OUT.FLX"), "$Outside\r\n");
  EXPECT_TRUE(fs::is_empty(dir_.Path("data")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Dir()), fs::directory_iterator()), 2);
}

TEST_F(SaveToFileTest, AFileThatCannotBeCreatedIsSaidAndKeptAsItWas) {
  dir_.MakeDirectory("DIR.FLX");
  EXPECT_EQ(SaveElement({1}, Keys({TextKeys("dir"), {EnterKey(), CharKey(' ')}})),
            SaveOutcome::kNoNewFile);
  EXPECT_EQ(LastScreen().Chars(8, kLeft, kRight), " Can't create the file DIR.FLX !");
  EXPECT_TRUE(fs::is_directory(dir_.Path("DIR.FLX")));

  // A read-only file is not replaced.
  screens::LastFileName().clear();
  dir_.Write("RO.FLX", "$Read only\r\n");
  fs::permissions(dir_.Path("RO.FLX"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(SaveElement({1}, Keys({TextKeys("ro"), {EnterKey(), CharKey('1'), CharKey(' ')}})),
            SaveOutcome::kNoNewFile);
  EXPECT_EQ(LastScreen().Chars(12, kLeft, kRight), " Can't create the file RO.FLX !");
  EXPECT_EQ(dir_.Read("RO.FLX"), "$Read only\r\n");
}

TEST_F(SaveToFileTest, ReplacingThroughASymbolicLinkReplacesItsTarget) {
  dir_.MakeDirectory("store");
  dir_.Write("store/real.flx", "$Real\r\n");
  fs::create_symlink(dir_.Path("store/real.flx"), dir_.Path("LINK.FLX"));
  SaveElement({9}, Keys({TextKeys("link"),
                         {EnterKey(), CharKey('1')},
                         TextKeys("Via link"),
                         {EnterKey(), CharKey(' ')}}));
  EXPECT_TRUE(fs::is_symlink(dir_.Path("LINK.FLX")));
  EXPECT_EQ(dir_.Read("store/real.flx"), FlexHeaderText("Via link") + "#002A:01/01\r\n09 ");
}

}  // namespace
}  // namespace flex
