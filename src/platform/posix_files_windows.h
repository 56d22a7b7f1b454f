#pragma once
// Windows: the POSIX file calls that the DOS file services make, over the
// wide-character API, so that those services stay one text for both systems
// and a path in UTF-8 opens the file of that name in any script. Included by
// the file services' sources only, after every system header: the macros
// below stand the Windows versions in for the POSIX names from there on.
//
// Files are always opened in binary and never inherited by child processes.
// Windows has no symbolic links here (lstat is stat) and no descriptor
// flags; rename replaces an existing file as POSIX does, and renameat2 with
// RENAME_NOREPLACE refuses to, as DOS does.

#include <dirent.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>

struct vexo_dirent {
  char d_name[1024];
};
struct VexoDirectory;

int vexo_open(const char* path, int flags, int mode = 0666);
int vexo_stat(const char* path, struct stat* status);
int vexo_unlink(const char* path);
int vexo_rename(const char* from, const char* to, bool replace);
int vexo_access(const char* path, int mode);
int vexo_mkdir(const char* path);
int vexo_pread(int descriptor, void* data, std::size_t size, std::int64_t offset);
VexoDirectory* vexo_opendir(const char* path);
vexo_dirent* vexo_readdir(VexoDirectory* directory);
int vexo_closedir(VexoDirectory* directory);
// Whether both paths name one existing file (its volume and file index).
bool vexo_same_file(const char* a, const char* b);
inline int vexo_no_descriptor_flags(int, ...) { return 0; }
inline int vexo_no_link(const char*) { return -1; }
inline std::tm* vexo_localtime(const std::time_t* moment, std::tm* into) {
  return ::localtime_s(into, moment) == 0 ? into : nullptr;
}

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#define O_NOCTTY 0
#define O_NONBLOCK 0
#define O_NOFOLLOW 0
#define F_GETFL 3
#define F_SETFL 4
#define AT_FDCWD (-100)
#define AT_EACCESS 0x200
#define RENAME_NOREPLACE 1
#ifndef S_ISLNK
#define S_ISLNK(mode) false
#endif

#define DIR VexoDirectory
#define dirent vexo_dirent
#define opendir(path) vexo_opendir(path)
#define readdir(directory) vexo_readdir(directory)
#define closedir(directory) vexo_closedir(directory)
#define open(...) vexo_open(__VA_ARGS__)
#define stat(path, status) vexo_stat(path, status)
#define lstat(path, status) vexo_stat(path, status)
#define unlink(path) vexo_unlink(path)
#define rename(from, to) vexo_rename(from, to, true)
#define renameat2(from_at, from, to_at, to, flags) vexo_rename(from, to, false)
#define faccessat(at, path, mode, flags) vexo_access(path, mode)
#define mkdir(path, mode) vexo_mkdir(path)
#define pread(descriptor, data, size, offset) vexo_pread(descriptor, data, size, offset)
#define fcntl(...) vexo_no_descriptor_flags(__VA_ARGS__)
#define fchown(descriptor, user, group) vexo_no_descriptor_flags(descriptor)
#define fchmod(descriptor, mode) vexo_no_descriptor_flags(descriptor)
#define readlink(path, into, size) vexo_no_link(path)
#define localtime_r(moment, into) vexo_localtime(moment, into)
