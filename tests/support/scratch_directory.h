#pragma once
// A directory of its own for one test, removed with everything in it at the
// end. Dir() ends with "/", as the program's DataDir does.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace test_support {

class ScratchDirectory {
 public:
  ScratchDirectory() {
#ifdef _WIN32
    // Windows has no mkdtemp: names are tried until one is made anew.
    static std::mt19937_64 names{std::random_device{}()};
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("vexo_scratch." + std::to_string(names()));
      std::error_code error;
      if (std::filesystem::create_directory(candidate, error)) root_ = candidate;
    }
    if (root_.empty()) ADD_FAILURE() << "no scratch directory could be made";
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "vexo_scratch.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
#endif
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // Read-only files and directories made by a test must not stop the cleanup.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string Dir() const { return root_.string() + "/"; }
  std::string Path(std::string_view name) const { return Dir() + std::string(name); }

  // Creates (or replaces) a file with exactly these bytes.
  std::string Write(std::string_view name, std::string_view bytes = {}) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
    return path;
  }
  std::string Read(std::string_view name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool Has(std::string_view name) const { return std::filesystem::exists(Path(name)); }
  void MakeDirectory(std::string_view name) const {
    std::filesystem::create_directories(Path(name));
  }

 private:
  std::filesystem::path root_;
};

}  // namespace test_support
