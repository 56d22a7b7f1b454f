// DOS name matching and listing against models. A mask and a few names come
// from the input: the match agrees with DOS's own way of matching (each field
// padded to a fixed width, "*" filling it with "?"); the short names are one
// per name, unique, upper case and 8.3, a name that is 8.3 already keeps its
// own unless a name earlier in byte order took it, and the order of the names
// does not change them. Then the names are made as files in a directory: the
// search finds exactly the matching ones in byte order, each with its short
// name, and the sorted list holds them ordered by name and extension.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz_input.h"
#include "platform/dos_files.h"
#include "util/dir_list.h"
#include "util/error_report.h"

namespace {

constexpr int kPad = -1;

int Fold(int character) {
  return character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character;
}

// Name and extension: split at the last dot, unless it begins the name.
std::pair<std::string_view, std::string_view> Fields(std::string_view whole) {
  const std::size_t dot = whole.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || whole == "..") return {whole, {}};
  return {whole.substr(0, dot), whole.substr(dot + 1)};
}

// One field the way DOS compares file control blocks: both padded to one
// width, "*" turned into "?" up to the end, "?" matching any position.
bool ModelFieldMatches(std::string_view pattern, std::string_view text) {
  const std::size_t width = std::max(pattern.size(), text.size()) + 1;
  bool star = false;
  for (std::size_t i = 0; i < width; ++i) {
    int wanted = i < pattern.size() ? static_cast<unsigned char>(pattern[i]) : kPad;
    if (wanted == '*') star = true;
    if (star) wanted = '?';
    const int found = i < text.size() ? static_cast<unsigned char>(text[i]) : kPad;
    if (wanted == '?') continue;
    if (wanted == kPad || found == kPad ? wanted != found : Fold(wanted) != Fold(found))
      return false;
  }
  return true;
}

bool ModelMatches(std::string_view pattern, std::string_view name) {
  const auto [pattern_name, pattern_extension] = Fields(pattern);
  const auto [name_name, name_extension] = Fields(name);
  return ModelFieldMatches(pattern_name, name_name) &&
         ModelFieldMatches(pattern_extension, name_extension);
}

bool ShortCharacter(char character) {
  return (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9') ||
         std::string_view("!#$%&'()-@^_`{}~").find(character) != std::string_view::npos;
}

bool FitsField(std::string_view field, std::size_t longest, bool any_case) {
  return !field.empty() && field.size() <= longest &&
         std::all_of(field.begin(), field.end(), [any_case](char c) {
           return ShortCharacter(any_case ? static_cast<char>(Fold(static_cast<unsigned char>(c)))
                                          : c);
         });
}

// 1 to 8 characters, then optionally a dot and 1 to 3.
bool Is83(std::string_view name, bool any_case) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return FitsField(name, 8, any_case);
  return FitsField(name.substr(0, dot), 8, any_case) &&
         FitsField(name.substr(dot + 1), 3, any_case);
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  return upper;
}

void CheckShortNames(const std::vector<std::string>& names) {
  const std::vector<std::string> shown = platform::ShortNames(names);
  fuzz::Check(shown.size() == names.size(), "one short name per name");
  std::set<std::string> unique(shown.begin(), shown.end());
  fuzz::Check(unique.size() == shown.size(), "the short names are unique");

  std::vector<std::string> by_bytes = names;
  std::sort(by_bytes.begin(), by_bytes.end());
  std::set<std::string> own_taken;
  std::map<std::string, std::string> own;  // name -> its own short name, where it keeps it
  for (const std::string& name : by_bytes) {
    if (Is83(name, true) && own_taken.insert(Upper(name)).second) own[name] = Upper(name);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (name == "." || name == "..") {
      fuzz::Check(shown[i] == name, "the dot entries show as themselves");
      continue;
    }
    fuzz::Check(Is83(shown[i], false), "a short name is upper-case 8.3", [&] { return shown[i]; });
    if (auto kept = own.find(name); kept != own.end()) {
      fuzz::Check(shown[i] == kept->second, "an 8.3 name shows as itself",
                  [&] { return name + " -> " + shown[i]; });
    } else {
      fuzz::Check(shown[i].find('~') != std::string::npos, "the others get an alias",
                  [&] { return name + " -> " + shown[i]; });
    }
  }
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  const std::vector<std::string> shown_reversed = platform::ShortNames(reversed);
  for (std::size_t i = 0; i < names.size(); ++i) {
    fuzz::Check(shown_reversed[names.size() - 1 - i] == shown[i],
                "the order of the names changes no short name");
  }
}

void CheckSearch(const std::string& mask, const std::vector<std::string>& names) {
  namespace fs = std::filesystem;
  const fs::path directory = fuzz::ScratchPath("dir");
  std::error_code ignored;
  fs::remove_all(directory, ignored);
  fs::create_directory(directory);
  for (const std::string& name : names) fuzz::WriteWholeFile((directory / name).string(), name);

  std::vector<std::string> all = names;
  all.insert(all.end(), {".", ".."});
  const std::vector<std::string> shown = platform::ShortNames(all);
  std::map<std::string, std::string> short_of;
  for (std::size_t i = 0; i < all.size(); ++i) short_of[all[i]] = shown[i];

  // Plain files only: hidden (dot) names are not found.
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    if (name.front() != '.' && ModelMatches(mask, name)) expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());

  platform::DosDirectorySearch search;
  const std::string full_mask = directory.string() + "/" + mask;
  std::vector<std::string> found;
  for (std::uint8_t code = search.FindFirst(full_mask, 0); code == platform::kDosOk;
       code = search.FindNext()) {
    found.push_back(search.Found().name);
    fuzz::Check(search.Found().short_name == short_of[search.Found().name],
                "a found entry has its short name");
    fuzz::Check(found.size() <= names.size(), "the search ends");
  }
  fuzz::Check(found == expected, "the search finds the matching names in byte order", [&] {
    std::string text = "mask " + fuzz::Hex(mask) + "\nfound:";
    for (const auto& name : found) text += "\n  " + fuzz::Hex(name);
    text += "\nexpected:";
    for (const auto& name : expected) text += "\n  " + fuzz::Hex(name);
    return text;
  });

  util::DirList list;
  util::ReadDir(full_mask, util::kAttrAnyFile, list, search);
  if (expected.empty()) {
    fuzz::Check(list == nullptr || util::DirEntries(list) == 0, "nothing matches, nothing listed");
    return;
  }
  fuzz::Check(list != nullptr && util::DirEntries(list) == expected.size(),
              "every match is listed");
  util::DirSortName(list);
  fuzz::Check(util::LastErrorCode() == 0, "the list sorts");
  std::vector<std::string> listed;
  util::DirEntry previous, entry;
  for (std::uint16_t i = 1; i <= util::DirEntries(list); ++i) {
    util::GetFileInfo(list, i, entry);
    listed.push_back(entry.file_name);
    const std::string& short_name = short_of[entry.file_name];
    fuzz::Check(entry.Name + (entry.Ext.empty() ? "" : "." + entry.Ext) == short_name,
                "an entry's name and extension are its short name");
    if (i > 1) {
      fuzz::Check(std::tie(previous.Name, previous.Ext, previous.file_name) <
                      std::tie(entry.Name, entry.Ext, entry.file_name),
                  "sorted by name, then extension");
    }
    previous = entry;
  }
  std::sort(listed.begin(), listed.end());
  fuzz::Check(listed == expected, "the sorted list holds the matches");
  util::FreeDir(list);
}

// Bytes a file name may hold here.
std::string FileName(std::string text) {
  std::erase_if(text, [](char c) { return c == '/' || c == '\0'; });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  util::SetErrorReportMode(util::ErrorReporting::kRecordOnly);
  fuzz::FuzzInput input(data, size);
  // A mask, then names, each ended by a byte 0.
  const std::string mask = FileName(input.TextUntil(0));
  std::set<std::string> unique;
  while (!input.Empty() && unique.size() < 8) {
    std::string name = FileName(input.TextUntil(0)).substr(0, 40);
    if (!name.empty() && name != "." && name != "..") unique.insert(name);
  }
  const std::vector<std::string> names(unique.begin(), unique.end());

  for (const std::string& name : names) {
    const bool matches = platform::DosNameMatches(mask, name);
    fuzz::Check(matches == ModelMatches(mask, name), "a name matches as DOS matches it",
                [&] { return fuzz::Hex(mask) + "/ " + fuzz::Hex(name); });
  }
  CheckShortNames(names);
  if (!mask.empty()) CheckSearch(mask, names);
  return 0;
}
