// Flexing against the simulated box and radio on virtual time: what ends up in
// the radio's EEPROM, the requests in their order, undo.flx to the byte, the
// error limits, and the box with its summary and F1 details as the
// technician sees them at each key prompt. A run killed in the middle over a
// real pty, as a process of its own.

#include "flex/flex_radio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "link/bring_up.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "screens/flex_screen.h"
#include "support/file_size_limit.h"
#include "support/forwarding_host.h"
#include "support/scratch_directory.h"
#include "ui/screen.h"
#include "util/settings.h"

namespace flex {
namespace {

using linktest::Bytes;
using linktest::Hex;
using platform::BiosKey;

namespace fs = std::filesystem;

// The first content byte of a request says what it is. The tests count and pick out requests by
// it.
constexpr std::uint8_t kRequestStatus = 0xEC, kRequestWrite = 0xD8, kRequestRead = 0xD9;
// A write to this element carries only its ID, without area and record number, and is not read
// back afterwards. RequestsFor holds both exceptions.
constexpr std::uint8_t kShortFormElement = 12;
// The answer byte a scenario lets the box give in place of a success, for writes or for reads.
constexpr std::uint8_t kRefused = 0xF2;

const BiosKey kEnterKey{0x0D, platform::scan::kEnterScan};
const BiosKey kF1Key{0x00, platform::scan::kF1};
const BiosKey kF2Key{0x00, platform::scan::kF2};
const BiosKey kEscKey{0x1B, platform::scan::kEscScan};

// Attributes inside the box: light grey background.
constexpr std::uint8_t kBlackText = 0x70, kRedText = 0x74;

// The box: columns 2 to 78, rows 7 to 21; text from column 3, rows 8 to 20.
constexpr int kBoxLeft = 2, kBoxTop = 7, kBoxRight = 78, kBoxBottom = 21;

fs::path SampleData() {
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "data";
}
fs::path SampleRadio() { return SampleData() / "sim" / "sample_radio.flx"; }

// Binary mode keeps CR and LF as they are on disk, which the comparisons to the byte need. A file
// that is not there gives an empty text.
std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// One line of text inside the box, without the frame and trailing blanks.
std::string BoxLine(int row) {
  std::string text;
  for (int column = kBoxLeft + 1; column < kBoxRight; ++column) {
    text.push_back(static_cast<char>(platform::Video().CharAt(column, row)));
  }
  // On a blank line nothing is found and npos + 1 wraps round to 0, so the whole text is erased,
  // as it should be.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The box's text lines, the trailing empty ones left off.
std::vector<std::string> BoxText() {
  std::vector<std::string> lines;
  for (int row = kBoxTop + 1; row < kBoxBottom; ++row) lines.push_back(BoxLine(row));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Every line is closed with a bar, so that different divisions of the same text stay different:
// {"a", "b"} gives "a|b|" and {"ab"} gives "ab|". A failed comparison then shows the whole box in
// one line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "|";
  return text;
}

// The attribute of the cell where a text begins inside the box, or 0.
std::uint8_t AttributeOf(std::string_view text) {
  // Searches one row at a time from the top, so a text that wraps into the next row is not found.
  // The 0 given then equals neither of the two attributes the tests ask for.
  for (int row = kBoxTop + 1; row < kBoxBottom; ++row) {
    const std::string line = BoxLine(row);
    if (const std::size_t at = line.find(text); at != std::string::npos) {
      return platform::Video().AttrAt(kBoxLeft + 1 + static_cast<int>(at), row);
    }
  }
  return 0;
}

// What the screen showed when a key prompt was answered.
struct Prompt {
  std::vector<std::string> box;
  // Holds only the texts the test named in advance; at() throws for any other.
  std::map<std::string, std::uint8_t> attributes;  // of the texts asked for
  std::string title_row;
  std::string key_bar_row;
  std::string hint_row;
  std::uint8_t key_bar_attribute = 0;
  std::uint8_t hint_attribute = 0;
};

// The case's host with a technician in front of it: when the program waits
// at a "Press any key" prompt, the screen is kept and the next scripted key is
// pressed. A prompt without a key left gets Esc and counts as unexpected.
class TechnicianHost final : public test_support::ForwardingHost<> {
 public:
  using ForwardingHost::ForwardingHost;

  // Starts a new run: prompts and the count of unexpected ones begin at zero, and the last
  // position gets a value no cursor can have, so that the first prompt is taken as new.
  void Script(std::vector<BiosKey> keys, std::vector<std::string> watched_texts = {}) {
    keys_.assign(keys.begin(), keys.end());
    watched_ = std::move(watched_texts);
    prompts_.clear();
    last_position_ = {-1, -1};
    last_box_.clear();
    unexpected_ = 0;
  }
  const std::vector<Prompt>& prompts() const { return prompts_; }
  int unexpected_prompts() const { return unexpected_; }

  // The program comes through here whenever it has nothing to do. The key is stored before the
  // wait is passed on, so it is already there when the program looks next.
  void Wait(int timeout_ms) override {
    AnswerPrompt();
    ForwardingHost::Wait(timeout_ms);
  }

 private:
  static bool AtPrompt() {
    const platform::VideoState& video = platform::Video();
    // The cursor is counted from 0 but CharAt from 1, hence the + 1 for the row. In the loop
    // below, the cursor's column without the + 1 is just the cell to its left: behind a
    // 28-character prompt that starts in column 3, the cursor value is 30 and the loop reads
    // columns 3 to 30.
    const int row = video.cursor_row + 1;
    if (row <= kBoxTop || row >= kBoxBottom) return false;
    std::string before;
    for (int column = kBoxLeft + 1; column <= video.cursor_column; ++column) {
      before.push_back(static_cast<char>(video.CharAt(column, row)));
    }
    // The cursor must stand directly behind the prompt. One that is further up in the box, as
    // after F1, does not count.
    return before.ends_with("Press any key to continue...") ||
           before.ends_with("Press any key to continue, or F1 for more info...");
  }

  void AnswerPrompt() {
    // A key still in the keyboard means that the program has yet to take it, and a second one
    // would be left over for the caller.
    if (platform::Keyboard().HasKey() || !AtPrompt()) return;
    const platform::VideoState& video = platform::Video();
    // Position and text together identify a prompt. The details opened by F1 change both, so the
    // prompt below them is answered as a new one, while repeated waits at the same prompt get no
    // further key.
    const auto position = std::make_pair(video.cursor_column, video.cursor_row);
    const std::vector<std::string> box = BoxText();
    if (position == last_position_ && box == last_box_) return;  // answered, not yet taken
    last_position_ = position;
    last_box_ = box;

    // Everything is recorded before the key is stored, so it is the screen the technician answered
    // and not what came after.
    Prompt prompt;
    prompt.box = box;
    for (const std::string& text : watched_) prompt.attributes[text] = AttributeOf(text);
    prompt.title_row = linktest::ScreenRow(kBoxTop);
    prompt.key_bar_row = linktest::ScreenRow(24);
    prompt.hint_row = linktest::ScreenRow(25);
    prompt.key_bar_attribute = video.AttrAt(1, 24);
    prompt.hint_attribute = video.AttrAt(1, 25);
    prompts_.push_back(std::move(prompt));

    // Esc lets a run with an extra prompt come to its end and not hang; the count then makes Flex
    // report it.
    BiosKey key = kEscKey;
    if (keys_.empty()) {
      ++unexpected_;
    } else {
      key = keys_.front();
      keys_.pop_front();
    }
    platform::Keyboard().Store(key);
  }

  std::deque<BiosKey> keys_;
  std::vector<std::string> watched_;
  std::vector<Prompt> prompts_;
  std::pair<int, int> last_position_{-1, -1};
  std::vector<std::string> last_box_;
  int unexpected_ = 0;
};

// A record as the tests build Flex-files and expect EEPROM contents.
struct Record {
  std::uint8_t id = 0;
  sim::Area area = sim::Area::kMap1;
  std::uint8_t record = 1;
  Bytes data;
};

// An element is known by ID, area and record number together: the same ID may stand in several
// areas, as 2A does in the tests.
sim::ElementAddress AddressOf(const Record& record) {
  return {record.id, record.area, record.record};
}
// The area is the high byte and the ID the low one. Element 2A of Map 2 gives 2 * 256 + 42 = 554,
// the number that the program's "Loc." lines show for it.
unsigned AddressValue(const Record& record) {
  return static_cast<unsigned>(record.area) * 256u + record.id;
}

// The records of a Flex-file as the simulator's own reader takes them.
std::vector<Record> RecordsOf(const fs::path& path) {
  std::vector<Record> records;
  const std::optional<std::vector<sim::EepromRecord>> image = sim::ReadFlexImage(path.string());
  if (!image) return records;
  for (const sim::EepromRecord& record : *image) {
    records.push_back({record.address.id, record.address.area, record.address.record, record.data});
  }
  return records;
}

// A Flex-file in the system's range layout.
std::string FlexText(const std::vector<Record>& records) {
  std::string text = "$Test records\r\n\r\n";
  char cell[24];
  // A record becomes a header of address, record number and length, then its bytes, 16 to a line.
  // Five bytes for element 2A of Map 1, record 1, have the header "#002A:01/05". The length is
  // written with two digits, so the data should not be longer than 255 bytes.
  for (const Record& record : records) {
    std::snprintf(cell, sizeof cell, "#%04X:%02X/%02X\r\n", AddressValue(record), record.record,
                  static_cast<unsigned>(record.data.size()));
    text += cell;
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      std::snprintf(cell, sizeof cell, "%02X ", record.data[i]);
      text += cell;
      if (i % 16 == 15) text += "\r\n";
    }
    text += "\r\n";
  }
  return text;
}

// undo.flx as it must read: its first line, then each record in the undo
// layout (two address digits for Map 1, a line end after the last byte).
std::string UndoText(const std::string& flexed_path, const std::vector<Record>& old_contents) {
  std::string text = "$ Undo file for " + flexed_path + "...\r\n";
  char cell[24];
  for (const Record& record : old_contents) {
    std::snprintf(cell, sizeof cell,
                  record.area == sim::Area::kMap1 ? "#%02X:%02X/%02X\r\n" : "#%04X:%02X/%02X\r\n",
                  AddressValue(record), record.record, static_cast<unsigned>(record.data.size()));
    text += cell;
    for (std::size_t i = 0; i < record.data.size(); ++i) {
      std::snprintf(cell, sizeof cell, "%02X ", record.data[i]);
      text += cell;
      if (i % 16 == 15) text += "\r\n";
    }
    if (record.data.size() % 16 != 0) text += "\r\n";
  }
  return text;
}

// The requests one record costs: the undo reads (two that must agree), the
// write and its read-back.
std::vector<Bytes> RequestsFor(const Record& record, bool undo) {
  const auto area = static_cast<std::uint8_t>(record.area);
  std::vector<Bytes> requests;
  const Bytes read{kRequestRead, record.id, area, record.record};
  if (undo) requests.insert(requests.end(), {read, read});
  Bytes write{kRequestWrite, record.id};
  if (record.id != kShortFormElement) write.insert(write.end(), {area, record.record});
  write.insert(write.end(), record.data.begin(), record.data.end());
  requests.push_back(write);
  if (record.id != kShortFormElement) requests.push_back(read);
  return requests;
}

// Brackets show where each request ends, so two requests cannot look like one long one with the
// same bytes.
std::string Requests(const std::vector<Bytes>& contents) {
  std::string text;
  for (const Bytes& content : contents) text += "[" + Hex(content) + "]";
  return text;
}

std::size_t CountOf(const std::vector<Bytes>& requests, std::uint8_t command) {
  std::size_t count = 0;
  // An empty request is passed over before its first byte is looked at.
  for (const Bytes& request : requests) count += !request.empty() && request[0] == command;
  return count;
}

// Good Map 1 records of IDs from 100 on, 4 bytes each.
std::vector<Record> GoodRecords(int count, std::uint8_t fill) {
  std::vector<Record> records;
  for (int i = 0; i < count; ++i) {
    const auto id = static_cast<std::uint8_t>(100 + i);
    records.push_back(
        {id, sim::Area::kMap1, 1, Bytes{fill, id, static_cast<std::uint8_t>(fill ^ id), 0x5A}});
  }
  return records;
}

// Runs in its own current directory, so undo.flx is the test's own.
class FlexRadioTest : public linktest::BoxFixture {
 protected:
  explicit FlexRadioTest(linktest::Line line = linktest::Line::kVirtualTime) : BoxFixture(line) {}

  void SetUp() override {
    BoxFixture::SetUp();
    platform::SetHost(&technician_);
    util::Settings().SaverDelay = 0;
    util::Settings().ClockOn = false;
    directory_ = std::make_unique<test_support::ScratchDirectory>();
    old_directory_ = fs::current_path();
    fs::current_path(directory_->Dir());
    make_undo_ = false;
  }
  void TearDown() override {
    BoxFixture::TearDown();
    fs::current_path(old_directory_);
    directory_.reset();
  }

  // The sample radio behind the box, switched on.
  void StartSampleRadio(sim::Scenario scenario = {}) {
    scenario.radio_on = true;
    StartRadio(scenario);
  }
  void StartRadio(const sim::Scenario& scenario) {
    StartSimulatorOnly(scenario);
    ASSERT_TRUE(sim_->LoadEeprom(SampleRadio().string())) << sim_->ErrorText();
    ASSERT_NO_FATAL_FAILURE(OpenPort());
  }
  std::map<sim::ElementAddress, Bytes> Eeprom() const {
    std::map<sim::ElementAddress, Bytes> eeprom;
    for (const sim::EepromRecord& record : sim_->Eeprom()) eeprom[record.address] = record.data;
    return eeprom;
  }
  // The Flex-file, written into the test's directory.
  std::string TestFile(const std::string& name, const std::string& text) {
    return directory_->Write(name, text);
  }

  // A flexing run with display, the technician pressing these keys.
  bool Flex(const std::string& path, std::vector<BiosKey> keys,
            std::vector<std::string> watched = {}) {
    technician_.Script(std::move(keys), std::move(watched));
    const int depth = ui::ScreenDepth();
    const std::array<std::uint8_t, platform::kVideoBytes> before = platform::Video().memory;
    FlexOptions options;
    options.make_undo = make_undo_;
    report_ = screens::FlexRadioScreen(Session(), path, options);
    const bool result = report_.Succeeded();
    EXPECT_EQ(ui::ScreenDepth(), depth);
    EXPECT_TRUE(platform::Video().memory == before) << "the screen is not given back";
    EXPECT_EQ(technician_.unexpected_prompts(), 0);
    return result;
  }
  const std::vector<Prompt>& prompts() const { return technician_.prompts(); }
  // The browser's choice of an undo file is turned off by this run.
  bool UndoChoiceTurnedOff() const { return report_.undo == FlexReport::Undo::kUndoFlexed; }
  // The silent run, as the lock and vexo run it.
  FlexReport FlexSilently(const std::string& path, FlexOptions options = {}) {
    options.make_undo = make_undo_;
    FlexObserver unseen;
    return FlexRadio(Session(), path, options, unseen);
  }

  bool make_undo_ = false;
  FlexReport report_;

  TechnicianHost technician_{BaseHost()};
  std::unique_ptr<test_support::ScratchDirectory> directory_;
  fs::path old_directory_;
};

// The killed run is a separate process and the simulator stays in the parent. Virtual time lives
// in the memory of one process, so the line between the two has to be a real one.
class FlexRadioPtyTest : public FlexRadioTest {
 protected:
  FlexRadioPtyTest() : FlexRadioTest(linktest::Line::kPty) {}
};

TEST_F(FlexRadioTest, EnterWritesEveryRecordOfTheFileIntoTheEeprom) {
  struct Case {
    const char* file;
    std::size_t records;
  };
  for (const Case& c : {Case{"CUSTOMER.FLX", 9}, Case{"NETWORK.FLX", 6}, Case{"DISPLAY.FLX", 2}}) {
    SCOPED_TRACE(c.file);
    StartSampleRadio();
    const fs::path path = SampleData() / c.file;
    const std::vector<Record> records = RecordsOf(path);
    ASSERT_EQ(records.size(), c.records);
    std::map<sim::ElementAddress, Bytes> expected = Eeprom();
    for (const Record& record : records) {
      ASSERT_TRUE(expected.contains(AddressOf(record))) << "not in the sample radio";
      expected[AddressOf(record)] = record.data;
    }
    std::vector<Bytes> requests{{kRequestStatus}, {kRequestStatus}};
    for (const Record& record : records) {
      for (Bytes& request : RequestsFor(record, false)) requests.push_back(std::move(request));
    }

    const std::string records_line =
        " (" + std::to_string(c.records) + " Records written to radio)";
    EXPECT_TRUE(
        Flex(path.string(), {kEnterKey},
             {"Operation compleeted succesfully !", records_line, "Press any key to continue..."}));

    EXPECT_EQ(Eeprom(), expected);
    EXPECT_EQ(Requests(RequestContents()), Requests(requests));
    EXPECT_FALSE(fs::exists(kUndoFileName));
    ASSERT_EQ(prompts().size(), 1u);
    const Prompt& prompt = prompts()[0];
    EXPECT_EQ(Joined(prompt.box), Joined({"", "Flexing radio...Operation compleeted succesfully !",
                                          records_line, "Press any key to continue..."}));
    EXPECT_EQ(prompt.attributes.at("Operation compleeted succesfully !"), kRedText);
    EXPECT_EQ(prompt.attributes.at(records_line), kBlackText);
    EXPECT_EQ(prompt.attributes.at("Press any key to continue..."), kRedText);
    EXPECT_EQ(prompt.title_row.find("Writing flex-file to EEPROM"), 26u) << prompt.title_row;
    EXPECT_EQ(prompt.key_bar_row, "");
    EXPECT_EQ(prompt.hint_row, "");
    EXPECT_EQ(prompt.key_bar_attribute >> 4, 7) << "grey key bar";
    EXPECT_EQ(prompt.hint_attribute >> 4, 1) << "blue hint line";

    TearDown();
    SetUp();
  }
}

TEST_F(FlexRadioTest, CtrlEnterKeepsTheOldContentsAndFlexingTheUndoFilePutsThemBack) {
  StartSampleRadio();
  const std::map<sim::ElementAddress, Bytes> original = Eeprom();
  const std::string path = (SampleData() / "CUSTOMER.FLX").string();
  const std::vector<Record> records = RecordsOf(path);

  std::vector<Record> old_contents;
  std::vector<Bytes> requests{{kRequestStatus}, {kRequestStatus}};
  for (const Record& record : records) {
    old_contents.push_back({record.id, record.area, record.record, original.at(AddressOf(record))});
    for (Bytes& request : RequestsFor(record, true)) requests.push_back(std::move(request));
  }

  make_undo_ = true;
  EXPECT_TRUE(Flex(path, {kEnterKey}));
  EXPECT_FALSE(UndoChoiceTurnedOff());
  // Each element's old contents were read before it was written.
  EXPECT_EQ(Requests(RequestContents()), Requests(requests));
  EXPECT_EQ(FileText(kUndoFileName), UndoText(path, old_contents));
  ASSERT_EQ(prompts().size(), 1u);
  EXPECT_EQ(Joined(prompts()[0].box),
            Joined({"Undo-file will be created...", "",
                    "Flexing radio...Operation compleeted succesfully !",
                    " (9 Records written to radio)", "Press any key to continue..."}));
  EXPECT_NE(Eeprom(), original);

  // Back again, Ctrl+Enter as before: the undo file is not made anew, and
  // no old contents are read.
  const std::string undo_before = FileText(kUndoFileName);
  const std::size_t first = RequestContents().size();
  requests = {{kRequestStatus}, {kRequestStatus}};
  for (const Record& record : old_contents) {
    for (Bytes& request : RequestsFor(record, false)) requests.push_back(std::move(request));
  }
  make_undo_ = true;
  EXPECT_TRUE(Flex((fs::current_path() / kUndoFileName).string(), {kEnterKey}));
  EXPECT_EQ(Eeprom(), original);
  EXPECT_EQ(FileText(kUndoFileName), undo_before);
  EXPECT_TRUE(UndoChoiceTurnedOff());
  const std::vector<Bytes> all = RequestContents();
  EXPECT_EQ(Requests(std::vector<Bytes>(all.begin() + static_cast<long>(first), all.end())),
            Requests(requests));
}

TEST_F(FlexRadioTest, AnUndoFileOfAnyNameCaseIsNeverOverwritten) {
  for (const char* name : {"UNDO.FLX", "Undo.Flx"}) {
    SCOPED_TRACE(name);
    StartSampleRadio();
    const std::string text = FlexText({{0x2A, sim::Area::kMap1, 1, {9, 8, 7, 6, 5}}});
    const std::string path = TestFile(name, text);
    make_undo_ = true;
    EXPECT_TRUE(Flex(path, {kEnterKey}));
    EXPECT_EQ(FileText(path), text);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory_->Dir()), fs::directory_iterator()),
              1);
    EXPECT_TRUE(UndoChoiceTurnedOff());
    EXPECT_EQ(Joined(prompts()[0].box),
              Joined({"", "Flexing radio...Operation compleeted succesfully !",
                      " (1 Records written to radio)", "Press any key to continue..."}));
    TearDown();
    SetUp();
  }
}

// A Flex-file that is the undo file under another name (a link to it) is
// the undo file all the same: flexing it keeps the undo file it reads.
TEST_F(FlexRadioTest, AFlexFileLinkedToTheUndoFileNeverOverwritesIt) {
  StartSampleRadio();
  const std::string text = FlexText({{0x2A, sim::Area::kMap1, 1, {9, 8, 7, 6, 5}}});
  const std::string undo = TestFile(std::string(kUndoFileName), text);
  const std::string linked = directory_->Path("LINKED.FLX");
  fs::create_symlink(kUndoFileName, linked);
  make_undo_ = true;
  EXPECT_TRUE(Flex(linked, {kEnterKey}));
  EXPECT_EQ(FileText(undo), text);
  EXPECT_TRUE(UndoChoiceTurnedOff());
}

// A killed run: every element written so far has its undo record on disk.
TEST_F(FlexRadioPtyTest, AKillInTheMiddleLeavesAValidUndoFile) {
  StartSampleRadio();
  std::vector<Record> records;
  for (int i = 0; i < 40; ++i) {
    records.push_back({static_cast<std::uint8_t>(20 + i), sim::Area::kMap2, 1,
                       Bytes(16, static_cast<std::uint8_t>(i))});
  }
  std::vector<sim::EepromRecord> radio = sim_->Eeprom();
  for (const Record& record : records) {
    radio.push_back({AddressOf(record), Bytes(16, static_cast<std::uint8_t>(0xC0 + record.id))});
  }
  sim_->SetEeprom(radio);
  const std::string path = TestFile("MANY.FLX", FlexText(records));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The link port and the host are the parent's copies; only the child
    // uses them from here on.
    make_undo_ = true;
    FlexSilently(path);
    _exit(0);
  }
  constexpr std::size_t kWritesBeforeKill = 12;
  ASSERT_TRUE(sim_->WaitForRequests(2 + kWritesBeforeKill * 4, std::chrono::seconds(20)));
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the run had ended";
  // A request already on its way still reaches the box.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));

  const std::size_t writes = CountOf(RequestContents(), kRequestWrite);
  ASSERT_GE(writes, kWritesBeforeKill);
  ASSERT_LT(writes, records.size());
  const std::string undo = FileText(kUndoFileName);
  std::vector<Record> old_contents;
  for (const Record& record : records) {
    old_contents.push_back({record.id, record.area, record.record,
                            Bytes(16, static_cast<std::uint8_t>(0xC0 + record.id))});
  }
  // Every element that was written, and at most the one whose undo record
  // went out just before the kill.
  const std::vector<Record> written(old_contents.begin(),
                                    old_contents.begin() + static_cast<long>(writes));
  const std::vector<Record> one_more(old_contents.begin(),
                                     old_contents.begin() + static_cast<long>(writes) + 1);
  EXPECT_TRUE(undo == UndoText(path, written) || undo == UndoText(path, one_more))
      << writes << " writes; undo.flx:\n"
      << undo;
}

TEST_F(FlexRadioTest, F1DetailsNameTheCountsAndTheLimitsHaltTheRun) {
  const std::vector<Record> good = GoodRecords(15, 0x30);
  std::vector<sim::EepromRecord> extra;
  for (const Record& record : good) extra.push_back({AddressOf(record), Bytes(4, 0)});

  const std::string seven_bad = FileText(SampleData() / "BADRECS.FLX");
  struct Case {
    const char* name;
    std::string text;
    int refused_id;  // -1: the box refuses every write; 0: none
    std::size_t writes;
    std::vector<std::string> details;
  };
  const std::string two_bad = "#2A/00\r\n11\r\n#2A:/01\r\n11\r\n";
  const std::string three_bad = two_bad + "# 2A/01\r\n11\r\n";
  const std::string five_bad = three_bad + two_bad;
  const Case cases[] = {
      {"seven bad records",
       seven_bad,
       0,
       0,
       {"6 errors in flex-file (Operation halted)", "0 Records written succesfully to radio"}},
      {"every write refused",
       FlexText(good),
       -1,
       11,
       {"11 errors from VEXO-box (Operation halted)", "0 Records written succesfully to radio"}},
      {"one bad record between good ones",
       FileText(SampleData() / "ONEBAD.FLX"),
       0,
       2,
       {"1 error in flex-file", "2 Records written succesfully to radio"}},
      {"one refused write",
       FlexText({good[0], good[1], good[2]}),
       good[1].id,
       3,
       {"1 error from VEXO-box", "2 Records written succesfully to radio"}},
      {"five bad records and ten refused",
       five_bad + FlexText(std::vector<Record>(good.begin(), good.begin() + 10)),
       -1,
       10,
       {"5 errors in flex-file", "10 errors from VEXO-box",
        "0 Records written succesfully to radio"}},
      {"three bad records, one refused",
       three_bad + FlexText({good[0], good[1], good[2]}),
       good[2].id,
       3,
       {"3 errors in flex-file", "1 error from VEXO-box",
        "2 Records written succesfully to radio"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Scenario scenario;
    if (c.refused_id != 0) {
      scenario.write_answer = kRefused;
      scenario.answer_element = c.refused_id;
    }
    StartSampleRadio(scenario);
    std::vector<sim::EepromRecord> radio = sim_->Eeprom();
    radio.insert(radio.end(), extra.begin(), extra.end());
    sim_->SetEeprom(radio);

    EXPECT_FALSE(Flex(TestFile("TEST.FLX", c.text), {kF1Key, kEnterKey},
                      {"Operation failed !", "Press any key to continue, or F1 for more info...",
                       c.details.front()}));
    EXPECT_EQ(CountOf(RequestContents(), kRequestWrite), c.writes);
    ASSERT_EQ(prompts().size(), 2u);
    const std::vector<std::string>& first = prompts()[0].box;
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[first.size() - 2],
              c.refused_id == 0 ? "Flexing radio...Operation failed !" : "Operation failed !");
    EXPECT_EQ(first.back(), "Press any key to continue, or F1 for more info...");
    EXPECT_EQ(prompts()[0].attributes.at("Operation failed !"), kRedText);
    EXPECT_EQ(prompts()[0].attributes.at("Press any key to continue, or F1 for more info..."),
              kRedText);

    // The details follow the prompt line directly.
    std::vector<std::string> expected_tail = {"Press any key to continue, or F1 for more info..."};
    expected_tail.insert(expected_tail.end(), c.details.begin(), c.details.end());
    expected_tail.push_back("Press any key to continue...");
    const std::vector<std::string>& second = prompts()[1].box;
    ASSERT_GE(second.size(), expected_tail.size());
    EXPECT_EQ(Joined(std::vector<std::string>(
                  second.end() - static_cast<long>(expected_tail.size()), second.end())),
              Joined(expected_tail));
    EXPECT_EQ(prompts()[1].attributes.at(c.details.front()), kBlackText);
    TearDown();
    SetUp();
  }
}

TEST_F(FlexRadioTest, EachRefusedWriteGetsItsLocLine) {
  const std::vector<Record> records = {
      {0x2A, sim::Area::kMap1, 1, {1, 2, 3, 4, 5}},
      {0x2A, sim::Area::kMap2, 2, {1, 2, 3, 4}},
      {0x05, sim::Area::kSim, 1, Bytes(10, 7)},
  };
  sim::Scenario scenario;
  scenario.write_answer = kRefused;
  StartSampleRadio(scenario);
  EXPECT_FALSE(Flex(TestFile("TEST.FLX", FlexText(records)), {kEnterKey}));
  ASSERT_EQ(prompts().size(), 1u);
  EXPECT_EQ(
      Joined(prompts()[0].box),
      Joined({"", "Flexing radio...", "Loc.  42 Failed: Can't store EEPROM element, Access deneid",
              "Loc. 554 Failed: Can't store EEPROM element, Access deneid",
              "Loc. 261 Failed: Can't store EEPROM element, Access deneid", "Operation failed !",
              "Press any key to continue, or F1 for more info..."}));
}

TEST_F(FlexRadioTest, AKeyOtherThanF1ClosesTheBoxWithoutDetails) {
  // F2 is there because it is an extended key like F1 and must not be taken for it by its
  // character 0 alone.
  for (const BiosKey key : {kEnterKey, kEscKey, kF2Key}) {
    SCOPED_TRACE(key.scan);
    StartSampleRadio();
    EXPECT_FALSE(Flex((SampleData() / "ONEBAD.FLX").string(), {key}));
    // A single prompt means that no details were opened, since these end with a prompt of their
    // own.
    EXPECT_EQ(prompts().size(), 1u);
    EXPECT_FALSE(platform::Keyboard().HasKey()) << "an extended key is taken whole";
    TearDown();
    SetUp();
  }
}

TEST_F(FlexRadioTest, F1AfterASuccessIsAnyKey) {
  StartSampleRadio();
  // After a success there are no details to show, so F1 closes the box at once and both its halves
  // must be taken.
  EXPECT_TRUE(Flex((SampleData() / "DISPLAY.FLX").string(), {kF1Key}));
  EXPECT_EQ(prompts().size(), 1u);
  EXPECT_FALSE(platform::Keyboard().HasKey());
}

TEST_F(FlexRadioTest, RunsThatWriteNothingSayWhy) {
  struct Case {
    const char* name;
    std::string path;
    sim::Scenario scenario;
    std::vector<std::string> box;
  };
  sim::Scenario stray;
  stray.ack = sim::AckMode::kStrayByte;
  const std::string missing = (fs::temp_directory_path() / "no_such_dir" / "MISSING.FLX").string();
  const Case cases[] = {
      {"comments only",
       (SampleData() / "COMMENTS.FLX").string(),
       {},
       {"", "Flexing radio...No data in Flex-file !", "Press any key to continue..."}},
      {"no such file",
       missing,
       {},
       {"Cant open file " + missing + "!", "Press any key to continue..."}},
      {"box not answering frames",
       (SampleData() / "CUSTOMER.FLX").string(),
       stray,
       {"VEXO doesn't respond, check connections", "Press any key to continue..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSampleRadio(c.scenario);
    const std::map<sim::ElementAddress, Bytes> original = Eeprom();
    make_undo_ = false;
    EXPECT_FALSE(
        Flex(c.path, {kEnterKey}, {c.box[c.box.size() - 2], "Press any key to continue..."}));
    ASSERT_EQ(prompts().size(), 1u);
    EXPECT_EQ(Joined(prompts()[0].box), Joined(c.box));
    EXPECT_EQ(prompts()[0].attributes.at("Press any key to continue..."), kRedText);
    EXPECT_EQ(CountOf(RequestContents(), kRequestWrite), 0u);
    EXPECT_EQ(Eeprom(), original);
    TearDown();
    SetUp();
  }
}

TEST_F(FlexRadioTest, AFileThatCannotBeReadIsAFailureNotASuccess) {
  StartSampleRadio();
  // Opens, but its first read fails (EIO: nothing is mapped at address 0):
  // the run must not end as a success.
  EXPECT_FALSE(
      Flex("/proc/self/mem", {kEnterKey}, {"Press any key to continue, or F1 for more info..."}));
  ASSERT_EQ(prompts().size(), 1u);
  EXPECT_EQ(Joined(prompts()[0].box),
            Joined({"", "Flexing radio...Operation failed !",
                    "Press any key to continue, or F1 for more info..."}));
  EXPECT_EQ(CountOf(RequestContents(), kRequestWrite), 0u);
}

// A request that goes out twice is answered twice (a late ACK, or a box
// that answers twice): whichever request it is, the undo file holds each
// element's old contents and nothing else, and the radio the new ones (or,
// where a request got no ACK in time at all, the old ones).
TEST_F(FlexRadioTest, ARequestAnsweredTwiceNeverPutsOtherBytesInTheUndoFile) {
  const std::vector<Record> records = {
      {0x3C, sim::Area::kMap1, 1, {0x31, 0x13, 0x11}},
      {0x3C, sim::Area::kMap1, 2, {0x32, 0x13, 0x12}},
      {0x3D, sim::Area::kMap2, 1, {0x33, 0x13, 0x13, 0x14}},
  };
  std::vector<Record> old_contents;
  for (const Record& record : records) {
    Bytes held(record.data.size(), 0xC0);
    held[1] = record.id;
    held[2] = record.record;
    old_contents.push_back({record.id, record.area, record.record, held});
  }
  struct Fault {
    const char* name;
    int late_acks;  // 0: answered twice
    int late_ack_ms;
  };
  const Fault faults[] = {
      {"late ACK", 1, 250},
      // Both transmissions go unanswered in time; both are answered later.
      {"late ACKs of the request and its resend", 2, 400},
      // And of the request after them, so that their ACKs pass for its own.
      {"late ACKs of three requests", 3, 400},
      {"answered twice", 0, 0},
  };
  // Requests 1 and 2 are the status; each record then costs four.
  for (int request = 3; request <= 2 + 4 * 3; ++request) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(testing::Message() << fault.name << " of request " << request);
      sim::Scenario scenario;
      if (fault.late_acks > 0) {
        scenario.late_ack_of_request = request;
        scenario.late_acks = fault.late_acks;
        scenario.noise.late_ack_ms = fault.late_ack_ms;
      } else {
        scenario.answer_twice_of_request = request;
      }
      StartSampleRadio(scenario);
      std::vector<sim::EepromRecord> radio = sim_->Eeprom();
      for (const Record& record : old_contents) radio.push_back({AddressOf(record), record.data});
      sim_->SetEeprom(radio);
      const std::string path = TestFile("TWICE.FLX", FlexText(records));
      make_undo_ = true;
      const bool flexed = Flex(path, {kEnterKey});
      if (fault.late_acks < 2) {
        EXPECT_TRUE(flexed);
        EXPECT_EQ(FileText(kUndoFileName), UndoText(path, old_contents));
      }
      // A request that got no ACK in time fails its record; whatever was
      // written has its old contents in the undo file, and nothing else is.
      std::map<sim::ElementAddress, Bytes> kept;
      for (const Record& record : RecordsOf(kUndoFileName)) kept[AddressOf(record)] = record.data;
      for (std::size_t i = 0; i < records.size(); ++i) {
        const sim::ElementAddress address = AddressOf(records[i]);
        if (kept.contains(address)) {
          EXPECT_EQ(kept[address], old_contents[i].data);
        }
        const Bytes held = Eeprom()[address];
        if (held != old_contents[i].data) {
          EXPECT_EQ(held, records[i].data);
          EXPECT_TRUE(kept.contains(address)) << "written without its undo record";
        }
      }
      TearDown();
      SetUp();
    }
  }
}

// The technician asked for a way back: an element whose old contents
// cannot be read is not written, and the run halts there.
TEST_F(FlexRadioTest, AnUnreadableUndoElementHaltsTheRunBeforeItIsWritten) {
  sim::Scenario scenario;
  scenario.read_answer = kRefused;
  scenario.answer_element = 0x10;
  StartSampleRadio(scenario);
  const std::vector<Record> records = {
      {0x2A, sim::Area::kMap2, 2, {1, 2, 3, 4}},
      {0x10, sim::Area::kMap2, 1, Bytes(8, 0x33)},
      {0x2A, sim::Area::kMap1, 1, {5, 6, 7, 8, 9}},
  };
  const std::map<sim::ElementAddress, Bytes> original = Eeprom();
  const std::string path = TestFile("TEST.FLX", FlexText(records));
  make_undo_ = true;
  EXPECT_FALSE(
      Flex(path, {kF1Key, kEnterKey}, {"Undo element could not be read (Operation halted)"}));
  std::vector<Bytes> requests{{kRequestStatus}, {kRequestStatus}};
  for (Bytes& request : RequestsFor(records[0], true)) requests.push_back(std::move(request));
  requests.push_back({kRequestRead, 0x10, 2, 1});
  EXPECT_EQ(Requests(RequestContents()), Requests(requests));
  std::map<sim::ElementAddress, Bytes> expected = original;
  expected[AddressOf(records[0])] = records[0].data;
  EXPECT_EQ(Eeprom(), expected);
  EXPECT_EQ(FileText(kUndoFileName),
            UndoText(path, {{0x2A, sim::Area::kMap2, 2, original.at(AddressOf(records[0]))}}));
  ASSERT_EQ(prompts().size(), 2u);
  EXPECT_EQ(Joined(prompts()[0].box),
            Joined({"Undo-file will be created...", "",
                    "Flexing radio...Can't read undo element 528 rec. 1",
                    "Not written without its undo record (Operation halted)", "Operation failed !",
                    "Press any key to continue, or F1 for more info..."}));
  const std::vector<std::string>& details = prompts()[1].box;
  ASSERT_GE(details.size(), 3u);
  EXPECT_EQ(Joined({details.end() - 3, details.end()}),
            Joined({"Undo element could not be read (Operation halted)",
                    "1 Records written succesfully to radio", "Press any key to continue..."}));
  EXPECT_FALSE(UndoChoiceTurnedOff());
}

// Without the undo file nothing is written at all; a full disk and a
// directory in the way alike.
TEST_F(FlexRadioTest, AnUndoFileThatCannotBeCreatedHaltsTheRunBeforeTheFirstWrite) {
  for (const bool full_disk : {false, true}) {
    SCOPED_TRACE(full_disk ? "full disk" : "a directory in the way");
    StartSampleRadio();
    const std::map<sim::ElementAddress, Bytes> original = Eeprom();
    if (!full_disk) fs::create_directory(kUndoFileName);
    make_undo_ = true;
    bool result = true;
    {
      std::optional<test_support::FileSizeLimit> disk;
      if (full_disk) disk.emplace(0);
      result = Flex((SampleData() / "DISPLAY.FLX").string(), {kF1Key, kEnterKey},
                    {"Undo-file could not be created (Operation halted)"});
    }
    EXPECT_FALSE(result);
    EXPECT_FALSE(UndoChoiceTurnedOff());
    EXPECT_EQ(Eeprom(), original);
    EXPECT_EQ(Requests(RequestContents()), Requests({{kRequestStatus}, {kRequestStatus}}));
    ASSERT_EQ(prompts().size(), 2u);
    EXPECT_EQ(Joined(prompts()[0].box),
              Joined({"Undo-file will be created...", "Can't create undo file",
                      "Nothing is written without it (Operation halted)", "Operation failed !",
                      "Press any key to continue, or F1 for more info..."}));
    const std::vector<std::string>& details = prompts()[1].box;
    ASSERT_GE(details.size(), 3u);
    EXPECT_EQ(Joined({details.end() - 3, details.end()}),
              Joined({"Undo-file could not be created (Operation halted)",
                      "0 Records written succesfully to radio", "Press any key to continue..."}));
    TearDown();
    SetUp();
  }
}

// The one place a run is stopped from outside: between two elements, each
// written whole with its undo record.
TEST_F(FlexRadioTest, AStopRequestedEndsTheRunBetweenTwoElements) {
  StartSampleRadio();
  const std::vector<Record> records = GoodRecords(5, 0x44);
  std::vector<sim::EepromRecord> radio = sim_->Eeprom();
  for (const Record& record : records) radio.push_back({AddressOf(record), Bytes(4, 0)});
  sim_->SetEeprom(radio);
  const std::string path = TestFile("FIVE.FLX", FlexText(records));
  int asked = 0;
  FlexOptions options;
  options.stop_requested = [&asked] { return ++asked == 2; };
  make_undo_ = true;
  const FlexReport report = FlexSilently(path, options);
  EXPECT_FALSE(report.Succeeded());
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(report.stopped);
  EXPECT_TRUE(report.halted);
  EXPECT_EQ(report.written, 2);
  EXPECT_EQ(CountOf(RequestContents(), kRequestWrite), 2u);
  EXPECT_EQ(RecordsOf(kUndoFileName).size(), 2u);
}

TEST_F(FlexRadioTest, WithoutDisplayOnlyTheUndoMessagesAreWrittenAndNoKeyIsAwaited) {
  StartSampleRadio();
  ui::SetWindow(5, 5, 75, 12);
  ui::Write("Flexing Lock-data to radio...");
  const ui::TextWindow window = ui::CurrentWindow();
  const int row = ui::CursorRow();
  const std::array<std::uint8_t, platform::kVideoBytes> before = platform::Video().memory;
  platform::Keyboard().Store(kEnterKey);  // left for the caller

  FlexOptions options;
  options.make_undo = true;
  screens::FlexCursorReports cursor;
  EXPECT_FALSE(
      FlexRadio(Session(), (SampleData() / "BADRECS.FLX").string(), options, cursor).Succeeded());
  // The undo notice stays in the caller's window, the cursor after it.
  EXPECT_EQ(linktest::ScreenRow(5),
            "    Flexing Lock-data to radio...Undo-file will be created...");
  for (int other = 1; other <= platform::kScreenRows; ++other) {
    if (other == 5) continue;
    const auto from = static_cast<std::ptrdiff_t>((other - 1) * platform::kBytesPerRow);
    EXPECT_TRUE(std::equal(before.begin() + from, before.begin() + from + platform::kBytesPerRow,
                           platform::Video().memory.begin() + from))
        << "row " << other;
  }
  EXPECT_EQ(ui::CursorColumn(), 1);
  EXPECT_EQ(ui::CursorRow(), row + 1);
  EXPECT_EQ(ui::CurrentWindow().left, window.left);
  EXPECT_EQ(ui::CurrentWindow().bottom, window.bottom);
  EXPECT_TRUE(platform::Keyboard().HasKey());
  EXPECT_TRUE(technician_.prompts().empty());
  EXPECT_EQ(FileText(kUndoFileName),
            "$ Undo file for " + (SampleData() / "BADRECS.FLX").string() + "...\r\n");

  // A good run says nothing at all and gives true.
  options.make_undo = false;
  const std::array<std::uint8_t, platform::kVideoBytes> after_notice = platform::Video().memory;
  EXPECT_TRUE(
      FlexRadio(Session(), (SampleData() / "DISPLAY.FLX").string(), options, cursor).Succeeded());
  EXPECT_TRUE(platform::Video().memory == after_notice);
}

// A disk that fills while undo.flx grows: the element whose old contents
// could not be kept is not overwritten, and undo.flx holds whole records.
TEST_F(FlexRadioTest, AnUndoRecordThatCannotBeWrittenHaltsTheRunBeforeItsElement) {
  StartSampleRadio();
  std::vector<Record> records;
  std::vector<Record> old_contents;
  std::vector<sim::EepromRecord> radio = sim_->Eeprom();
  for (int i = 0; i < 10; ++i) {
    const Record record{static_cast<std::uint8_t>(20 + i), sim::Area::kMap2, 1,
                        Bytes(16, static_cast<std::uint8_t>(i))};
    records.push_back(record);
    old_contents.push_back(
        {record.id, record.area, record.record, Bytes(16, static_cast<std::uint8_t>(0xC0 + i))});
    radio.push_back({AddressOf(record), old_contents.back().data});
  }
  sim_->SetEeprom(radio);
  const std::map<sim::ElementAddress, Bytes> original = Eeprom();
  const std::string path = TestFile("MANY.FLX", FlexText(records));
  const std::vector<Record> kept(old_contents.begin(), old_contents.begin() + 3);
  // Room for the first line, three records and half of the fourth.
  const std::size_t room = UndoText(path, kept).size() + 30;

  make_undo_ = true;
  bool result = true;
  {
    test_support::FileSizeLimit disk(room);
    result = Flex(path, {kF1Key, kEnterKey}, {"Undo-file could not be written (Operation halted)"});
  }
  EXPECT_FALSE(result);
  EXPECT_EQ(FileText(kUndoFileName), UndoText(path, kept));
  std::vector<Bytes> requests{{kRequestStatus}, {kRequestStatus}};
  for (std::size_t i = 0; i < 3; ++i) {
    for (Bytes& request : RequestsFor(records[i], true)) requests.push_back(std::move(request));
  }
  // The fourth element's old contents are read, and nothing more is sent.
  requests.push_back({kRequestRead, records[3].id, 2, 1});
  requests.push_back({kRequestRead, records[3].id, 2, 1});
  EXPECT_EQ(Requests(RequestContents()), Requests(requests));
  std::map<sim::ElementAddress, Bytes> expected = original;
  for (std::size_t i = 0; i < 3; ++i) expected[AddressOf(records[i])] = records[i].data;
  EXPECT_EQ(Eeprom(), expected);

  ASSERT_EQ(prompts().size(), 2u);
  EXPECT_EQ(Joined(prompts()[0].box),
            Joined({"Undo-file will be created...", "", "Flexing radio...",
                    "Can't write undo file: File too large", "Operation failed !",
                    "Press any key to continue, or F1 for more info..."}));
  const std::vector<std::string>& details = prompts()[1].box;
  ASSERT_GE(details.size(), 3u);
  EXPECT_EQ(Joined({details.end() - 3, details.end()}),
            Joined({"Undo-file could not be written (Operation halted)",
                    "3 Records written succesfully to radio", "Press any key to continue..."}));
  EXPECT_EQ(prompts()[1].attributes.at("Undo-file could not be written (Operation halted)"),
            kBlackText);
  EXPECT_FALSE(UndoChoiceTurnedOff());
}

// A write request holds 255 content bytes: the address (or, for element 12,
// its ID alone) and the data. A record whose data do not fit is a fault of
// the Flex-file, and nothing of it reaches the box, not even its undo read.
TEST_F(FlexRadioTest, ARecordTooLongForOneWriteRequestIsAFlexFileErrorAndNothingOfItIsSent) {
  StartSampleRadio();
  const std::vector<Record> records = {
      {0x30, sim::Area::kMap2, 1, Bytes(251, 0x01)},
      {0x31, sim::Area::kMap2, 1, Bytes(252, 0x02)},
      {0x32, sim::Area::kMap1, 1, Bytes(255, 0x03)},
      {kShortFormElement, sim::Area::kMap1, 1, Bytes(253, 0x04)},
      {kShortFormElement, sim::Area::kMap1, 1, Bytes(254, 0x05)},
  };
  std::vector<sim::EepromRecord> radio = sim_->Eeprom();
  std::erase_if(radio, [](const sim::EepromRecord& record) {
    return record.address.id == kShortFormElement;
  });
  for (const Record& record : records) {
    if (record.data.size() == 251 || record.data.size() == 253) {
      radio.push_back({AddressOf(record), Bytes(record.data.size(), 0xEE)});
    }
  }
  sim_->SetEeprom(radio);
  const std::string path = TestFile("LONG.FLX", FlexText(records));

  make_undo_ = true;
  EXPECT_FALSE(Flex(path, {kF1Key, kEnterKey}, {"3 errors in flex-file"}));
  std::vector<Bytes> requests{{kRequestStatus}, {kRequestStatus}};
  for (const Record& record : {records[0], records[3]}) {
    for (Bytes& request : RequestsFor(record, true)) requests.push_back(std::move(request));
  }
  EXPECT_EQ(Requests(RequestContents()), Requests(requests));
  EXPECT_EQ((Eeprom()[{0x30, sim::Area::kMap2, 1}]), records[0].data);
  EXPECT_EQ((Eeprom()[{kShortFormElement, sim::Area::kMap1, 1}]), records[3].data);
  EXPECT_EQ(FileText(kUndoFileName),
            UndoText(path, {{0x30, sim::Area::kMap2, 1, Bytes(251, 0xEE)},
                            {kShortFormElement, sim::Area::kMap1, 1, Bytes(253, 0xEE)}}));

  ASSERT_EQ(prompts().size(), 2u);
  EXPECT_EQ(Joined(prompts()[0].box),
            Joined({"Undo-file will be created...", "", "Flexing radio...Operation failed !",
                    "Press any key to continue, or F1 for more info..."}));
  const std::vector<std::string>& details = prompts()[1].box;
  ASSERT_GE(details.size(), 3u);
  EXPECT_EQ(Joined({details.end() - 3, details.end()}),
            Joined({"3 errors in flex-file", "2 Records written succesfully to radio",
                    "Press any key to continue..."}));
}

TEST_F(FlexRadioTest, ARadioSwitchedOnFirstGetsASecondToStartUp) {
  sim::Scenario scenario;
  scenario.radio_on = false;
  scenario.power_on_delay_ms = 50;
  // Not StartSampleRadio, which would switch the radio on.
  StartRadio(scenario);
  EXPECT_TRUE(Flex((SampleData() / "DISPLAY.FLX").string(), {kEnterKey}));
  const std::vector<sim::RequestFrame> requests = sim_->Requests();
  std::optional<std::int64_t> last_status, first_element;
  for (const sim::RequestFrame& request : requests) {
    // Overwritten by each status request, so the last one remains, whereas the write is kept only
    // the first time. Without undo, a write is the first request for an element.
    if (request.content[0] == kRequestStatus) last_status = request.micros;
    if (request.content[0] == kRequestWrite && !first_element) first_element = request.micros;
  }
  ASSERT_TRUE(last_status && first_element);
  // The log is in microseconds: at least the full second must pass after the last status, with up
  // to 0.4 s more allowed for the rest of the work.
  EXPECT_GE(*first_element - *last_status, 1000 * 1000);
  EXPECT_LT(*first_element - *last_status, 1400 * 1000);
  EXPECT_EQ(sim_->PowerKeyPresses(), 1);
  EXPECT_EQ(prompts()[0].box.front(), "Turning on the radio...");
}

}  // namespace
}  // namespace flex
