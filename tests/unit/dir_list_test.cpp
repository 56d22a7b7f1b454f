/*
 * Checks directory listing and the sort beneath it, both against scripted search results and
 * against real files in a scratch directory. The usual path is that ReadDir fills a list from one
 * search, DirSortName may order it, and GetFileInfo copies out one entry by an index that starts
 * at 1. Failures show in two places, the code from LastErrorCode and the questions put to the
 * user, and the tests compare both. That state outlives a single table case, so loops that expect
 * questions clear the record before the next case. The last tests call QuickSort directly with
 * plain integers and small structs.
 */
#include "util/dir_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "support/error_questions.h"
#include "support/fresh_program.h"
#include "support/scratch_directory.h"
#include "util/error_report.h"

namespace util {
namespace {

using platform::FoundEntry;
using test_support::ScratchDirectory;

// The default attribute 20h passes the set 60h that most tests read with, so a bare name is enough
// for an entry that will be listed. Date and time keep their initial values, which come back from
// GetFileInfo as year 1980, month 0 and day 0.
FoundEntry Found(std::string name, std::uint8_t attribute = 0x20, std::uint32_t size = 0) {
  FoundEntry entry;
  entry.name = std::move(name);
  entry.attribute = attribute;
  entry.size = size;
  return entry;
}

// A search that plays given passes: the n-th FindFirst plays pass n (the last
// one again when there are fewer).
class ScriptedSearch final : public platform::DirectorySearch {
 public:
  // A pass is the entries in the order they are handed out, then the code that ends the search.
  // The default ending is the ordinary one, no more files.
  struct Pass {
    std::vector<FoundEntry> entries;
    std::uint8_t end_code = platform::kDosNoMoreFiles;
  };
  // At least one pass must be given, because FindFirst subtracts 1 from the smaller of two counts
  // and an empty script would leave nothing to point at.
  explicit ScriptedSearch(std::vector<Pass> passes) : passes_(std::move(passes)) {}

  // The mask is ignored and the attributes are recorded but not applied, so entries the request
  // does not cover are still handed out. That leaves the filtering to ReadDir, where the tests can
  // see it. With two passes, a third call plays index min(3, 2) - 1 = 1, the second pass again.
  std::uint8_t FindFirst(std::string_view, std::uint8_t attributes) override {
    asked_attributes.push_back(attributes);
    pass_ = &passes_[std::min(asked_attributes.size(), passes_.size()) - 1];
    next_ = 0;
    return FindNext();
  }
  // Needs an earlier FindFirst, which sets the pass to play. At the end it returns the pass's code
  // without touching the entry found last, and further calls return the same code.
  std::uint8_t FindNext() override {
    if (next_ >= pass_->entries.size()) return pass_->end_code;
    found_ = pass_->entries[next_++];
    return platform::kDosOk;
  }
  const FoundEntry& Found() const override { return found_; }

  // One element for each FindFirst, so its size is also the number of searches started.
  std::vector<std::uint8_t> asked_attributes;

 private:
  std::vector<Pass> passes_;
  // Points into passes_, which is not changed after construction, so the pointer stays good for
  // the life of the search.
  const Pass* pass_ = nullptr;
  std::size_t next_ = 0;
  FoundEntry found_;
};

// Gives the whole file names in list order. A nil list yields no names and returns early, because
// DirEntries on a nil list would raise an error and add a question of its own.
std::vector<std::string> FileNames(const DirList& list) {
  std::vector<std::string> names;
  if (!list) return names;
  for (std::size_t i = 1; i <= DirEntries(list); ++i) {
    DirEntry entry;
    GetFileInfo(list, i, entry);
    names.push_back(entry.file_name);
  }
  return names;
}

// Members are built in the order written and destroyed in reverse. The reference to the recorded
// questions must therefore follow the object that holds them.
class DirListTest : public ::testing::Test {
 protected:
  test_support::FreshProgram fresh_program_;  // first: its reset keeps the error question
  test_support::ErrorQuestions error_questions;
  std::vector<std::string>& questions = error_questions.asked;
};

// Attribute 21h fails with set 60h because bit 01h is missing there, and passes with 61h. An entry
// with no attribute bits has nothing to miss, so bit 40h decides for it: 00h is refused by set 20h
// and taken by 40h.
TEST(DirListFilter, EveryAttributeBitMustBeInTheSet) {
  struct Case {
    std::uint8_t attribute;
    std::uint8_t set;
    bool taken;
  };
  const Case cases[] = {
      {0x20, 0x60, true}, {0x00, 0x60, true},  {0x21, 0x60, false}, {0x21, 0x61, true},
      {0x01, 0x61, true}, {0x00, 0x20, false}, {0x00, 0x40, true},  {0x20, 0x40, false},
      {0x10, 0x10, true}, {0x10, 0x60, false}, {0x22, 0x60, false}, {0x22, 0x62, true},
  };
  for (const Case& c : cases) {
    // The bytes are widened to int because a stream would print an 8-bit value as a character.
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "attribute " << int{c.attribute} << " set " << int{c.set});
    EXPECT_EQ(PassesAttributeFilter(c.attribute, c.set), c.taken);
  }
}

// The set is not handed to the search as it stands: 60h asks for 20h and 70h for 30h, so bit 40h
// serves the filter alone. Set 80h acts as a wider choice, asking for 21h and taking plain,
// archived and read-only files. Set 01h takes nothing here, since the read-only file also carries
// 20h, which that set lacks.
TEST_F(DirListTest, ReadDirTakesTheEntriesThatPassTheFilter) {
  const std::vector<FoundEntry> entries = {Found("A.FLX", 0x20), Found("B.FLX", 0x00),
                                           Found("C.FLX", 0x21), Found("D", 0x10),
                                           Found(".E.FLX", 0x22)};
  struct Case {
    std::uint8_t set;
    std::uint8_t searched;  // what the operating system is asked for
    std::vector<std::string> taken;
  };
  const Case cases[] = {
      {0x60, 0x20, {"A.FLX", "B.FLX"}},          {0x80, 0x21, {"A.FLX", "B.FLX", "C.FLX"}},
      {0xE0, 0x21, {"A.FLX", "B.FLX", "C.FLX"}}, {0x21, 0x21, {"A.FLX", "C.FLX"}},
      {0x70, 0x30, {"A.FLX", "B.FLX", "D"}},     {0x01, 0x01, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "set " << std::hex << int{c.set});
    ScriptedSearch search({{entries}});
    DirList list;
    ReadDir("X/*.FLX", c.set, list, search);
    ASSERT_EQ(LastErrorCode(), 0);
    EXPECT_EQ(FileNames(list), c.taken);
    // One search makes the list.
    EXPECT_EQ(search.asked_attributes, (std::vector<std::uint8_t>{c.searched}));
  }
  EXPECT_TRUE(questions.empty());
}

// The end code decides between an empty list and none. No more files, path not found and access
// denied all leave a usable list with no error. File not found gives nil and error 50, even when
// entries came before it, and those entries are dropped.
TEST_F(DirListTest, HowTheSearchEnds) {
  struct Case {
    const char* what;
    ScriptedSearch::Pass pass;
    bool nil;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"no more files", {{}, platform::kDosNoMoreFiles}, false, 0},
      {"path not found", {{}, platform::kDosPathNotFound}, false, 0},
      {"access denied", {{}, platform::kDosAccessDenied}, false, 0},
      {"file not found", {{}, platform::kDosFileNotFound}, true, kErrorNoSuchFile},
      {"file not found after entries",
       {{Found("A.FLX")}, platform::kDosFileNotFound},
       true,
       kErrorNoSuchFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record of questions is shared by the cases, so an earlier case's question would
    // otherwise be counted here.
    questions.clear();
    ScriptedSearch search({c.pass});
    DirList list;
    ReadDir("*.FLX", 0x60, list, search);
    EXPECT_EQ(LastErrorCode(), c.code);
    EXPECT_EQ(list == nullptr, c.nil);
    if (c.nil) {
      EXPECT_EQ(questions,
                (std::vector<std::string>{"Error 50 in DirList.ReadDir. Continue (Y/N) "}));
      continue;
    }
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(DirEntries(list), 0);
    // Sorting a list without entries must be harmless, since callers get such a list for a missing
    // directory.
    DirSortName(list);
    EXPECT_EQ(LastErrorCode(), 0);
    EXPECT_EQ(DirEntries(list), 0);
  }
}

TEST_F(DirListTest, TheListIsWhatOneSearchFound) {
  // A second search would see the directory changed: it is never made.
  const std::vector<FoundEntry> three = {Found("A.FLX"), Found("B.FLX"), Found("C.FLX")};
  const std::vector<FoundEntry> five = {Found("0.FLX"), Found("A.FLX"), Found("B.FLX"),
                                        Found("B2.FLX"), Found("C.FLX")};
  // The second pass would show the directory grown, shrunk or emptied. If ReadDir searched again
  // to fill a list it had counted first, the names or the error code would differ from the first
  // pass.
  const ScriptedSearch::Pass seconds[] = {
      {five}, {{Found("A.FLX")}}, {{}, platform::kDosFileNotFound}};
  for (const ScriptedSearch::Pass& second : seconds) {
    ScriptedSearch search({{three}, second});
    DirList list;
    ReadDir("*.FLX", 0x60, list, search);
    EXPECT_EQ(LastErrorCode(), 0);
    EXPECT_EQ(FileNames(list), (std::vector<std::string>{"A.FLX", "B.FLX", "C.FLX"}));
    EXPECT_EQ(search.asked_attributes.size(), 1U);
  }
}

// With 70000 entries, a count or index cut to 16 bits would show. Index 65536 would become 0, and
// the index one past the end, 70001, would become 4465 and be accepted instead of refused.
TEST_F(DirListTest, CountsAndIndexesBeyondSixteenBits) {
  constexpr std::size_t kEntries = 70000;
  std::vector<FoundEntry> many;
  many.reserve(kEntries);
  char name[16];
  for (std::size_t i = 0; i < kEntries; ++i) {
    // In descending order, so that the sort has all of them to move.
    std::snprintf(name, sizeof name, "F%06zu.FLX", kEntries - 1 - i);
    many.push_back(Found(name));
  }
  ScriptedSearch search({{many}});
  DirList list;
  ReadDir("*.FLX", 0x60, list, search);
  ASSERT_EQ(DirEntries(list), kEntries);
  DirSortName(list);
  ASSERT_EQ(LastErrorCode(), 0);
  for (const std::size_t index :
       {std::size_t{1}, std::size_t{65535}, std::size_t{65536}, kEntries}) {
    SCOPED_TRACE(index);
    DirEntry entry;
    GetFileInfo(list, index, entry);
    ASSERT_EQ(LastErrorCode(), 0);
    // Index starts at 1 while the numbers in the names start at 0, so after the sort entry 65536
    // is F065535. The extension is absent because Name holds only the part before it.
    std::snprintf(name, sizeof name, "F%06zu", index - 1);
    EXPECT_EQ(entry.Name, name);
  }
  DirEntry entry;
  GetFileInfo(list, kEntries + 1, entry);
  EXPECT_EQ(LastErrorCode(), kErrorBadIndex);
}

// The override stands for the heap that is left. The list needs its header and three references
// first, then one record for each entry. One byte short of the total must give nil and a single
// question, not a list that lacks its last record.
TEST_F(DirListTest, NotEnoughHeapLeavesNoList) {
  const std::vector<FoundEntry> entries = {Found("A.FLX"), Found("B.FLX"), Found("C.FLX")};
  const std::uint32_t list_bytes = sizeof(DirListData) + 3 * sizeof(std::unique_ptr<DirEntry>);
  const std::uint32_t all_bytes = list_bytes + 3 * sizeof(DirEntry);
  struct Case {
    std::uint32_t free_bytes;
    std::uint16_t code;
  };
  const Case cases[] = {
      {all_bytes, 0},
      {all_bytes - 1, kErrorOutOfMemory},   // the last record does not fit
      {list_bytes, kErrorOutOfMemory},      // no record fits
      {list_bytes - 1, kErrorOutOfMemory},  // the references do not fit
      {0, kErrorOutOfMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free_bytes);
    questions.clear();
    platform::SetLargestFreeBlockOverride(c.free_bytes);
    ScriptedSearch search({{entries}});
    DirList list;
    ReadDir("*.FLX", 0x60, list, search);
    EXPECT_EQ(LastErrorCode(), c.code);
    EXPECT_EQ(list == nullptr, c.code != 0);
    EXPECT_EQ(questions.size(), c.code != 0 ? 1U : 0U);
    if (c.code == 0) {
      EXPECT_EQ(DirEntries(list), 3);
    }
  }
}

TEST_F(DirListTest, EntryFieldsFromTheFoundEntry) {
  // Date and time are packed as DOS keeps them: years since 1980 from bit 9, months from bit 5,
  // days below, and hours from bit 11, minutes from bit 5. Seconds are stored in units of two, so
  // the 29 in the time field reads back as 58. The size 70000 does not fit 16 bits.
  FoundEntry dated = Found("Ab.Hex", 0x21, 70000);
  dated.date = static_cast<std::uint16_t>(((2024 - 1980) << 9) | (2 << 5) | 29);
  dated.time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
  struct Case {
    FoundEntry found;
    DirEntry expected;
  };
  // The name is split at its last dot, then cut to eight and three characters. Radio.Map1.flx
  // becomes Radio.Ma and flx, while file_name keeps the whole name, which is needed to open the
  // file. A trailing dot gives an empty extension.
  const Case cases[] = {
      {dated, {0x21, 2024, 2, 29, 23, 59, 58, 70000, "Ab", "Hex", "Ab.Hex"}},
      {Found("NOEXT", 0x00), {0x00, 1980, 0, 0, 0, 0, 0, 0, "NOEXT", "", "NOEXT"}},
      {Found("LONGNAME12.TEXT"),
       {0x20, 1980, 0, 0, 0, 0, 0, 0, "LONGNAME", "TEX", "LONGNAME12.TEXT"}},
      {Found("Radio.Map1.flx"),
       {0x20, 1980, 0, 0, 0, 0, 0, 0, "Radio.Ma", "flx", "Radio.Map1.flx"}},
      {Found("name."), {0x20, 1980, 0, 0, 0, 0, 0, 0, "name", "", "name."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found.name);
    ScriptedSearch search({{{c.found}}});
    DirList list;
    // Set 61h lets in the read-only file as well as the one without attributes.
    ReadDir("*.*", 0x61, list, search);
    DirEntry entry;
    GetFileInfo(list, 1, entry);
    ASSERT_EQ(LastErrorCode(), 0);
    EXPECT_EQ(entry.Attr, c.expected.Attr);
    EXPECT_EQ(entry.Year, c.expected.Year);
    EXPECT_EQ(entry.Month, c.expected.Month);
    EXPECT_EQ(entry.Day, c.expected.Day);
    EXPECT_EQ(entry.Hour, c.expected.Hour);
    EXPECT_EQ(entry.Minute, c.expected.Minute);
    EXPECT_EQ(entry.Second, c.expected.Second);
    EXPECT_EQ(entry.Size, c.expected.Size);
    EXPECT_EQ(entry.Name, c.expected.Name);
    EXPECT_EQ(entry.Ext, c.expected.Ext);
    EXPECT_EQ(entry.file_name, c.expected.file_name);
  }
}

// Name is compared first and Ext second, so AA.ZZZ comes before AB.FLX and a missing extension
// comes before any other. Radio.Map1.flx and Radio.Map2.flx are both Radio.Ma and flx once
// shortened, and the whole name settles their order.
TEST_F(DirListTest, SortByNameThenExtension) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> sorted;
  };
  const Case cases[] = {
      {{"ABC.HEX", "AB.HEX", "AB"}, {"AB", "AB.HEX", "ABC.HEX"}},
      {{"AB.HEX", "AB.FLX", "AA.ZZZ"}, {"AA.ZZZ", "AB.FLX", "AB.HEX"}},
      // Bytes by code: no case folding, national letters after ASCII.
      {{"b.flx", "\x8E.FLX", "B.FLX", "a.flx", "Z.FLX"},
       {"B.FLX", "Z.FLX", "a.flx", "b.flx", "\x8E.FLX"}},
      {{"A", "B", "C", "D", "E", "F", "G"}, {"A", "B", "C", "D", "E", "F", "G"}},
      {{"G", "F", "E", "D", "C", "B", "A"}, {"A", "B", "C", "D", "E", "F", "G"}},
      // Names that are equal in 8.3 follow their whole names.
      {{"Radio.Map2.flx", "Radio.Map1.flx", "RADIO.FLX"},
       {"RADIO.FLX", "Radio.Map1.flx", "Radio.Map2.flx"}},
      {{"ONLY.FLX"}, {"ONLY.FLX"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    std::vector<FoundEntry> found;
    for (const std::string& name : c.names) found.push_back(Found(name));
    ScriptedSearch search({{found}});
    DirList list;
    ReadDir("*.*", 0x60, list, search);
    DirSortName(list);
    EXPECT_EQ(LastErrorCode(), 0);
    EXPECT_EQ(FileNames(list), c.sorted);
  }
}

TEST_F(DirListTest, NoListAndBadIndex) {
  DirList none;
  // Filled with values that differ from the cleared ones, so the checks can tell a cleared record
  // from one left alone. A caller that ignores the error then sees blanks, not the data of an
  // earlier entry.
  DirEntry filled{0x20, 2000, 1, 1, 1, 1, 2, 5, "KEEP", "ME", "KEEP.ME"};
  const auto expect_cleared = [](const DirEntry& entry) {
    EXPECT_EQ(entry.Attr, 0);
    EXPECT_EQ(entry.Year, 0);
    EXPECT_EQ(entry.Size, 0U);
    EXPECT_EQ(entry.Name, "");
    EXPECT_EQ(entry.file_name, "");
  };

  EXPECT_EQ(DirEntries(none), 0);
  EXPECT_EQ(LastErrorCode(), kErrorNoList);
  // Without this reset, the code left by DirEntries would satisfy the next check even if
  // DirSortName set none.
  SetErrorCode(0);
  DirSortName(none);
  EXPECT_EQ(LastErrorCode(), kErrorNoList);
  DirEntry entry = filled;
  GetFileInfo(none, 1, entry);
  EXPECT_EQ(LastErrorCode(), kErrorNoList);
  expect_cleared(entry);

  ScriptedSearch search({{{Found("A.FLX"), Found("B.FLX")}}});
  DirList list;
  ReadDir("*.FLX", 0x60, list, search);
  // The list holds two entries, so 0 lies just below the valid range and 3 just above it.
  for (const std::uint16_t index : {0, 3, 65535}) {
    SCOPED_TRACE(index);
    entry = filled;
    GetFileInfo(list, index, entry);
    EXPECT_EQ(LastErrorCode(), kErrorBadIndex);
    expect_cleared(entry);
  }
  // A valid call after the refused ones also shows that GetFileInfo puts the error code back to 0.
  GetFileInfo(list, 2, entry);
  EXPECT_EQ(LastErrorCode(), 0);
  EXPECT_EQ(entry.Name, "B");
  EXPECT_EQ(questions,
            (std::vector<std::string>{"Error 53 in DirList.DirEntries. Continue (Y/N) ",
                                      "Error 53 in DirList.DirSortName. Continue (Y/N) ",
                                      "Error 53 in DirList.GetFileInfo. Continue (Y/N) ",
                                      "Error 52 in DirList.GetFileInfo. Continue (Y/N) ",
                                      "Error 52 in DirList.GetFileInfo. Continue (Y/N) ",
                                      "Error 52 in DirList.GetFileInfo. Continue (Y/N) "}));

  // A stale code is set first to show that FreeDir clears it. The second call gets a list that is
  // already nil, which is allowed and raises no error.
  SetErrorCode(kErrorBadIndex);
  FreeDir(list);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(LastErrorCode(), 0);
  SetErrorCode(kErrorBadIndex);
  FreeDir(list);
  EXPECT_EQ(LastErrorCode(), 0);
}

TEST_F(DirListTest, ReadsARealDirectoryInMixedCase) {
  ScratchDirectory dir;
  dir.Write("b.flx", "$second");
  dir.Write("A.FLX", "$first");
  dir.Write("c.Flx");
  dir.Write("Radio.Map1.flx");
  dir.Write("d.hex");
  dir.Write(".hidden.flx");
  dir.MakeDirectory("sub.flx");
  const std::string read_only = dir.Write("ro.flx");
  std::filesystem::permissions(read_only, std::filesystem::perms::owner_read);

  DirList list;
  // Set 60h leaves out the read-only file, the hidden one and the directory, although their names
  // match the mask. The mask matches in either case and the names keep the case they have on disk.
  ReadDir(dir.Dir() + "*.FLX", 0x60, list);
  ASSERT_EQ(LastErrorCode(), 0);
  DirSortName(list);
  // In the order of their short names: A, B, C, RADIOM~1.
  EXPECT_EQ(FileNames(list),
            (std::vector<std::string>{"A.FLX", "b.flx", "c.Flx", "Radio.Map1.flx"}));

  // The list from the first read is passed in again, and its old entries must not remain beside
  // the new ones. Set 80h adds the read-only file, but neither the hidden file nor the directory.
  ReadDir(dir.Dir() + "*.flx", 0x80, list);
  DirSortName(list);
  EXPECT_EQ(FileNames(list),
            (std::vector<std::string>{"A.FLX", "b.flx", "c.Flx", "Radio.Map1.flx", "ro.flx"}));

  // The data directory named in another case than it has.
  std::string upper = dir.Dir();
  // Only the part from the scratch directory's own name onward is put in capitals, so the
  // directories above it keep their true spelling. The character goes through unsigned char
  // because toupper is undefined for negative values other than EOF.
  std::transform(
      upper.begin() + static_cast<std::ptrdiff_t>(upper.rfind("vexo_scratch")), upper.end(),
      upper.begin() + static_cast<std::ptrdiff_t>(upper.rfind("vexo_scratch")),
      [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  ReadDir(upper + "*.HEX", 0x60, list);
  EXPECT_EQ(FileNames(list), (std::vector<std::string>{"d.hex"}));

  // A missing directory gives an empty list and no question, unlike a search that ends with file
  // not found.
  ReadDir(dir.Dir() + "NO_SUCH_DIR/*.FLX", 0x60, list);
  EXPECT_EQ(LastErrorCode(), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(DirEntries(list), 0);
  FreeDir(list);
  EXPECT_TRUE(questions.empty());
}

// FilesExist counts read-only files but neither hidden files nor directories. A stale error code
// is set before each call, so the 0 afterwards must come from FilesExist itself. The reporting
// mode must be interactive again afterwards, or later errors elsewhere would not be put to the
// user.
TEST_F(DirListTest, FilesExistAsksNobodyAboutAMissingFile) {
  ScratchDirectory dir;
  dir.Write("Name.Inf", "info");
  dir.Write(".hidden.inf");
  dir.MakeDirectory("dironly.inf");
  std::filesystem::permissions(dir.Write("ro.inf"), std::filesystem::perms::owner_read);
  struct Case {
    std::string mask;
    bool exists;
  };
  const Case cases[] = {
      {"NAME.INF", true},     {"name.inf", true},     {"*.INF", true},
      {"RO.INF", true},       {"MISSING.INF", false}, {".HIDDEN.INF", false},
      {"DIRONLY.INF", false}, {"*.HEX", false},       {"NODIR/NAME.INF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    SetErrorCode(kErrorBadIndex);
    EXPECT_EQ(FilesExist(dir.Path(c.mask)), c.exists);
    EXPECT_EQ(LastErrorCode(), 0);
    EXPECT_EQ(ErrorReportMode(), ErrorReporting::kInteractive);
  }
  EXPECT_TRUE(questions.empty());

  // A shortage of heap is still an error, and the question is asked for it.
  platform::SetLargestFreeBlockOverride(0);
  // NAME.INF does exist, so false here means only that the question could not be settled. A caller
  // has to look at LastErrorCode to tell this from a missing file. The question names FilesExist,
  // the routine that was called, and not ReadDir.
  EXPECT_FALSE(FilesExist(dir.Path("NAME.INF")));
  EXPECT_EQ(LastErrorCode(), kErrorOutOfMemory);
  EXPECT_EQ(questions,
            (std::vector<std::string>{"Error 51 in DirList.FilesExist. Continue (Y/N) "}));
  EXPECT_EQ(ErrorReportMode(), ErrorReporting::kInteractive);
}

TEST_F(DirListTest, FiveThousandFilesOfARealDirectoryAreReadAndSorted) {
  ScratchDirectory dir;
  constexpr int kFiles = 5000;
  std::vector<int> numbers(kFiles);
  std::iota(numbers.begin(), numbers.end(), 0);
  // The files are made in a shuffled order, so the directory is not filled in the order the sort
  // must produce. The fixed seed keeps that order the same from run to run.
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(5000));
  char name[32];
  for (const int number : numbers) {
    // Even numbers get FLX and odd ones flx, so the mask has to match both spellings. The numbers
    // already differ, so the extension never decides the order.
    std::snprintf(name, sizeof name, "F%04d.%s", number, number % 2 == 0 ? "FLX" : "flx");
    dir.Write(name);
  }
  dir.Write("OTHER.HEX");

  DirList list;
  ReadDir(dir.Dir() + "*.FLX", 0x60, list);
  DirSortName(list);

  ASSERT_EQ(LastErrorCode(), 0);
  ASSERT_EQ(DirEntries(list), kFiles);
  for (std::size_t i = 1; i <= kFiles; ++i) {
    DirEntry entry;
    GetFileInfo(list, i, entry);
    std::snprintf(name, sizeof name, "F%04zu", i - 1);
    ASSERT_EQ(entry.Name, name) << "entry " << i;
  }
}

// ------------------------------------------------------------------ QuickSort

struct Tagged {
  // The tag is text made from the key. A swap that moved only part of an element would leave a key
  // beside another's tag.
  std::uint32_t key;
  char tag[6];
};

// Takes the values by copy and sorts that copy in place, so a test can still compare the result
// with its own input.
std::vector<int> Sorted(std::vector<int> values,
                        const std::function<bool(const int&, const int&)>& less) {
  QuickSort<int>(values, less);
  return values;
}

TEST_F(DirListTest, QuickSortOrdersEveryShapeOfInput) {
  std::mt19937 random(20);
  // Draws values from 0 to spread - 1, so a spread of 2 gives thousands of equal elements. The
  // generator is shared by reference, so the order of the calls affects the values drawn.
  const auto make = [&random](std::size_t count, int spread) {
    std::vector<int> values(count);
    for (int& value : values) value = static_cast<int>(random() % static_cast<unsigned>(spread));
    return values;
  };
  std::vector<int> ascending(1000);
  std::iota(ascending.begin(), ascending.end(), 0);
  std::vector<int> descending(ascending.rbegin(), ascending.rend());
  std::vector<int> organ_pipe(ascending);
  // Reversing the upper half gives 0 to 499 followed by 999 down to 500, a rise and then a fall.
  std::reverse(organ_pipe.begin() + 500, organ_pipe.end());
  struct Case {
    const char* what;
    std::vector<int> values;
  };
  const Case cases[] = {
      {"none", {}},
      {"one", {7}},
      {"two", {2, 1}},
      {"two equal", {1, 1}},
      {"six", {6, 5, 4, 3, 2, 1}},
      {"seven", {3, 7, 1, 6, 2, 5, 4}},
      {"eight", {8, 1, 7, 2, 6, 3, 5, 4}},
      {"seven equal", std::vector<int>(7, 4)},
      {"many equal", std::vector<int>(5000, 9)},
      {"two values", make(3000, 2)},
      {"few values", make(3000, 5)},
      {"already sorted", ascending},
      {"reversed", descending},
      {"organ pipe", organ_pipe},
      {"random", make(10000, 1000000)},
      {"largest count", make(65535, 70000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << " (" << c.values.size() << " elements)");
    std::vector<int> expected = c.values;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sorted(c.values, [](const int& a, const int& b) { return a < b; }), expected);
    EXPECT_EQ(LastErrorCode(), 0);
  }
}

TEST_F(DirListTest, QuickSortSwapsWholeElements) {
  std::vector<Tagged> elements;
  // The key 3 occurs twice, which is why neighbours are checked with less than or equal.
  for (std::uint32_t key : {5U, 3U, 9U, 1U, 7U, 3U, 8U, 2U, 6U, 4U}) {
    Tagged element{key, {}};
    std::snprintf(element.tag, sizeof element.tag, "k%u", key);
    elements.push_back(element);
  }
  QuickSort<Tagged>(elements, [](const Tagged& a, const Tagged& b) { return a.key < b.key; });
  for (std::size_t i = 0; i < elements.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      EXPECT_LE(elements[i - 1].key, elements[i].key);
    }
    EXPECT_EQ(std::string(elements[i].tag), "k" + std::to_string(elements[i].key));
  }
}

// An element that is less than itself shows that the function is no strict order. QuickSort then
// reports error 20 and leaves the array as it was, as the comparison with the untouched input
// proves. One element or none needs no comparison, so the same function passes there.
TEST_F(DirListTest, QuickSortRefusesALessThanThatHoldsForEqualElements) {
  struct Case {
    std::vector<int> values;
    std::uint16_t code;
  };
  const Case cases[] = {
      {{3, 1, 2}, kErrorLessThanItself},
      {{2, 1}, kErrorLessThanItself},
      // With nothing to sort, the function is not asked at all.
      {{1}, 0},
      {{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.values));
    questions.clear();
    EXPECT_EQ(Sorted(c.values, [](const int& a, const int& b) { return a <= b; }), c.values);
    EXPECT_EQ(LastErrorCode(), c.code);
    EXPECT_EQ(questions,
              c.code != 0
                  ? std::vector<std::string>{"Error 20 in DirList.QuickSort. Continue (Y/N) "}
                  : std::vector<std::string>{});
  }
}

TEST_F(DirListTest, QuickSortWithAnInconsistentLessThanStaysInItsArray) {
  // A function that is no order at all: the sort must still end, touch
  // nothing outside the array, and keep every element.
  std::mt19937 random(3);
  std::vector<int> values(5000);
  std::iota(values.begin(), values.end(), 0);
  const int* first = values.data();
  const int* last = values.data() + values.size();
  bool outside = false;
  // The check is on addresses, so QuickSort must pass references to elements in the array itself.
  // Comparing against a pivot copied elsewhere would set the flag too.
  QuickSort<int>(values, [&](const int& a, const int& b) {
    outside = outside || &a < first || &a >= last || &b < first || &b >= last;
    // An element is never less than itself here, so the sort does not refuse the function with
    // error 20. Any other pair gets a random answer, which may change when asked again.
    return &a != &b && random() % 2 == 0;
  });
  EXPECT_FALSE(outside);
  // The order QuickSort leaves means nothing with such a function. Sorting again and comparing
  // with 0 to 4999 shows that no element was lost or doubled.
  std::vector<int> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> expected(5000);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(sorted, expected);
}

}  // namespace
}  // namespace util
