// The journal's place, its JSON text and its file: where VEXO_JOURNAL,
// XDG_STATE_HOME and HOME put it, strings a JSON reader takes whatever bytes
// they hold, and a file that holds whole lines only.
#include "radio/write_journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/append_file.h"
#include "support/file_size_limit.h"
#include "support/scratch_directory.h"

namespace radio {
namespace {

TEST(JournalPlace, VexoJournalThenTheStateHomeThenHome) {
  using Environment = std::map<std::string, std::string>;
  struct Case {
    Environment environment;
    std::string journal;
    std::string state;
  };
  const std::vector<Case> cases = {
      {{{"HOME", "/home/tech"}},
       "/home/tech/.local/state/vexoctrl/journal.jsonl",
       "/home/tech/.local/state/vexoctrl/"},
      {{{"HOME", "/home/tech/"}, {"XDG_STATE_HOME", "/var/state"}},
       "/var/state/vexoctrl/journal.jsonl",
       "/var/state/vexoctrl/"},
      // A relative state home is to be ignored, an empty one as well.
      {{{"HOME", "/home/tech"}, {"XDG_STATE_HOME", "state"}},
       "/home/tech/.local/state/vexoctrl/journal.jsonl",
       "/home/tech/.local/state/vexoctrl/"},
      {{{"HOME", "/home/tech"}, {"XDG_STATE_HOME", ""}},
       "/home/tech/.local/state/vexoctrl/journal.jsonl",
       "/home/tech/.local/state/vexoctrl/"},
      {{{"HOME", "/home/tech"}, {"VEXO_JOURNAL", "/srv/line4.jsonl"}},
       "/srv/line4.jsonl",
       "/home/tech/.local/state/vexoctrl/"},
      {{{"HOME", "/home/tech"}, {"VEXO_JOURNAL", "off"}}, "", "/home/tech/.local/state/vexoctrl/"},
      {{{"HOME", "/home/tech"}, {"VEXO_JOURNAL", ""}},
       "/home/tech/.local/state/vexoctrl/journal.jsonl",
       "/home/tech/.local/state/vexoctrl/"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    std::string described;
    for (const auto& [name, value] : c.environment) described += name + "=" + value + " ";
    SCOPED_TRACE(described);
    const EnvironmentLookup lookup = [&](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(JournalPath(lookup), c.journal);
    EXPECT_EQ(StateDirectory(lookup), c.state);
  }
}

TEST(JournalText, StringsAreJsonWhateverBytesTheyHold) {
  struct Case {
    std::string text;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"/data/CUSTOMER.FLX", "\"/data/CUSTOMER.FLX\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"tab\there\r\n", "\"tab\\u0009here\\u000D\\u000A\""},
      {"\x7f", "\"\\u007F\""},
      // UTF-8 stays as it is; any other byte above 7Fh is escaped alone.
      {"Fl\xc3\xa4"
       "che",
       "\"Fl\xc3\xa4"
       "che\""},
      {"\xe2\x82\xac\xf0\x9f\x93\xbb", "\"\xe2\x82\xac\xf0\x9f\x93\xbb\""},
      {"Fl\x84"
       "che",
       "\"Fl\\u0084che\""},
      {"\xc3", "\"\\u00C3\""},
      {"\xc0\xaf", "\"\\u00C0\\u00AF\""},             // an overlong "/"
      {"\xed\xa0\x80", "\"\\u00ED\\u00A0\\u0080\""},  // a surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(JsonString(c.text), c.json);
  }
  EXPECT_EQ(HexBytes(std::vector<std::uint8_t>{0x00, 0x0A, 0xFF}), "000AFF");
}

TEST(JournalText, ALineNamesEveryField) {
  const EepromElement old_contents = [] {
    EepromElement element;
    element.SetData(std::vector<std::uint8_t>{0x01, 0x02});
    return element;
  }();
  const std::vector<std::uint8_t> written{0xA1, 0xA2};
  ElementWrite write;
  write.id = 0x2A;
  write.area = ElementArea::kSim;
  write.record = 3;
  write.written = written;
  write.error = "Can't store EEPROM element, Access deneid";
  RadioIdentity both;
  both.call_processor = "01.02.03";
  both.modem_dsp = "10.11";
  both.speech_coder = "20.21";
  both.box_version = "30.31";
  both.identification = std::vector<std::uint8_t>{0x53, 0x41};
  RadioIdentity identified_only;
  identified_only.identification = std::vector<std::uint8_t>{0x00};
  struct Case {
    const RadioIdentity* radio;
    std::string json;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {&both, "{\"call_processor\":\"01.02.03\",\"modem_dsp\":\"10.11\",\"speech_coder\":\"20.21\","
              "\"box_version\":\"30.31\",\"identification\":\"5341\"}"},
      {&identified_only, "{\"call_processor\":null,\"modem_dsp\":null,\"speech_coder\":null,"
                         "\"box_version\":null,\"identification\":\"00\"}"},
  };
  JournalContext context{
      "2025-01-31T12:34:56.789Z",         "vexo",   "/dev/ttyUSB0", "/data/A.FLX", &old_contents,
      "0123456789abcdef0123456789abcdef", "bench4", "tech"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    context.radio = c.radio;
    EXPECT_EQ(
        JournalLine(write, context),
        "{\"time\":\"2025-01-31T12:34:56.789Z\",\"run\":\"0123456789abcdef0123456789abcdef\","
        "\"station\":\"bench4\",\"user\":\"tech\",\"program\":\"vexo\",\"port\":\"/dev/ttyUSB0\","
        "\"radio\":" +
            c.json +
            ",\"area\":1,\"element\":42,\"record\":3,\"old\":\"0102\",\"new\":\"A1A2\","
            "\"read_back\":null,\"verified\":false,"
            "\"error\":\"Can't store EEPROM element, Access deneid\",\"file\":\"/data/A.FLX\"}");
  }
  EXPECT_EQ(JournalTime().size(), context.time.size());
}

// Binary mode keeps the count equal to the bytes on disk, which the size limit below relies on. A
// file that can't be opened reads as empty.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(LineAppender, MakesItsDirectoriesAndKeepsWholeLinesOnly) {
  test_support::ScratchDirectory dir;
  const std::string path = dir.Path("state/vexoctrl/journal.jsonl");
  {
    platform::LineAppender file;
    ASSERT_TRUE(file.Open(path).Ok());
    ASSERT_TRUE(file.Append("{\"one\":1}\n").Ok());
  }
  // The mask drops the set-id and sticky bits; what remains must be exactly 0700.
  EXPECT_EQ(std::filesystem::status(dir.Path("state")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  platform::LineAppender file;
  ASSERT_TRUE(file.Open(path).Ok()) << "opened again, it goes on at the end";
  {
    // The disk fills up in the middle of the next line.
    const test_support::FileSizeLimit full(FileText(path).size() + 5);
    // The file holds 10 bytes and the limit is 15, so only half of this 10-byte line fits.
    EXPECT_FALSE(file.Append("{\"two\":2}\n").Ok());
  }
  ASSERT_TRUE(file.Append("{\"three\":3}\n").Ok());
  // The five bytes that did fit must be gone, or the third line would be joined to them.
  EXPECT_EQ(FileText(path), "{\"one\":1}\n{\"three\":3}\n");

  // A plain file stands where the path needs a directory.
  const std::string blocked = dir.Write("plain") + "/journal.jsonl";
  EXPECT_FALSE(file.Open(blocked).Ok());
  EXPECT_FALSE(file.Open(dir.Path("state")).Ok()) << "a directory is no journal";
}

// A write is made only when its line has a safe place to go: a journal path
// that is a symbolic link or no regular file refuses the write (and says
// why); one that merely cannot be written lets it go on.
TEST(JournalReadyForWrite, RefusesWhatIsNoFileOfItsOwn) {
  test_support::ScratchDirectory dir;
  dir.Write("target", "old");
  std::filesystem::create_symlink(dir.Path("target"), dir.Path("link.jsonl"));
  std::filesystem::create_symlink(dir.Path("nowhere"), dir.Path("dangling.jsonl"));
  ASSERT_EQ(::mkfifo(dir.Path("fifo.jsonl").c_str(), 0600), 0);
  dir.MakeDirectory("folder.jsonl");
  const std::string blocked = dir.Write("plain") + "/journal.jsonl";
  struct Case {
    std::string path;
    bool ready;
    std::string refusal;  // part of it
  };
  const Case cases[] = {
      {dir.Path("new/journal.jsonl"), true, ""},
      {"", true, ""},
      {blocked, true, ""},
      {dir.Path("link.jsonl"), false, "a symbolic link, which this file is never written through"},
      {dir.Path("dangling.jsonl"), false,
       "a symbolic link, which this file is never written through"},
      {dir.Path("fifo.jsonl"), false, "not a regular file"},
      {dir.Path("folder.jsonl"), false, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    StartWriteJournal("test", c.path);
    std::string refusal;
    EXPECT_EQ(JournalReadyForWrite(refusal), c.ready);
    if (c.ready) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(
          refusal.find("the journal of writes is refused (open " + c.path + ": " + c.refusal + ")"),
          std::string::npos)
          << refusal;
    }
    StopWriteJournal();
  }
  EXPECT_EQ(FileText(dir.Path("target")), "old");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("nowhere")));
  EXPECT_EQ(std::filesystem::status(dir.Path("new/journal.jsonl")).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
}  // namespace radio
