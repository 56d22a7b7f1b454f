#include "platform/append_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <string>

#ifdef _WIN32
#include "platform/posix_files_windows.h"
#endif

namespace platform {

namespace {

constexpr mode_t kDirectoryMode = 0700;
// Where the components of a path part: Windows takes either slash.
#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

// The directories of `path`, from the top down, as far as they are missing.
FileStatus MakeParentDirectories(const std::string& path) {
  for (std::size_t slash = path.find_first_of(kSeparators, 1); slash != std::string::npos;
       slash = path.find_first_of(kSeparators, slash + 1)) {
    const std::string directory = path.substr(0, slash);
    if (::mkdir(directory.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
      return SystemError{"mkdir", errno, directory};
    }
  }
  return {};
}

}  // namespace

FileStatus LineAppender::Open(std::string_view path) {
  static_cast<void>(Close());
  path_ = std::string(path);
  if (FileStatus made = MakeParentDirectories(path_); !made.Ok()) return made;
  return OpenForWriting(path_, O_WRONLY | O_APPEND | O_CREAT, FileKind::kOwn, descriptor_);
}

FileStatus LineAppender::Append(std::string_view line) {
  if (descriptor_ < 0) return SystemError{"write", EBADF, path_};
  struct stat before {};
  const bool sized = ::fstat(descriptor_, &before) == 0;
  ssize_t written = 0;
  do {
    written = ::write(descriptor_, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(line.size())) return {};
  // A short write sets no errno, so it is reported as a full disk.
  const int error_number = written < 0 ? errno : ENOSPC;
  // Half a line would spoil the next one as well.
  if (written > 0 && sized) static_cast<void>(::ftruncate(descriptor_, before.st_size));
  return SystemError{"write", error_number, path_};
}

FileStatus LineAppender::Close() {
  if (descriptor_ < 0) return {};
  const int descriptor = descriptor_;
  // Cleared before close(), so a failed close is not repeated on a number already reused.
  descriptor_ = -1;
  if (::close(descriptor) != 0) return SystemError{"close", errno, path_};
  return {};
}

}  // namespace platform
