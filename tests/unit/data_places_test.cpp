// Where the data directory is without /D: the user's own for an installed
// program, made on first use from the installed samples; the program's own
// directory for any other.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/scratch_directory.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDirectory;

TEST(DataPlaces, TheUsersOwnDirectoryFollowsXdgThenHome) {
  struct Case {
    const char* xdg_data_home;
    const char* home;
    const char* directory;
  };
  const Case cases[] = {
      {"/x/data", "/home/tech", "/x/data/vexoctrl/"},
      {"/x/data/", "/home/tech", "/x/data/vexoctrl/"},
      {"", "/home/tech", "/home/tech/.local/share/vexoctrl/"},
      {"", "/home/tech/", "/home/tech/.local/share/vexoctrl/"},
      // A relative XDG_DATA_HOME is to be ignored.
      {"relative/data", "/home/tech", "/home/tech/.local/share/vexoctrl/"},
      {"", "", ""},
      {"", "relative", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserDataDirectory(c.xdg_data_home, c.home), c.directory)
        << "XDG_DATA_HOME=" << c.xdg_data_home << " HOME=" << c.home;
  }
}

// An installed tree: <prefix>/bin/ and <prefix>/share/vexoctrl/ with the help
// file, two samples and an examples/ folder.
struct Installed {
  ScratchDirectory scratch;
  std::string bin;
  std::string share;
  Installed() {
    scratch.MakeDirectory("prefix/bin");
    scratch.MakeDirectory("prefix/share/vexoctrl/examples");
    scratch.MakeDirectory("prefix/share/vexoctrl/sim");
    scratch.Write("prefix/share/vexoctrl/VEXOCTRL.HLP", "help");
    scratch.Write("prefix/share/vexoctrl/CUSTOMER.FLX", "$Customer\r\n");
    scratch.Write("prefix/share/vexoctrl/LOCKTK.FIX", "$Lock\r\n");
    scratch.Write("prefix/share/vexoctrl/examples/BADRECS.FLX", "$Bad\r\n");
    scratch.Write("prefix/share/vexoctrl/sim/sample_radio.flx", "radio");
    // Installed read-only, as a package may install them.
    fs::permissions(scratch.Path("prefix/share/vexoctrl/CUSTOMER.FLX"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    bin = scratch.Path("prefix/bin/");
    share = scratch.Path("prefix/share/vexoctrl/");
  }
};

std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    paths.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  }
  return paths;
}

TEST(DataPlaces, TheInstalledProgramMakesTheUsersDirectoryOnceFromTheSamples) {
  Installed installed;
  const std::string xdg = installed.scratch.Path("xdg");
  const DataPlaces first = DefaultDataPlaces(installed.bin, xdg, "/nonexistent");
  EXPECT_EQ(first.data_directory, xdg + "/vexoctrl/");
  EXPECT_EQ(first.help_directory, installed.share);
  EXPECT_EQ(first.problem, "");
  // The samples and the training files, not the help file or the radios.
  EXPECT_EQ(
      Tree(first.data_directory),
      (std::set<std::string>{"CUSTOMER.FLX", "LOCKTK.FIX", "examples/", "examples/BADRECS.FLX"}));
  const fs::perms copied = fs::status(first.data_directory + "CUSTOMER.FLX").permissions();
  EXPECT_NE(copied & fs::perms::owner_write, fs::perms::none);
  // Nothing was left beside it while it was filled.
  EXPECT_EQ(Tree(xdg),
            (std::set<std::string>{"vexoctrl/", "vexoctrl/CUSTOMER.FLX", "vexoctrl/LOCKTK.FIX",
                                   "vexoctrl/examples/", "vexoctrl/examples/BADRECS.FLX"}));

  // What the technician did there stays: nothing is copied again.
  fs::remove(first.data_directory + "CUSTOMER.FLX");
  installed.scratch.Write("xdg/vexoctrl/MINE.FLX", "$Mine\r\n");
  const DataPlaces second = DefaultDataPlaces(installed.bin, xdg, "/nonexistent");
  EXPECT_EQ(second.data_directory, first.data_directory);
  EXPECT_EQ(Tree(second.data_directory),
            (std::set<std::string>{"LOCKTK.FIX", "MINE.FLX", "examples/", "examples/BADRECS.FLX"}));
}

TEST(DataPlaces, WithoutAUsersDirectoryTheInstalledSamplesServeAndTheReasonIsGiven) {
  Installed installed;
  // HOME is a file: nothing can be made below it.
  const std::string home = installed.scratch.Write("home-file", "not a directory");
  struct Case {
    std::string xdg_data_home;
    std::string home;
    std::string problem_start;
  };
  const Case cases[] = {
      {"", home, home + "/.local/share/vexoctrl/ cannot be made ("},
      {"", "", "cannot be found: neither XDG_DATA_HOME nor HOME"},
  };
  for (const Case& c : cases) {
    const DataPlaces places = DefaultDataPlaces(installed.bin, c.xdg_data_home, c.home);
    EXPECT_EQ(places.data_directory, installed.share);
    EXPECT_EQ(places.help_directory, "");
    EXPECT_EQ(places.problem.rfind(c.problem_start, 0), 0u) << places.problem;
  }
}

TEST(DataPlaces, AProgramThatIsNotInstalledUsesItsOwnDirectory) {
  Installed installed;
  installed.scratch.MakeDirectory("build");
  const std::string xdg = installed.scratch.Path("xdg");
  for (const std::string& program_directory : {installed.scratch.Path("build/"),
                                               // A bin/ without the help file installed beside it.
                                               installed.scratch.Path("other/bin/")}) {
    const DataPlaces places = DefaultDataPlaces(program_directory, xdg, "/nonexistent");
    EXPECT_EQ(places.data_directory, program_directory);
    EXPECT_EQ(places.help_directory, "");
    EXPECT_EQ(places.problem, "");
  }
  EXPECT_FALSE(fs::exists(xdg));
}

}  // namespace
}  // namespace app
