// FILE of the vexo command found as the browser finds its files: by the name
// it lists (the short alias of a long name too) or the file's own, with or
// without its extension, in the data directory first; else as a path.
#include "cli/data_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scratch_directory.h"

namespace cli {
namespace {

TEST(DataFile, FoundByTheBrowsersNameOrAsAPath) {
  test_support::ScratchDirectory data;
  data.Write("customer.flx");
  data.Write("Radio Network Settings.flx");
  data.Write("RADIO210.HEX");
  data.Write("NOTES.TXT");
  test_support::ScratchDirectory elsewhere;
  const std::string outside = elsewhere.Write("own.flx");
  const std::filesystem::path old_directory = std::filesystem::current_path();
  std::filesystem::current_path(elsewhere.Dir());

  struct Case {
    const char* file;
    const char* extension;
    std::string found;
  };
  const std::vector<Case> cases = {
      {"CUSTOMER", ".FLX", data.Path("customer.flx")},
      {"customer.FLX", ".FLX", data.Path("customer.flx")},
      // The alias the browser shows for a long name.
      {"RADION~1", ".FLX", data.Path("Radio Network Settings.flx")},
      {"Radio Network Settings", ".FLX", data.Path("Radio Network Settings.flx")},
      {"radio210", ".HEX", data.Path("RADIO210.HEX")},
      // Only files of the subcommand's kind are the browser's.
      {"RADIO210", ".FLX", ""},
      {"NOTES", ".FLX", ""},
      // Not in the data directory: the current directory's.
      {"own.flx", ".FLX", "own.flx"},
      {outside.c_str(), ".FLX", outside},
      // A path is only a path.
      {"./customer.flx", ".FLX", ""},
      {"", ".FLX", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(FindDataFile(c.file, data.Dir(), c.extension), c.found);
  }
  std::filesystem::current_path(old_directory);
}

}  // namespace
}  // namespace cli
