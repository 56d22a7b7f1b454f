/*
 * Carries out the POSIX-style file calls through the CRT's wide functions or Win32 directly, after
 * turning each UTF-8 path into wide text. The CRT sets errno itself; where a Win32 call reports
 * through errno, its last error is translated by ErrnoOfWindowsError. A directory listing lives in
 * a heap object that vexo_opendir creates, vexo_readdir advances and vexo_closedir frees.
 */
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/wide_text_windows.h"

// After windows.h, whose own declarations must not meet the macros.
#include "platform/posix_files_windows.h"

using platform::ErrnoOfWindowsError;
using platform::Utf8Text;
using platform::WideText;

// The search yields its first entry on opening, so `first` makes the first vexo_readdir hand that
// one out before FindNextFileW is asked for more. `entry` is overwritten by each read: a returned
// pointer holds good only until the next vexo_readdir or vexo_closedir.
struct VexoDirectory {
  HANDLE search = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW found{};
  bool first = true;
  vexo_dirent entry{};
};

namespace {

int Failed() {
  errno = ErrnoOfWindowsError(::GetLastError());
  return -1;
}

}  // namespace

int vexo_open(const char* path, int flags, int mode) {
  // Of the POSIX mode only the owner's write bit counts: 0666 makes a writable file, 0444 a
  // read-only one.
  const int permissions = (mode & 0200) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  return ::_wopen(WideText(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, permissions);
}

int vexo_stat(const char* path, struct stat* status) {
  struct _stat64 wide {};
  // "C:\data\" becomes "C:\data", while "C:\" keeps its separator because a colon stands before
  // it, and a lone "/" because of the size test.
  std::wstring name = WideText(path);
  // The CRT takes no trailing separator on a directory other than a root.
  while (name.size() > 1 && (name.back() == L'/' || name.back() == L'\\') &&
         name[name.size() - 2] != L':') {
    name.pop_back();
  }
  if (::_wstat64(name.c_str(), &wide) != 0) return -1;
  *status = {};
  status->st_dev = wide.st_dev;
  status->st_ino = wide.st_ino;
  status->st_mode = wide.st_mode;
  status->st_nlink = wide.st_nlink;
  // A size past 31 bits is held at 2147483647: 3 GiB (3221225472) would turn negative in the
  // 32-bit _off_t.
  status->st_size = static_cast<_off_t>(wide.st_size > 0x7FFFFFFF ? 0x7FFFFFFF : wide.st_size);
  status->st_atime = static_cast<time_t>(wide.st_atime);
  status->st_mtime = static_cast<time_t>(wide.st_mtime);
  status->st_ctime = static_cast<time_t>(wide.st_ctime);
  return 0;
}

int vexo_unlink(const char* path) { return ::_wunlink(WideText(path).c_str()); }

// Copying is allowed so that a file can move to another volume, and write-through returns only
// once the move is on the disk. Without `replace`, an existing target makes the call fail.
int vexo_rename(const char* from, const char* to, bool replace) {
  const DWORD flags =
      MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (::MoveFileExW(WideText(from).c_str(), WideText(to).c_str(), flags)) return 0;
  return Failed();
}

// Only W_OK is weighed against the attributes; for other modes it is enough that the path exists.
int vexo_access(const char* path, int mode) {
  const DWORD attributes = ::GetFileAttributesW(WideText(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed();
  // A directory's read-only bit does not keep files out of it.
  if ((mode & W_OK) != 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

int vexo_mkdir(const char* path) {
  const std::wstring name = WideText(path);
  if (::CreateDirectoryW(name.c_str(), nullptr)) return 0;
  // Kept now, as the attribute query below may replace the last error.
  const DWORD error = ::GetLastError();
  // A drive ("C:") refuses to be made rather than saying that it is there.
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EEXIST;
    return -1;
  }
  errno = ErrnoOfWindowsError(error);
  return -1;
}

// The CRT has no positional read, so the descriptor's own position is moved and put back
// afterwards. No other thread may use the descriptor meanwhile.
int vexo_pread(int descriptor, void* data, std::size_t size, std::int64_t offset) {
  const std::int64_t was = ::_lseeki64(descriptor, 0, SEEK_CUR);
  if (was < 0 || ::_lseeki64(descriptor, offset, SEEK_SET) < 0) return -1;
  const int count = ::_read(descriptor, data, static_cast<unsigned>(size));
  ::_lseeki64(descriptor, was, SEEK_SET);
  return count;
}

VexoDirectory* vexo_opendir(const char* path) {
  std::wstring pattern = WideText(path);
  // An empty path lists the current directory as ".\*"; "C:\data" becomes "C:\data\*".
  if (pattern.empty()) pattern = L".";
  if (pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  auto* directory = new VexoDirectory;
  directory->search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &directory->found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (directory->search == INVALID_HANDLE_VALUE) {
    // Read before the delete, which could disturb the last error.
    const DWORD error = ::GetLastError();
    delete directory;
    errno = ErrnoOfWindowsError(error);
    return nullptr;
  }
  return directory;
}

vexo_dirent* vexo_readdir(VexoDirectory* directory) {
  if (!directory->first && !::FindNextFileW(directory->search, &directory->found)) return nullptr;
  directory->first = false;
  const std::string name = Utf8Text(directory->found.cFileName);
  // Stops at 1023 bytes to leave room for the terminating zero, which copy() does not write.
  const std::size_t length = std::min(name.size(), sizeof directory->entry.d_name - 1);
  name.copy(directory->entry.d_name, length);
  directory->entry.d_name[length] = '\0';
  return &directory->entry;
}

int vexo_closedir(VexoDirectory* directory) {
  if (directory == nullptr) return -1;
  ::FindClose(directory->search);
  delete directory;
  return 0;
}

namespace {

// Access 0 asks for attributes only, so a file that others hold open does not refuse it; without
// the backup flag a directory could not be opened.
bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION& information) {
  HANDLE file = ::CreateFileW(WideText(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = ::GetFileInformationByHandle(file, &information) != 0;
  ::CloseHandle(file);
  return known;
}

}  // namespace

// Two hard links to one file count as the same; a path that cannot be opened makes the answer
// false.
bool vexo_same_file(const char* a, const char* b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  return FileIdentity(a, first) && FileIdentity(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}
