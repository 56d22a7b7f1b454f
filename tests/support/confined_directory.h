#pragma once
// A scratch directory on a disk that can be made full or read-only, for one
// test and the programs it starts. Where the test may mount (root), it is a
// small tmpfs of its own in a mount namespace of this process, which the
// programs it starts share and which ends with it: full means its last page
// is taken, read-only a read-only remount. Elsewhere it is an ordinary
// directory: full is a file size limit put on the programs started
// (Command: no file grows beyond the room left, and SIGXFSZ is ignored), and
// read-only the write bits taken from the directory and its files, which
// root does not heed (ReadOnlyHolds says so).
//
// Files are written while the directory is as made; Fill and MakeReadOnly
// come after. The mount namespace needs a process without threads: one test
// case a process, as ctest runs them.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_directory.h"

namespace test_support {

class ConfinedDirectory {
 public:
  // A tmpfs of `bytes` (whole pages) where one can be mounted.
  explicit ConfinedDirectory(std::size_t bytes = 256 * 1024) {
    if (::unshare(CLONE_NEWNS) != 0) {
      why_ = std::string("unshare: ") + std::strerror(errno);
      return;
    }
    // What is mounted here stays in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_ = std::string("mount --make-rprivate /: ") + std::strerror(errno);
      return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", scratch_.Dir().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("mount tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~ConfinedDirectory() {
    // The scratch directory's cleanup needs it writable and its own again.
    if (mounted_) ::umount2(scratch_.Dir().c_str(), MNT_DETACH);
    if (!mounted_ && read_only_) {
      std::error_code ignored;
      std::filesystem::permissions(scratch_.Dir(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  ConfinedDirectory(const ConfinedDirectory&) = delete;
  ConfinedDirectory& operator=(const ConfinedDirectory&) = delete;

  // A file system of its own; otherwise why not.
  bool OwnFileSystem() const { return mounted_; }
  const std::string& WhyNot() const { return why_; }

  std::string Dir() const { return scratch_.Dir(); }
  std::string Path(std::string_view name) const { return scratch_.Path(name); }
  std::string Write(std::string_view name, std::string_view bytes = {}) const {
    return scratch_.Write(name, bytes);
  }
  std::string Read(std::string_view name) const { return scratch_.Read(name); }
  bool Has(std::string_view name) const { return scratch_.Has(name); }

  // Nothing more fits but `room` bytes: whole pages on the tmpfs, where
  // what a file gives up is free again; elsewhere the size no file written
  // may pass.
  void Fill(std::size_t room = 0) {
    room_ = room;
    full_ = true;
    if (!mounted_) return;
    const std::string filler = Path(".filler");
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const auto keep = static_cast<off_t>(room);
    const int cut = room > 0 ? ::ftruncate(fd, size > keep ? size - keep : 0) : 0;
    ::close(fd);
    ASSERT_EQ(cut, 0) << std::strerror(errno);
  }

  // Files that must still be listed as plain files keep their mode where
  // the mode stands for the disk (a new name or a replacement is refused
  // all the same).
  void MakeReadOnly(const std::vector<std::string>& listed = {}) {
    read_only_ = true;
    if (mounted_) {
      ASSERT_EQ(::mount(nullptr, scratch_.Dir().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                0)
          << std::strerror(errno);
      return;
    }
    namespace fs = std::filesystem;
    for (const auto& entry : fs::directory_iterator(scratch_.Dir())) {
      if (std::find(listed.begin(), listed.end(), entry.path().filename().string()) != listed.end())
        continue;
      fs::permissions(entry.path(),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    }
    fs::permissions(scratch_.Dir(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  // Whether writes in the directory are refused now.
  bool ReadOnlyHolds() const { return read_only_ && (mounted_ || ::geteuid() != 0); }

  // The command that starts a program under the limit of a full directory
  // that is not a file system of its own (the command as it is otherwise).
  std::vector<std::string> Command(std::vector<std::string> command) const {
    if (mounted_ || !full_) return command;
    // ulimit -f counts blocks of 512 bytes.
    const std::string limit = std::to_string(room_ / 512);
    std::vector<std::string> wrapped = {
        "/bin/sh", "-c", "trap '' XFSZ; ulimit -f " + limit + " && exec \"$0\" \"$@\""};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
  }

 private:
  ScratchDirectory scratch_;
  bool mounted_ = false;
  bool full_ = false;
  bool read_only_ = false;
  std::size_t room_ = 0;
  std::string why_;
};

}  // namespace test_support
