/*
 * Checks a DOS-style file layer against real files on disk: finding names without regard to case,
 * reading and writing text and bytes, erasing, renaming and replacing files, wildcard search, and
 * 8.3 short names. A test that touches the disk fills its own ScratchDirectory, calls the layer,
 * often with another spelling of the name, and then compares the returned status and what the
 * directory holds. Many tests loop over a table of cases, with SCOPED_TRACE naming the row that
 * failed. Searches call FindFirst, then FindNext while the code is kDosOk, reading Found() after
 * each success. Some expectations depend on whether the process runs as root, since root is not
 * held back by permission bits.
 */
#include "platform/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/append_file.h"
#include "support/file_size_limit.h"
#include "support/scratch_directory.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDirectory;

// Reads until ReadLine returns false, then checks that the end of the file was the cause and not a
// read error. It uses EXPECT throughout because the ASSERT macros return without a value and so
// compile only in void functions. After a failed open it therefore goes on and returns what it
// has.
std::vector<std::string> ReadAllLines(const std::string& path) {
  TextReader reader;
  EXPECT_TRUE(reader.Open(path).Ok()) << path;
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.ReadStatus().Ok());
  return lines;
}

// Takes the full year and a month from 1 to 12, and converts them to what std::tm wants: 2021
// becomes 121 and June becomes 5. The result is read in the local time zone, so the packed date
// tests expect the same fields in any zone.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value makes mktime work out whether daylight saving time applies. With 0, a summer
  // date would come out an hour off in zones that have it.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Sets access and modification time alike, with no fraction of a second. A failing ASSERT here
// leaves only this helper; the calling test runs on.
void SetModified(const std::string& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Three names that differ only in case must exist side by side, so the scratch directory has to be
// on a case-sensitive file system.
TEST(DosPath, ResolvesEachComponentWithoutRegardToCase) {
  ScratchDirectory dir;
  dir.MakeDirectory("SubDir");
  dir.Write("name.flx");
  dir.Write("SubDir/Inner.Txt");
  dir.Write("both.inf");
  dir.Write("BOTH.INF");
  dir.Write("Both.Inf");
  struct Case {
    std::string asked;
    std::string expected;
  };
  // Upper case letters sort before lower case ones, so "bOTH.INF", which has no exact match, goes
  // to "BOTH.INF" ahead of "Both.Inf" and "both.inf". A ".." stays in the result instead of being
  // folded away, and the lookup goes on behind it: "SUBDIR/../NAME.FLX" still finds "name.flx".
  // Below a missing directory nothing is matched, although "name.flx" exists one level up.
  const Case cases[] = {
      {"NAME.FLX", "name.flx"},
      {"name.flx", "name.flx"},
      {"SUBDIR/INNER.TXT", "SubDir/Inner.Txt"},
      {"subdir/", "SubDir/"},
      // An exact match wins; otherwise the first in byte order.
      {"both.inf", "both.inf"},
      {"bOTH.INF", "BOTH.INF"},
      // What does not exist keeps the name the program built.
      {"NEW.FLX", "NEW.FLX"},
      {"SUBDIR/NEW.FLX", "SubDir/NEW.FLX"},
      {"MISSING/NAME.FLX", "MISSING/NAME.FLX"},
      {"SUBDIR/../NAME.FLX", "SubDir/../name.flx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(ResolveDosPath(dir.Path(c.asked)), dir.Path(c.expected));
  }
}

TEST(TextReader, LineEndsAndEndOfFile) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR, LF and CR LF each end one line, but LF CR is two ends, so "one\n\rtwo" has an empty line
  // in the middle. An end at the very end of the file adds no further line. The byte 0x1A ends the
  // text and hides what follows it. The last row passes lengths of 7 and 5 because a string built
  // from the bare literal would stop at the embedded NUL.
  const Case cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\r\ntwo", {"one", "", "two"}},
      {"one\n\rtwo", {"one", "", "two"}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"", {}},
      {"one\x1Atwo\r\n", {"one"}},
      {"one\r\n\x1A", {"one"}},
      {"\x1A", {}},
      {std::string("a\0b\x80\xFF\r\n", 7), {std::string("a\0b\x80\xFF", 5)}},
  };
  ScratchDirectory dir;
  for (const Case& c : cases) {
    // PrintToString shows CR, LF and other control bytes as escapes, so that a failing row can be
    // told apart in the output.
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(ReadAllLines(dir.Write("T.TXT", c.bytes)), c.lines);
  }
}

TEST(TextReader, CrLfSplitAcrossReadBlocksIsOneLineEnd) {
  ScratchDirectory dir;
  // The reader fills 64 KiB at a time: put the CR last in the first block.
  const std::string first(65535, 'x');
  // The x's fill offsets 0 to 65534, the CR lands on 65535 and the LF opens the next block of
  // 65536 bytes. A reader that forgot the CR between blocks would report an empty line before
  // "second".
  const std::string path = dir.Write("BIG.TXT", first + "\r\nsecond\r\n");
  EXPECT_EQ(ReadAllLines(path), (std::vector<std::string>{first, "second"}));
}

TEST(TextReader, CharactersPeekAndRewind) {
  ScratchDirectory dir;
  TextReader reader;
  ASSERT_TRUE(reader.Open(dir.Write("c.txt", "$A\r\nB\x1Arest")).Ok());
  std::string seen;
  std::uint8_t character = 0;
  // Peeking must not consume: the same '$' has to come first again in the characters that ReadChar
  // collects below.
  ASSERT_TRUE(reader.PeekChar(character));
  EXPECT_EQ(character, '$');
  while (reader.ReadChar(character)) seen += static_cast<char>(character);
  // ReadChar hands over CR and LF unchanged, where ReadLine would strip them, but it stops at 0x1A
  // in the same way, so "rest" is not seen.
  EXPECT_EQ(seen, "$A\r\nB");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.PeekChar(character));

  // The end reached at 0x1A has to be forgotten here, or the following ReadLine would find
  // nothing.
  ASSERT_TRUE(reader.Rewind().Ok());
  EXPECT_FALSE(reader.AtEnd());
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "$A");
  EXPECT_TRUE(reader.Close().Ok());
  // A closed reader counts as being at its end, so a loop that tests AtEnd stops.
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextWriter, WrittenFilesReadBack) {
  ScratchDirectory dir;
  const std::string long_line(70000, 'L');  // more than one output block
  {
    TextWriter writer;
    ASSERT_TRUE(writer.Create(dir.Path("New.Flx")).Ok());
    ASSERT_TRUE(writer.WriteLine("$Info line").Ok());
    ASSERT_TRUE(writer.Write(std::string_view("2A 01 00:")).Ok());
    // These bytes carry their own line end, because Write adds none; together with the piece
    // before them they form the second line.
    const std::uint8_t bytes[] = {'F', 'F', '\r', '\n'};
    ASSERT_TRUE(writer.Write(std::span<const std::uint8_t>(bytes)).Ok());
    ASSERT_TRUE(writer.WriteLine(long_line).Ok());
    // Closing comes before the checks on the disk, as written text may still be held in the output
    // block until then.
    ASSERT_TRUE(writer.Close().Ok());
  }
  EXPECT_TRUE(dir.Has("New.Flx"));
  // The first line takes 12 bytes with its CR LF, "2A 01 00:" takes 9 and "FF" 2, so byte 24 is
  // the CR of the second line end.
  EXPECT_EQ(dir.Read("New.Flx").substr(0, 24), "$Info line\r\n2A 01 00:FF\r");
  EXPECT_EQ(ReadAllLines(dir.Path("NEW.FLX")),
            (std::vector<std::string>{"$Info line", "2A 01 00:FF", long_line}));
}

TEST(TextWriter, CreateAndAppendUseTheFileOfThatNameInAnyCase) {
  ScratchDirectory dir;
  dir.Write("undo.flx", "old contents\r\n");
  dir.Write("list.txt", "first\r\n\x1A");
  dir.Write("plain.txt", "first\r\n");

  TextWriter writer;
  // The old content is longer than the new, so a Create that did not empty the file would leave a
  // visible tail.
  ASSERT_TRUE(writer.Create(dir.Path("UNDO.FLX")).Ok());
  ASSERT_TRUE(writer.WriteLine("new").Ok());
  ASSERT_TRUE(writer.Close().Ok());
  // A second file in the spelling asked for would mean that the existing one had not been found.
  EXPECT_FALSE(dir.Has("UNDO.FLX"));
  EXPECT_EQ(dir.Read("undo.flx"), "new\r\n");

  // DOS's end-of-file mark is written over, so that the appended line is read.
  for (const char* name : {"LIST.TXT", "PLAIN.TXT"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(writer.Append(dir.Path(name)).Ok());
    ASSERT_TRUE(writer.WriteLine("second").Ok());
    ASSERT_TRUE(writer.Close().Ok());
    EXPECT_EQ(ReadAllLines(dir.Path(name)), (std::vector<std::string>{"first", "second"}));
  }
  // Compares the raw bytes, since reading by lines would not show a new end mark put after the
  // appended line.
  EXPECT_EQ(dir.Read("list.txt"), "first\r\nsecond\r\n");
}

TEST(DosFiles, FailuresNameTheCallAndKeepErrno) {
  ScratchDirectory dir;
  dir.MakeDirectory("sub");
  dir.Write("exists.txt", "x");
  dir.Write("Other.Txt", "keep");
  struct Case {
    const char* what;
    FileStatus status;
    const char* call;
    int error_number;
  };
  // The readers and writers live outside the table because the calls under test run while the
  // table is being built. The entries of a braced list are evaluated in order, so the failures
  // happen from top to bottom.
  TextReader reader;
  ByteReader bytes;
  TextWriter appender;
  TextWriter full;
  // A device is no file to write (see Writers below): a full disk is a size limit.
  ASSERT_TRUE(full.Create(dir.Path("full.txt")).Ok());
  // Four bytes stay in the output block, so this Write succeeds. The error appears only when Close
  // sends them out under a limit of 2 bytes.
  ASSERT_TRUE(full.Write(std::string_view("lost")).Ok());
  FileStatus full_closed;
  {
    // The limit lasts only for this block; files written later in the test are not held to it.
    const test_support::FileSizeLimit disk(2);
    full_closed = full.Close();
  }
  // The last row is refused with EEXIST because "OTHER.TXT" finds "Other.Txt". The system's own
  // rename would either replace its target silently or, given the upper case spelling, make a
  // second file.
  const Case cases[] = {
      {"open a missing file", reader.Open(dir.Path("MISSING.TXT")), "open", ENOENT},
      {"open a directory", reader.Open(dir.Path("SUB")), "open", EISDIR},
      {"open bytes of a missing file", bytes.Open(dir.Path("missing.bin")), "open", ENOENT},
      {"append to a missing file", appender.Append(dir.Path("MISSING.TXT")), "open", ENOENT},
      {"create in a missing directory", appender.Create(dir.Path("NODIR/NEW.TXT")), "open", ENOENT},
      {"a full disk", full_closed, "write", EFBIG},
      {"erase a missing file", EraseFile(dir.Path("MISSING.TXT")), "unlink", ENOENT},
      {"rename a missing file", RenameFile(dir.Path("MISSING.TXT"), dir.Path("NEW.TXT")), "rename",
       ENOENT},
      {"rename onto a file in other case",
       RenameFile(dir.Path("EXISTS.TXT"), dir.Path("OTHER.TXT")), "rename", EEXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stops the test here if a call succeeded, before Error() is asked about a failure that did
    // not happen.
    ASSERT_FALSE(c.status.Ok());
    EXPECT_STREQ(c.status.Error().call, c.call);
    EXPECT_EQ(c.status.Error().error_number, c.error_number);
    EXPECT_NE(c.status.Error().Text().find(c.call), std::string::npos) << c.status.Error().Text();
  }
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(reader.AtEnd());
  // The refused rename must leave both files as they were, the source as well as the target.
  EXPECT_EQ(dir.Read("exists.txt"), "x");
  EXPECT_EQ(dir.Read("Other.Txt"), "keep");
}

TEST(DosFiles, EraseAndRenameFindTheFileInAnyCase) {
  ScratchDirectory dir;
  dir.Write("gone.flx", "1");
  dir.Write("name.inf", "info");
  dir.Write("case.txt", "c");

  ASSERT_TRUE(EraseFile(dir.Path("GONE.FLX")).Ok());
  EXPECT_FALSE(dir.Has("gone.flx"));

  // The source is found in another case, while the new name is taken exactly as given because
  // nothing of that name exists.
  ASSERT_TRUE(RenameFile(dir.Path("NAME.INF"), dir.Path("NAME.$$$")).Ok());
  EXPECT_FALSE(dir.Has("name.inf"));
  EXPECT_EQ(dir.Read("NAME.$$$"), "info");

  // Only the case changes: the file is the target itself.
  ASSERT_TRUE(RenameFile(dir.Path("case.txt"), dir.Path("CASE.TXT")).Ok());
  EXPECT_TRUE(dir.Has("CASE.TXT"));
  EXPECT_FALSE(dir.Has("case.txt"));
  // Renaming a file to the very name it has succeeds and changes nothing.
  EXPECT_TRUE(RenameFile(dir.Path("CASE.TXT"), dir.Path("CASE.TXT")).Ok());
  EXPECT_EQ(dir.Read("CASE.TXT"), "c");
}

TEST(ByteReader, ReadsBlocksUpToTheEnd) {
  ScratchDirectory dir;
  dir.Write("info.inf", "$Abc\x1A\r\nmore");
  ByteReader reader;
  ASSERT_TRUE(reader.Open(dir.Path("INFO.INF")).Ok());
  std::uint8_t buffer[4] = {};
  std::size_t count = 0;
  // The file holds 11 bytes. The first call fills the buffer of 4, the next finds the remaining 7
  // although 70 are offered, and the third reports the end as success with a count of 0, not as an
  // error.
  ASSERT_TRUE(reader.Read(buffer, count).Ok());
  EXPECT_EQ(count, 4U);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "$Abc");
  // Ctrl-Z is only a byte here.
  std::uint8_t rest[70] = {};
  ASSERT_TRUE(reader.Read(rest, count).Ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), count), "\x1A\r\nmore");
  ASSERT_TRUE(reader.Read(rest, count).Ok());
  EXPECT_EQ(count, 0U);
}

TEST(DosNameMatches, WildcardsInNameAndExtension) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // Pattern and name are both split at their last dot. "Radio.Map1.flx" is thus the name
  // "Radio.Map1" with extension "flx", which "RADIO.*" misses and "RADIO.MAP1.*" matches. A
  // pattern without a dot asks for an empty extension, so "*" does not match "NAME.FLX", while
  // "*.*" also takes "NAME". In "A?C.*" against "AC.X" the "?" uses up the C, and nothing is left
  // for the C of the pattern.
  const Case cases[] = {
      {"*.FLX", "A.FLX", true},
      {"*.FLX", "radio.flx", true},
      {"*.FLX", "a.flxx", false},
      {"*.FLX", "a.fl", false},
      {"*.FLX", "FLX", false},
      {"*.FLX", "Radio.Map1.flx", true},
      {"*.FLX", ".hidden.flx", true},
      {"*", "NAME", true},
      {"*", "NAME.FLX", false},
      {"*.*", "NAME", true},
      {"*.*", "NAME.FLX", true},
      {"*.", "NAME", true},
      {"*.", "NAME.FLX", false},
      {"NAME.", "name", true},
      {"NAME", "name.flx", false},
      {"NAME.FLX", "name.flx", true},
      {"NAME.FLX", "name.flx.bak", false},
      // "?" is one character or the end of the field.
      {"??.FLX", "A.FLX", true},
      {"??.FLX", "AB.FLX", true},
      {"??.FLX", "ABC.FLX", false},
      {"A?C.*", "AC.X", false},
      {"A?C.*", "ABC.X", true},
      {"*.F?", "x.f", true},
      // After "*" the rest of the field is not looked at, as in DOS.
      {"A*B.TXT", "AXYZ.TXT", true},
      {"*.F*", "x.flx", true},
      {"RADIO.*", "Radio.Map1.flx", false},
      {"RADIO.MAP1.*", "Radio.Map1.flx", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.matches);
  }
}

TEST(DosDirectorySearch, AttributesAsDosSelectsThem) {
  ScratchDirectory dir;
  dir.Write("plain.flx", "12345");
  // This file becomes 0444 below. It is listed by every mask that lists plain files, but with
  // attribute 0x21 where they have 0x20.
  const std::string read_only = dir.Write("ro.flx");
  fs::permissions(read_only,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  dir.Write(".hidden.flx");
  dir.MakeDirectory("sub.flx");
  // The FIFO and the dangling link match "*.FLX" yet appear in no expected list. The link to a
  // real file is listed like a plain one.
  ASSERT_EQ(::mkfifo(dir.Path("pipe.flx").c_str(), 0600), 0);
  fs::create_symlink(dir.Path("nowhere"), dir.Path("dangling.flx"));
  fs::create_symlink(dir.Path("plain.flx"), dir.Path("link.flx"));

  struct Case {
    std::uint8_t attributes;
    std::vector<std::pair<std::string, std::uint8_t>> found;
  };
  // Attribute bits widen the search and do not narrow it: 0x02 adds the dot file and 0x10 the
  // directory, and the ordinary files stay in both lists. Asking for 0x21 gives the same as 0x00,
  // so read-only files need no bit to be found. With 0x08 alone nothing is found. The rows also
  // fix the order of the results, which is the byte order of the names.
  const Case cases[] = {
      {0x00, {{"link.flx", 0x20}, {"plain.flx", 0x20}, {"ro.flx", 0x21}}},
      {0x21, {{"link.flx", 0x20}, {"plain.flx", 0x20}, {"ro.flx", 0x21}}},
      {0x02, {{".hidden.flx", 0x22}, {"link.flx", 0x20}, {"plain.flx", 0x20}, {"ro.flx", 0x21}}},
      {0x10, {{"link.flx", 0x20}, {"plain.flx", 0x20}, {"ro.flx", 0x21}, {"sub.flx", 0x10}}},
      {0x08, {}},
  };
  for (const Case& c : cases) {
    // The conversion to int makes the stream print a number; a std::uint8_t would come out as a
    // character.
    SCOPED_TRACE(::testing::Message() << "attributes " << std::hex << int{c.attributes});
    DosDirectorySearch search;
    std::vector<std::pair<std::string, std::uint8_t>> found;
    for (std::uint8_t code = search.FindFirst(dir.Path("*.FLX"), c.attributes); code == kDosOk;
         code = search.FindNext()) {
      found.emplace_back(search.Found().name, search.Found().attribute);
    }
    EXPECT_EQ(found, c.found);
  }
}

// File servers map read-only to the owner's write bit, whoever looks: a
// file of another user that its owner may write is listed as a plain file.
TEST(DosDirectorySearch, ReadOnlyIsTheOwnersWriteBit) {
  ScratchDirectory dir;
  struct Case {
    const char* name;
    fs::perms mode;
    bool other_owner;
    std::uint8_t attribute;
  };
  using enum fs::perms;
  // In the second row the group and others may write but the owner may not, and the file still
  // counts as read-only. The last row is looked at by root, who could write the file anyway, so
  // the answer has to come from the mode bits and not from an access check.
  const Case cases[] = {
      {"mine.flx", owner_read | owner_write | group_read | others_read, false, 0x20},
      {"minero.flx", owner_read | group_read | group_write | others_read | others_write, false,
       0x21},
      {"theirs.flx", owner_read | owner_write | group_read | others_read, true, 0x20},
      {"theirsro.flx", owner_read | group_read | others_read, true, 0x21},
  };
  // Giving a file to another user takes root. Both loops skip the same rows without it, so that no
  // search looks for a file that was not made.
  const bool can_give_away = ::geteuid() == 0;
  for (const Case& c : cases) {
    if (c.other_owner && !can_give_away) continue;
    const std::string path = dir.Write(c.name);
    if (c.other_owner) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
    }
    fs::permissions(path, c.mode);
  }
  for (const Case& c : cases) {
    if (c.other_owner && !can_give_away) continue;
    SCOPED_TRACE(c.name);
    DosDirectorySearch search;
    ASSERT_EQ(search.FindFirst(dir.Path(c.name), 0x21), kDosOk);
    EXPECT_EQ(int{search.Found().attribute}, int{c.attribute});
  }
  // Standing at the end, the skip is reached only after the rows for the user's own files have
  // been checked.
  if (!can_give_away) GTEST_SKIP() << "files of another user need root to make";
}

TEST(ShortNames, EveryEntryShowsAUniqueUpperCase83Name) {
  struct Case {
    const char* what;
    // Entry i of the expected list belongs to entry i here, although the numbers are given out in
    // another order.
    std::vector<std::string> names;
    std::vector<std::string> shown;
  };
  // Numbers go by the byte order of the names, not by their place in the list: CUSTOMER_NEW comes
  // before CUSTOMER_OLD and gets ~1. Names that already fit 8.3 are settled first, so
  // "customer_new.flx" moves to ~2 when "CUSTOM~1.FLX" exists. Spaces and extra dots are dropped,
  // and other unfit characters become "_", one for each two-byte UTF-8 character in the "Gr" row.
  // That literal is split before "e" because the hex escape would otherwise swallow the letter.
  const Case cases[] = {
      {"8.3 names in any case show as themselves",
       {"A.FLX", "net.flx", "Mixed.Hex", "NOEXT", ".", ".."},
       {"A.FLX", "NET.FLX", "MIXED.HEX", "NOEXT", ".", ".."}},
      {"long names with the same first six",
       {"CUSTOMER_OLD.FLX", "CUSTOMER_NEW.FLX"},
       {"CUSTOM~2.FLX", "CUSTOM~1.FLX"}},
      {"a short name that only begins like a long one",
       {"NETWORK.FLX", "net.flx", "Network_2.flx"},
       {"NETWORK.FLX", "NET.FLX", "NETWOR~1.FLX"}},
      {"second in byte order of names equal but for case",
       {"net.flx", "NET.FLX", "Net.flx"},
       {"NET~2.FLX", "NET.FLX", "NET~1.FLX"}},
      {"an 8.3 name keeps itself before any alias",
       {"customer_new.flx", "CUSTOM~1.FLX"},
       {"CUSTOM~2.FLX", "CUSTOM~1.FLX"}},
      {"characters a short name may not hold",
       {"my file.flx", "a+b.flx", "x.y.flx", "name.",
        "Gr\xC3\xBC\xC3\x9F"
        "e.flx"},
       {"MYFILE~1.FLX", "A_B~1.FLX", "XY~1.FLX", "NAME~1", "GR__E~1.FLX"}},
      {"too long in either field",
       {"ABCDEFGHI", "A.FLXX", "SHORT.flx1"},
       {"ABCDEF~1", "A~1.FLX", "SHORT~1.FLX"}},
      {"a leading dot", {".hidden.flx", ".profile"}, {"HIDDEN~1.FLX", "PROFIL~1"}},
      {"every punctuation a short name may hold",
       {"!#$%&'()", "-@^_`{}~.TXT"},
       {"!#$%&'()", "-@^_`{}~.TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShortNames(c.names), c.shown);
  }

  // From the tenth on, five characters leave room for the number.
  std::vector<std::string> many;
  // Counting from 100 keeps three digits in each name, so byte order and index agree. CUSTOM and
  // "~9" fill the 8 characters; "~10" is one longer, and the stem shrinks to CUSTO.
  for (int i = 0; i < 12; ++i) many.push_back("Customer file " + std::to_string(100 + i) + ".flx");
  const std::vector<std::string> shown = ShortNames(many);
  EXPECT_EQ(shown[0], "CUSTOM~1.FLX");
  EXPECT_EQ(shown[8], "CUSTOM~9.FLX");
  EXPECT_EQ(shown[9], "CUSTO~10.FLX");
  EXPECT_EQ(shown[11], "CUSTO~12.FLX");

  // Each alias takes the first number free for its own stem, whatever other
  // stems or 8.3 names took before it: a second stem with the same first
  // five meets the first one's numbers from ~10 on.
  std::vector<std::string> two_stems = {"CUSTO~11.FLX"};
  // Index 0 already holds CUSTO~11. The first stem takes CUSTOM~1 to ~9 at indexes 1 to 9, then
  // CUSTO~10, and steps over 11 to CUSTO~12.
  for (int i = 0; i < 11; ++i)
    two_stems.push_back("Customer file " + std::to_string(100 + i) + ".flx");
  // The second stem begins again with CUSTOX~1 to ~9 at indexes 12 to 20. Cut to five characters
  // it is CUSTO as well, where 10, 11 and 12 are gone, so indexes 21 and 22 get 13 and 14.
  for (int i = 0; i < 11; ++i)
    two_stems.push_back("Custox file " + std::to_string(100 + i) + ".flx");
  const std::vector<std::string> two_shown = ShortNames(two_stems);
  EXPECT_EQ(two_shown[0], "CUSTO~11.FLX");
  EXPECT_EQ(two_shown[10], "CUSTO~10.FLX");
  EXPECT_EQ(two_shown[11], "CUSTO~12.FLX");
  EXPECT_EQ(two_shown[12], "CUSTOX~1.FLX");
  EXPECT_EQ(two_shown[20], "CUSTOX~9.FLX");
  EXPECT_EQ(two_shown[21], "CUSTO~13.FLX");
  EXPECT_EQ(two_shown[22], "CUSTO~14.FLX");

  // The same directory gives the same names, whatever order it reads in.
  std::vector<std::string> names = {"CUSTOMER_OLD.FLX", "CUSTOMER_NEW.FLX", "net.flx", "NET.FLX",
                                    "Radio.Map1.flx"};
  // Keeps the short names of the first run by long name, since positions change with each new
  // order.
  std::map<std::string, std::string> first;
  const std::vector<std::string> first_shown = ShortNames(names);
  for (std::size_t i = 0; i < names.size(); ++i) first[names[i]] = first_shown[i];
  // next_permutation visits all orders only when it starts from the sorted one; the five names
  // give 120.
  std::sort(names.begin(), names.end());
  do {
    const std::vector<std::string> again = ShortNames(names);
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(again[i], first[names[i]]) << names[i];
  } while (std::next_permutation(names.begin(), names.end()));
}

TEST(DosDirectorySearch, GivesEachEntryItsShortNameWhateverTheMask) {
  ScratchDirectory dir;
  dir.Write("CUSTOMER_NEW.FLX");
  dir.Write("CUSTOMER_OLD.FLX");
  dir.Write("customer_new.hex");
  dir.Write("net.flx");
  struct Case {
    const char* mask;
    std::vector<std::pair<std::string, std::string>> found;  // name, short name
  };
  // Short names are worked out over the whole directory and not over the matches. The mask
  // "customer_old.flx" finds a single file, which still shows ~2 because CUSTOMER_NEW.FLX holds
  // ~1. The .hex file can have ~1 too, as its extension already makes the name different.
  const Case cases[] = {
      {"*.FLX",
       {{"CUSTOMER_NEW.FLX", "CUSTOM~1.FLX"},
        {"CUSTOMER_OLD.FLX", "CUSTOM~2.FLX"},
        {"net.flx", "NET.FLX"}}},
      {"customer_old.flx", {{"CUSTOMER_OLD.FLX", "CUSTOM~2.FLX"}}},
      {"*.hex", {{"customer_new.hex", "CUSTOM~1.HEX"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    DosDirectorySearch search;
    std::vector<std::pair<std::string, std::string>> found;
    for (std::uint8_t code = search.FindFirst(dir.Path(c.mask), 0); code == kDosOk;
         code = search.FindNext()) {
      found.emplace_back(search.Found().name, search.Found().short_name);
    }
    EXPECT_EQ(found, c.found);
  }
}

TEST(DosFiles, ReadersReadRegularFilesOnlyAndNeverWaitOnOpening) {
  ScratchDirectory dir;
  dir.MakeDirectory("sub.inf");
  ASSERT_EQ(::mkfifo(dir.Path("pipe.inf").c_str(), 0600), 0);
  dir.Write("plain.inf", "text");
  fs::create_symlink(dir.Path("plain.inf"), dir.Path("link.inf"));
  struct Case {
    const char* name;
    int error_number;  // 0: opens
  };
  // The FIFO has no writer, so an ordinary blocking open for reading would wait for one and hang
  // the test. The refusal has to arrive as EINVAL without such a wait.
  for (const Case& c : {Case{"SUB.INF", EISDIR}, Case{"PIPE.INF", EINVAL},
                        Case{"/dev/null", EINVAL}, Case{"PLAIN.INF", 0}, Case{"LINK.INF", 0}}) {
    SCOPED_TRACE(c.name);
    // A name with a leading slash is used as it stands, which reaches the device outside the
    // scratch directory.
    const std::string path = c.name[0] == '/' ? std::string(c.name) : dir.Path(c.name);
    TextReader text;
    ByteReader bytes;
    // Both opens run while this list is built, so the IsOpen checks after the loop see the outcome
    // of each.
    for (const FileStatus& status : {text.Open(path), bytes.Open(path)}) {
      if (c.error_number == 0) {
        EXPECT_TRUE(status.Ok()) << status.Error().Text();
      } else {
        ASSERT_FALSE(status.Ok());
        EXPECT_EQ(status.Error().error_number, c.error_number);
      }
    }
    EXPECT_EQ(text.IsOpen(), c.error_number == 0);
    EXPECT_EQ(bytes.IsOpen(), c.error_number == 0);
  }
  // A file opened without waiting still reads as any other: to its end.
  ByteReader reader;
  ASSERT_TRUE(reader.Open(dir.Path("plain.inf")).Ok());
  std::uint8_t buffer[16];
  std::size_t count = 0;
  ASSERT_TRUE(reader.Read(buffer, count).Ok());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "text");
}

// Every writer of the programs against what may stand at its path. Nothing
// waits on opening; a FIFO, a device or a directory is never written; the
// program's own files (undo file, journal, production log) are never written
// through a symbolic link and are made 0600, while the technician's data
// files follow one.
TEST(Writers, EachWriterAgainstWhatStandsAtItsPath) {
  // Each value stands for one call in the second switch below. The Data and Own pairs differ only
  // in the FileKind they pass; the last two take no kind and are held to the rules for the
  // program's own files.
  enum class Writer {
    kDataCreate,
    kDataAppend,
    kOwnCreate,
    kOwnAppend,
    kLineAppender,
    kNewOwnFile
  };
  // What is set up at the path before the writer opens it.
  enum class Place {
    kNothing,
    kFile,
    kFifo,
    kFifoWithReader,
    kLink,
    kDanglingLink,
    kDirectory,
    kReadOnly,
    kDevice
  };
  struct Expected {
    int error_number;    // 0: written
    bool refusal_said;   // the refusal names what stands there
    const char* target;  // what the link's target (or the file) holds after; null: not there
  };
  const bool root = ::geteuid() == 0;
  // umask can only be read by setting it, so the old value is put back at once. It is needed at
  // the end for the mode expected of a new data file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Works out the expected result from the rules for a writer and a place, instead of listing
  // every pair in a table.
  const auto expected = [&](Writer writer, Place place) -> Expected {
    const bool own = writer != Writer::kDataCreate && writer != Writer::kDataAppend;
    // The line appender makes a missing file although it adds to an existing one, so it counts
    // here and still expects "oldnew" below.
    const bool creates = writer == Writer::kDataCreate || writer == Writer::kOwnCreate ||
                         writer == Writer::kLineAppender;
    const char* appended =
        writer == Writer::kDataCreate || writer == Writer::kOwnCreate ? "new" : "oldnew";
    // Making a new own file is exclusive: whatever stands at the path, even a dangling link, gives
    // EEXIST, and an old file keeps its content. On success the file is empty, since this writer
    // puts nothing into it.
    if (writer == Writer::kNewOwnFile) {
      if (place == Place::kNothing) return {0, false, ""};
      const bool old_file =
          place == Place::kFile || place == Place::kLink || place == Place::kReadOnly;
      return {EEXIST, false, old_file ? "old" : nullptr};
    }
    switch (place) {
      case Place::kNothing:
        return creates ? Expected{0, false, "new"} : Expected{ENOENT, false, nullptr};
      case Place::kFile: return {0, false, appended};
      case Place::kFifo:
      case Place::kFifoWithReader:
      case Place::kDevice: return {EINVAL, true, nullptr};
      case Place::kDirectory: return {EISDIR, false, nullptr};
      // An own file is refused at the link and the target stays "old"; a data file is written
      // through it.
      case Place::kLink: return own ? Expected{ELOOP, true, "old"} : Expected{0, false, appended};
      case Place::kDanglingLink:
        if (own) return {ELOOP, true, nullptr};
        return creates ? Expected{0, false, "new"} : Expected{ENOENT, false, nullptr};
      case Place::kReadOnly:
        // Root is not stopped by a missing write bit, so the same pair succeeds or fails depending
        // on who runs the test.
        return root ? Expected{0, false, appended} : Expected{EACCES, false, "old"};
    }
    return {};
  };
  const std::pair<Writer, const char*> writers[] = {
      {Writer::kDataCreate, "a new Flex-file"},
      {Writer::kDataAppend, "records added to a Flex-file"},
      {Writer::kOwnCreate, "the undo file"},
      {Writer::kOwnAppend, "an undo record"},
      {Writer::kLineAppender, "the journal or the log"},
      {Writer::kNewOwnFile, "a production undo name"},
  };
  const std::pair<Place, const char*> places[] = {
      {Place::kNothing, "nothing"},       {Place::kFile, "a file"},
      {Place::kFifo, "a FIFO"},           {Place::kFifoWithReader, "a FIFO with a reader"},
      {Place::kLink, "a symbolic link"},  {Place::kDanglingLink, "a dangling link"},
      {Place::kDirectory, "a directory"}, {Place::kReadOnly, "a read-only file"},
      {Place::kDevice, "a device"},
  };
  // Each pair gets a fresh directory, so no result depends on the pair before. Six writers and
  // nine places, less the one skipped, make 53 runs.
  for (const auto& [writer, writer_name] : writers) {
    for (const auto& [place, place_name] : places) {
      if (place == Place::kDevice && writer == Writer::kNewOwnFile) continue;
      SCOPED_TRACE(std::string(writer_name) + " onto " + place_name);
      ScratchDirectory dir;
      std::string path = dir.Path("undo.flx");
      const std::string target = dir.Path("target.flx");
      int reader = -1;
      switch (place) {
        case Place::kNothing: break;
        case Place::kFile: dir.Write("undo.flx", "old"); break;
        case Place::kFifo:
        case Place::kFifoWithReader:
          ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
          // With O_NONBLOCK this open returns at once without a writer. A reader at the other end
          // would let a non-blocking open for writing succeed, so here the refusal must come from
          // the kind of file and not from a failing open.
          if (place == Place::kFifoWithReader) reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
          break;
        case Place::kLink:
          dir.Write("target.flx", "old");
          fs::create_symlink(target, path);
          break;
        case Place::kDanglingLink: fs::create_symlink(target, path); break;
        case Place::kDirectory: dir.MakeDirectory("undo.flx"); break;
        case Place::kReadOnly:
          dir.Write("undo.flx", "old");
          fs::permissions(path, fs::perms::owner_read);
          break;
        case Place::kDevice: path = "/dev/null"; break;
      }
      FileStatus status;
      TextWriter text;
      LineAppender lines;
      switch (writer) {
        case Writer::kDataCreate:
        case Writer::kOwnCreate:
          status =
              text.Create(path, writer == Writer::kOwnCreate ? FileKind::kOwn : FileKind::kData);
          break;
        case Writer::kDataAppend:
        case Writer::kOwnAppend:
          status =
              text.Append(path, writer == Writer::kOwnAppend ? FileKind::kOwn : FileKind::kData);
          break;
        case Writer::kLineAppender: status = lines.Open(path); break;
        case Writer::kNewOwnFile: status = CreateNewOwnFile(path); break;
      }
      // CreateNewOwnFile opens neither object, so for that writer both blocks are passed over.
      if (status.Ok() && text.IsOpen()) {
        EXPECT_TRUE(text.Write(std::string_view("new")).Ok());
        EXPECT_TRUE(text.Close().Ok());
      }
      if (status.Ok() && lines.IsOpen()) {
        // The appender is still open when the file is read further down, so Append itself must
        // have put the text out, with no line end added.
        EXPECT_TRUE(lines.Append("new").Ok());
      }
      if (reader >= 0) ::close(reader);

      const Expected wanted = expected(writer, place);
      if (wanted.error_number == 0) {
        EXPECT_TRUE(status.Ok()) << status.Error().Text();
      } else {
        ASSERT_FALSE(status.Ok());
        EXPECT_EQ(status.Error().error_number, wanted.error_number) << status.Error().Text();
        // A refusal text is expected only with the EINVAL and ELOOP results, where the layer says
        // what stands there; the other errors come without one.
        EXPECT_EQ(status.Error().refusal.empty(), !wanted.refusal_said) << status.Error().Text();
        EXPECT_NE(status.Error().Text().find(path), std::string::npos) << status.Error().Text();
      }
      const bool linked = place == Place::kLink || place == Place::kDanglingLink;
      if (linked) {
        EXPECT_TRUE(fs::is_symlink(path)) << "the link stays a link";
      }
      if (place == Place::kDevice) continue;
      // For a link, the checks below look at the file it names, which a dangling link may have
      // brought into being.
      const std::string written = linked ? target : path;
      struct stat file {};
      // stat follows links, and the test for a regular file leaves FIFOs and directories out, so
      // "there" means that a real file exists.
      const bool there = ::stat(written.c_str(), &file) == 0 && S_ISREG(file.st_mode);
      if (wanted.target == nullptr) {
        EXPECT_FALSE(there && place != Place::kFifo && place != Place::kFifoWithReader &&
                     place != Place::kDirectory);
      } else {
        ASSERT_TRUE(there);
        EXPECT_EQ(dir.Read(linked ? "target.flx" : "undo.flx"), wanted.target);
      }
      // The mode is checked only where the writer made the file. Own files must be exactly 0600,
      // while data files get the usual 0666 less the umask. Only kDataCreate can reach this as a
      // data writer, because kDataAppend fails on a missing file.
      if (place == Place::kNothing && wanted.error_number == 0) {
        const bool own = writer != Writer::kDataCreate;
        EXPECT_EQ(file.st_mode & 0777, own ? 0600u : (0666u & ~mask));
      }
    }
  }
}

TEST(TextWriter, ACommitThatCannotAllGoOutIsTakenBackWhole) {
  ScratchDirectory dir;
  const std::string path = dir.Write("undo.flx", "");
  // Two pieces make 80 bytes; the third would need 120 and finds room for 20 of its 40.
  const std::string piece(40, 'p');
  {
    // Room for two pieces and half of a third.
    test_support::FileSizeLimit disk(100);
    TextWriter writer;
    ASSERT_TRUE(writer.Create(path).Ok());
    ASSERT_TRUE(writer.Write(piece).Ok());
    ASSERT_TRUE(writer.Commit().Ok());
    writer.Close().Ok();
    // Appending through a new opening starts at byte 40. The failed third commit must therefore
    // fall back to 80, where the last good commit ended, and not to where this opening began.
    ASSERT_TRUE(writer.Append(path).Ok());
    ASSERT_TRUE(writer.Write(piece).Ok());
    ASSERT_TRUE(writer.Commit().Ok());
    ASSERT_TRUE(writer.Write(piece).Ok());
    const FileStatus third = writer.Commit();
    ASSERT_FALSE(third.Ok());
    EXPECT_EQ(third.Error().error_number, EFBIG);
    EXPECT_FALSE(writer.Write(piece).Ok()) << "the error is kept";
    EXPECT_FALSE(writer.Close().Ok());
  }
  // A length of 100 here would mean that the half piece had been left in the file.
  EXPECT_EQ(dir.Read("undo.flx"), piece + piece);
}

TEST(ReplaceFile, TheNewVersionTakesThePlaceOfTheFileOrOfWhatALinkNames) {
  ScratchDirectory dir;
  dir.MakeDirectory("store");
  struct Case {
    const char* what;
    // Runs just before its own case, so the files of one row are made only when that row is
    // reached.
    std::function<void()> make;
    std::string path;        // as the program names it
    std::string written_to;  // the file that gets the new content
    std::string link;        // stays a link to it, when not empty
  };
  // Relative link texts count from the directory that holds the link and not from the working
  // directory. The chain mixes both kinds: "chain.flx" leads by a relative step to
  // "store/middle.flx", which names "store/end.flx" absolutely.
  const Case cases[] = {
      {"a plain file, named in another case", [&] { dir.Write("plain.flx", "old"); },
       dir.Path("PLAIN.FLX"), dir.Path("plain.flx"), ""},
      {"a link into another directory",
       [&] {
         dir.Write("store/real.flx", "old");
         fs::create_symlink("store/real.flx", dir.Path("linked.flx"));
       },
       dir.Path("LINKED.FLX"), dir.Path("store/real.flx"), dir.Path("linked.flx")},
      {"a chain of links, one absolute",
       [&] {
         dir.Write("store/end.flx", "old");
         fs::create_symlink(dir.Path("store/end.flx"), dir.Path("store/middle.flx"));
         fs::create_symlink("store/middle.flx", dir.Path("chain.flx"));
       },
       dir.Path("chain.flx"), dir.Path("store/end.flx"), dir.Path("chain.flx")},
      {"a link to a file not made yet",
       [&] { fs::create_symlink("store/new.inf", dir.Path("new.inf")); }, dir.Path("new.inf"),
       dir.Path("store/new.inf"), dir.Path("new.inf")},
      {"no file yet", [] {}, dir.Path("fresh.inf"), dir.Path("fresh.inf"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const FileStatus status = ReplaceFile(c.path, "new content", ".$$$");
    ASSERT_TRUE(status.Ok()) << status.Error().Text();
    std::ifstream in(c.written_to, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "new content");
    if (!c.link.empty()) {
      EXPECT_TRUE(fs::is_symlink(c.link));
      // Compares the files behind both paths, so it holds only if the link still leads to the file
      // that now has the new content.
      EXPECT_TRUE(fs::equivalent(c.link, c.written_to));
    }
  }
  // Nothing is left beside the files.
  for (const auto& entry : fs::recursive_directory_iterator(dir.Dir())) {
    EXPECT_EQ(entry.path().string().find('$'), std::string::npos) << entry.path();
  }
}

TEST(ReplaceFile, KeepsTheModeAndOnAFailureTheOldFile) {
  ScratchDirectory dir;
  const std::string secret = dir.Write("secret.flx", "old");
  // Mode 0600 is narrower than a new file gets under a common umask, so a replacement made with
  // default permissions would show.
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(ReplaceFile(secret, "new", ".$$$").Ok());
  EXPECT_EQ(dir.Read("secret.flx"), "new");
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // A stale temporary file is no obstacle; a directory of its name is.
  dir.Write("secret.$$$", "stale");
  ASSERT_TRUE(ReplaceFile(secret, "newer", ".$$$").Ok());
  EXPECT_EQ(dir.Read("secret.flx"), "newer");
  EXPECT_FALSE(dir.Has("secret.$$$"));
  // The temporary name is the file's name with its extension exchanged, so this directory sits
  // exactly where the new content would first be written.
  dir.MakeDirectory("secret.$$$");
  const FileStatus blocked = ReplaceFile(secret, "lost", ".$$$");
  ASSERT_FALSE(blocked.Ok());
  EXPECT_EQ(blocked.Error().error_number, EEXIST);
  EXPECT_EQ(dir.Read("secret.flx"), "newer");

  // Onto a directory: refused, and nothing is left beside it.
  dir.MakeDirectory("folder.inf");
  const FileStatus onto_directory = ReplaceFile(dir.Path("folder.inf"), "text", ".$$$");
  ASSERT_FALSE(onto_directory.Ok());
  EXPECT_TRUE(fs::is_directory(dir.Path("folder.inf")));
  EXPECT_FALSE(dir.Has("folder.$$$"));

  // A file this user may not write stays as it is, even in a directory
  // where a new one could be made (root may write every file).
  if (::geteuid() != 0) {
    const std::string locked = dir.Write("locked.flx", "keep");
    fs::permissions(locked, fs::perms::owner_read);
    const FileStatus refused = ReplaceFile(locked, "lost", ".$$$");
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Error().error_number, EACCES);
    EXPECT_EQ(dir.Read("locked.flx"), "keep");
  }
}

TEST(DosDirectorySearch, EndCodes) {
  ScratchDirectory dir;
  dir.Write("A.FLX");
  dir.Write("note");
  struct Case {
    std::string mask;
    std::uint8_t first;
  };
  // A mask with wildcards that matches nothing gives kDosNoMoreFiles, while a plain name that is
  // missing gives kDosFileNotFound. A path that goes through a missing directory, or through the
  // ordinary file "note", gives kDosPathNotFound.
  const Case cases[] = {
      {dir.Path("*.FLX"), kDosOk},
      {dir.Path("*.hex"), kDosNoMoreFiles},
      {dir.Path("a.flx"), kDosOk},
      {dir.Path("B.FLX"), kDosFileNotFound},
      {dir.Path("NOPE/*.FLX"), kDosPathNotFound},
      {dir.Path("note/*.*"), kDosPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    DosDirectorySearch search;
    EXPECT_EQ(search.FindFirst(c.mask, 0), c.first);
    if (c.first == kDosOk) {
      // Each successful mask in the table matches one entry, so the second call already ends the
      // search.
      EXPECT_EQ(search.FindNext(), kDosNoMoreFiles);
    }
    // Only a failing directory has an errno to tell.
    EXPECT_EQ(search.LastErrorNumber() != 0, c.first == kDosPathNotFound);
  }
}

TEST(DosDirectorySearch, SizeDateAndTimeOfTheEntry) {
  ScratchDirectory dir;
  const std::string path = dir.Write("Dated.Hex", std::string(1234, 'S'));
  // The odd second is deliberate input: DOS keeps time in steps of two seconds, so 31 is stored as
  // 15 and reads back as 30.
  SetModified(path, LocalTime(2021, 6, 15, 13, 45, 31));
  DosDirectorySearch search;
  ASSERT_EQ(search.FindFirst(dir.Path("DATED.HEX"), 0), kDosOk);
  const FoundEntry& found = search.Found();
  EXPECT_EQ(found.name, "Dated.Hex");
  EXPECT_EQ(found.size, 1234U);
  // The year counts from 1980 above bit 9, the month starts at bit 5 and the day at bit 0: 41, 6
  // and 15 pack to 21199. The time packs 13, 45 and 15 with shifts of 11, 5 and 0 to 28079.
  EXPECT_EQ(found.date, ((2021 - 1980) << 9) | (6 << 5) | 15);
  EXPECT_EQ(found.time, (13 << 11) | (45 << 5) | 15);
}

TEST(PackDosDateTime, ClampsToTheDosRange) {
  struct Case {
    std::time_t when;
    std::uint16_t date;
    std::uint16_t time;
  };
  // Seven bits hold the year, so 1980 + 127 = 2107 is the last one. Earlier times become the first
  // moment of 1980 and later ones the last of 2107, date and time together: noon in March 2150
  // turns into 23:59:58 on 31 December. A second of 59 is stored as 29, as 58 is.
  const Case cases[] = {
      {LocalTime(1980, 1, 1, 0, 0, 0), (1 << 5) | 1, 0},
      {LocalTime(1979, 12, 31, 23, 59, 59), (1 << 5) | 1, 0},
      {0, (1 << 5) | 1, 0},
      {LocalTime(1999, 12, 31, 23, 59, 59), (19 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
      {LocalTime(2107, 12, 31, 23, 59, 58), (127 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
      {LocalTime(2150, 3, 1, 12, 0, 0), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    // No expected date is 0, the smallest being 33 for 1 January 1980, so a date left unset would
    // be noticed.
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    PackDosDateTime(c.when, date, time);
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
}

}  // namespace
}  // namespace platform
