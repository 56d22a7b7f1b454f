/*
 * Gives programs the file behaviour of DOS on top of POSIX calls: names found without regard to
 * case, text that ends at Ctrl-Z, 8.3 aliases, wildcard searches and packed dates. A path is first
 * resolved to the spelling on disk, then opened, and the type of file is checked on the open
 * descriptor before a reader or writer uses it. Failures travel as SystemError values holding the
 * call, errno and path, while the directory search answers with DOS codes. The text writer
 * buffers, so its errors can surface later than the call that caused them.
 */
#include "platform/dos_files.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#ifdef _WIN32
#include "platform/posix_files_windows.h"
#endif

namespace platform {
namespace {

// Where the components of a path part: Windows takes either slash.
#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

// Ends a text: TextReader stops in front of it, and TextWriter::Append writes over one that stands
// last.
constexpr std::uint8_t kCtrlZ = 0x1A;
// The size of one text read, and the fill at which TextWriter writes its buffer out.
constexpr std::size_t kBlockSize = 64 * 1024;

// The default argument reads errno at the moment of the call, so nothing that may change errno can
// come between the failure and this.
SystemError ErrorOf(const char* call, std::string_view path, int error_number = errno) {
  return SystemError{call, error_number, std::string(path)};
}

// Folds ASCII letters only, whatever the locale; the bytes of accented UTF-8 letters must match
// exactly.
char FoldCase(char character) {
  return (character >= 'a' && character <= 'z') ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

// The sizes are compared first because std::equal reads as many characters from the right as the
// left has.
bool EqualIgnoringCase(std::string_view left, std::string_view right) {
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(),
                    [](char a, char b) { return FoldCase(a) == FoldCase(b); });
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Owns a DIR stream.
class DirectoryStream {
 public:
  // An empty path means the current directory. It is stored empty, so that EntryStatus can tell.
  explicit DirectoryStream(const std::string& path)
      : path_(path), directory_(::opendir(path.empty() ? "." : path.c_str())) {}
  ~DirectoryStream() {
    if (directory_ != nullptr) ::closedir(directory_);
  }
  // A copy would close the same stream twice.
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  // Must be true before Next or EntryStatus is called, since neither tests for a null stream.
  bool IsOpen() const { return directory_ != nullptr; }
  // The status of an entry of this directory.
  bool EntryStatus(const std::string& name, struct stat& status) const {
#ifdef _WIN32
    return ::stat((path_.empty() ? name : path_ + "/" + name).c_str(), &status) == 0;
#else
    // Flags of 0 follow symbolic links, so a link shows the status of its target and a dangling
    // one fails.
    return ::fstatat(::dirfd(directory_), name.c_str(), &status, 0) == 0;
#endif
  }
  // Null after the last entry.
  const char* Next() {
    // The name belongs to the stream and may be overwritten by the next call, so callers copy what
    // they keep.
    const dirent* entry = ::readdir(directory_);
    return entry == nullptr ? nullptr : entry->d_name;
  }

 private:
  std::string path_;
  DIR* directory_;
};

// The entry of `directory` that equals `name` without regard to case, the
// first in byte order when several do; empty when none does.
std::string FindIgnoringCase(const std::string& directory, std::string_view name) {
  DirectoryStream stream(directory);
  // A directory that cannot be opened gives the same answer as one without a match.
  if (!stream.IsOpen()) return {};
  std::string best;
  while (const char* entry = stream.Next()) {
    // Taking the lowest name makes the choice independent of the order in which the system lists
    // entries: of "Readme" and "README" the second wins, as 'E' sorts before 'e'.
    if (EqualIgnoringCase(entry, name) && (best.empty() || entry < std::string_view(best)))
      best = entry;
  }
  return best;
}

// One field as DOS matches it: "?" is any character or the end of the
// field, "*" the rest of the field.
bool FieldMatches(std::string_view pattern, std::string_view text) {
  std::size_t position = 0;
  for (const char wanted : pattern) {
    // Whatever follows the "*" in the pattern is ignored: "A*B" matches "AXC".
    if (wanted == '*') return true;
    if (wanted == '?') {
      if (position < text.size()) ++position;
      continue;
    }
    if (position >= text.size() || FoldCase(wanted) != FoldCase(text[position])) return false;
    ++position;
  }
  // Text left over means no match: "AB" does not match "ABC".
  return position == text.size();
}

bool HasWildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

// DOS has only the one read-only bit; file servers map it to the owner's
// write bit, whoever asks. So a directory shared read-only (a read-only
// mount, or files of another user) is still listed.
bool ReadOnlyByMode(const struct stat& status) { return (status.st_mode & S_IWUSR) == 0; }

// The limits of an 8.3 name. An alias keeps at most six characters of the stem, which leaves room
// for "~1" to "~9".
constexpr std::size_t kShortStem = 8;
constexpr std::size_t kShortExtension = 3;
constexpr std::size_t kAliasStem = 6;
// Besides letters and digits, what a short name may hold.
constexpr std::string_view kShortNamePunctuation = "!#$%&'()-@^_`{}~";

bool ShortNameCharacter(unsigned char character) {
  return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
         (character >= '0' && character <= '9') ||
         kShortNamePunctuation.find(static_cast<char>(character)) != std::string_view::npos;
}

// An empty field fails too, so ".profile" and "name." have no short name of their own and receive
// an alias.
bool FitsField(std::string_view field, std::size_t longest) {
  return !field.empty() && field.size() <= longest &&
         std::all_of(field.begin(), field.end(),
                     [](char c) { return ShortNameCharacter(static_cast<unsigned char>(c)); });
}

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& character : upper) character = FoldCase(character);
  return upper;
}

// The name itself upper-cased when it is 8.3 already; empty otherwise.
std::string OwnShortName(std::string_view name) {
  if (name == "." || name == "..") return std::string(name);
  // Splits at the first dot, unlike SplitDosName. A second dot then falls into the extension,
  // where it is not a permitted character, so "a.b.c" needs an alias.
  const std::size_t dot = name.find('.');
  if (!FitsField(name.substr(0, dot), kShortStem)) return {};
  if (dot != std::string_view::npos && !FitsField(name.substr(dot + 1), kShortExtension)) return {};
  return UpperCased(name);
}

// What an alias takes of a field: upper case, blanks and dots left out, "_"
// for anything a short name may not hold, one for each character of UTF-8.
std::string AliasBasis(std::string_view field) {
  std::string basis;
  bool after_high_byte = false;
  for (const char c : field) {
    const auto character = static_cast<unsigned char>(c);
    if (character >= 0x80) {
      // UTF-8 continuation bytes have the form 10xxxxxx. The two bytes C3h A9h therefore give one
      // "_", while a continuation byte straight after an ASCII character gives one of its own.
      const bool continuation = (character & 0xC0) == 0x80;
      if (!(continuation && after_high_byte)) basis += '_';
      after_high_byte = true;
      continue;
    }
    after_high_byte = false;
    if (character == ' ' || character == '.') continue;
    basis += ShortNameCharacter(character) ? FoldCase(c) : '_';
  }
  return basis;
}

// The aliases given so far, and for each stem and extension the number its
// next alias tries first. A number once taken stays taken, so each alias
// takes up where the last one of its stem stopped instead of counting from
// 1 again: a directory of many long names with the same first six
// characters costs one try a name.
class AliasBook {
 public:
  // Claims a name of its own; false when it is taken already.
  bool Claim(const std::string& name) { return taken_.insert(name).second; }

  // Builds stem, "~", number and extension, and counts up until the result is free:
  // "Longfilename.text" becomes "LONGFI~1.TEX", the next of its kind "LONGFI~2.TEX".
  std::string Alias(std::string_view name) {
    const DosNameParts parts = SplitDosName(name);
    std::string stem = AliasBasis(parts.name).substr(0, kAliasStem);
    // A stem of blanks alone leaves nothing, and "   .txt" becomes "_~1.TXT".
    if (stem.empty()) stem = "_";
    const std::string extension = AliasBasis(parts.extension).substr(0, kShortExtension);
    // A new key starts at 0, which the next line turns into 1. Neither part can contain a dot, so
    // the key is unambiguous. The reference lets the loop's count persist for the next alias.
    unsigned& number = next_number_[stem + "." + extension];
    if (number == 0) number = 1;
    for (;; ++number) {
      const std::string tail = "~" + std::to_string(number);
      // The stem gives way as the number grows: "~9" leaves six characters, "~10" five, as in
      // "LONGF~10.TEX". The inner minimum keeps the unsigned subtraction from wrapping.
      std::string alias =
          stem.substr(0, std::min(kAliasStem, kShortStem - std::min(kShortStem, tail.size())));
      alias += tail;
      if (!extension.empty()) alias += "." + extension;
      // The alias may already be taken by a file really called that, or by another stem that was
      // shortened to the same letters.
      if (Claim(alias)) {
        ++number;
        return alias;
      }
    }
  }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, unsigned> next_number_;
};

// Full read or the end of the file; EINTR is retried.
ssize_t ReadSome(int descriptor, std::uint8_t* data, std::size_t size) {
  ssize_t count;
  do {
    // One call may deliver fewer bytes than asked for, which is why ByteReader::Read calls again
    // until its buffer is full.
    count = ::read(descriptor, data, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

}  // namespace

std::string ResolveDosPath(std::string_view path) {
  std::string as_written(path);
  // An exact spelling wins over any other case and costs one lstat. Returning early for an empty
  // path also keeps path.front() below valid.
  if (as_written.empty() || Exists(as_written)) return as_written;

  std::string resolved;
  std::size_t start = 0;
  // Starting from "/" makes the first search look in the root; with an empty string it would look
  // in the current directory.
  if (path.front() == '/') {
    resolved = "/";
    start = 1;
  }
  // Goes through the path one component at a time, each looked up in the part already resolved:
  // with "Data/README.TXT" on disk, "data/readme.txt" becomes "Data", "Data/" and then the full
  // name. The "<=" gives a trailing slash one last round with an empty component, so the slash is
  // kept, and callers append names to it.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    const bool last = end == path.size();
    if (!component.empty()) {
      std::string candidate = resolved + std::string(component);
      if (component != "." && component != ".." && !Exists(candidate)) {
        // When the last component alone is missing, the directories before it are still corrected,
        // so a new file is created in the existing directory.
        const std::string match = FindIgnoringCase(resolved, component);
        if (match.empty()) {
          // Nothing below a missing component can exist: keep the rest as written.
          resolved += path.substr(start);
          return resolved;
        }
        candidate = resolved + match;
      }
      resolved = std::move(candidate);
    }
    if (last) break;
    resolved += '/';
    start = end + 1;
  }
  return resolved;
}

bool SameFile(std::string_view a, std::string_view b) {
#ifdef _WIN32
  // Windows gives no inode; the volume and file index name a file.
  return vexo_same_file(ResolveDosPath(a).c_str(), ResolveDosPath(b).c_str());
#else
  struct stat first {};
  struct stat second {};
  // Follows links, so a link and its target count as the same file. If either path cannot be
  // examined, the answer is false.
  if (::stat(ResolveDosPath(a).c_str(), &first) != 0) return false;
  if (::stat(ResolveDosPath(b).c_str(), &second) != 0) return false;
  // Inode numbers are unique only within one device, so both have to agree.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
}

FileStatus EraseFile(std::string_view path) {
  const std::string resolved = ResolveDosPath(path);
  // Removes a symbolic link itself and leaves its target. The error carries the name as the caller
  // gave it.
  if (::unlink(resolved.c_str()) != 0) return ErrorOf("unlink", path);
  return {};
}

FileStatus RenameFile(std::string_view from, std::string_view to) {
  const std::string source = ResolveDosPath(from);
  struct stat source_status {};
  // Uses lstat because the rename moves a link itself, so its own identity has to be compared
  // below.
  if (::lstat(source.c_str(), &source_status) != 0) return ErrorOf("rename", from);

  const std::size_t slash = to.find_last_of(kSeparators);
  const std::string_view target_name = slash == std::string_view::npos ? to : to.substr(slash + 1);
  // Only the directory is resolved. The last component keeps the caller's spelling, since that is
  // the new name.
  const std::string target_directory =
      slash == std::string_view::npos ? std::string() : ResolveDosPath(to.substr(0, slash + 1));
  const std::string target = target_directory + std::string(target_name);

  // A name that differs only in case counts as taken, as it would under DOS.
  const std::string existing = FindIgnoringCase(target_directory, target_name);
  if (!existing.empty()) {
    struct stat target_status {};
    const std::string existing_path = target_directory + existing;
    // The name found may be the source itself: renaming "readme" to "README" finds "readme" and
    // must go ahead.
    const bool same_file = ::lstat(existing_path.c_str(), &target_status) == 0 &&
                           target_status.st_dev == source_status.st_dev &&
                           target_status.st_ino == source_status.st_ino;
    if (!same_file) return ErrorOf("rename", to, EEXIST);
    // Source and target are spelled alike, so nothing is left to do; the rename below would report
    // EEXIST.
    if (existing_path == target) return {};
  }
  // RENAME_NOREPLACE closes the gap between the test above and the rename.
  int result = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  // The kernel or file system does not know the flag, so a plain rename follows and the test above
  // decides alone.
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    result = ::rename(source.c_str(), target.c_str());
  }
  if (result != 0) return ErrorOf("rename", from);
  return {};
}

// ---------------------------------------------------------------- Writing

namespace {

// Both modes are further reduced by the umask when the file is created.
constexpr mode_t kDataFileMode = 0666;
constexpr mode_t kOwnFileMode = 0600;
constexpr std::string_view kLinkRefusal =
    "a symbolic link, which this file is never written through";
constexpr std::string_view kNotRegularRefusal = "not a regular file";

// What stands at `path` refuses a file of `kind`: the reason, or Ok.
FileStatus RefusalOf(const std::string& path, const struct stat& status, FileKind kind) {
  // Only a status from lstat can show a link; the one OpenForWriting takes with fstat describes
  // what the link led to.
  if (S_ISLNK(status.st_mode) && kind == FileKind::kOwn) {
    return SystemError{"open", ELOOP, path, std::string(kLinkRefusal)};
  }
  if (S_ISDIR(status.st_mode)) return ErrorOf("open", path, EISDIR);
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    return SystemError{"open", EINVAL, path, std::string(kNotRegularRefusal)};
  }
  return {};
}

// An open that failed: a FIFO without a reader says ENXIO and a link under
// O_NOFOLLOW ELOOP, which tell the technician nothing; what stands there does.
SystemError OpenFailure(const std::string& path, int error_number, FileKind kind) {
  // O_EXCL found a name taken, whatever stands there.
  if (error_number == EEXIST) return ErrorOf("open", path, error_number);
  // The error number comes in as a parameter because this lstat may overwrite errno.
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) {
    if (FileStatus refused = RefusalOf(path, status, kind); !refused.Ok()) return refused.Error();
  }
  return ErrorOf("open", path, error_number);
}

}  // namespace

// Expects a path already resolved. On success the caller owns the descriptor; on failure it is -1.
FileStatus OpenForWriting(const std::string& path, int flags, FileKind kind, int& descriptor) {
  descriptor = -1;
  const bool own = kind == FileKind::kOwn;
  // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes it fail on a link in
  // place of the program's own file.
  const int all_flags = flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (own ? O_NOFOLLOW : 0);
  int opened = -1;
  do {
    opened = ::open(path.c_str(), all_flags, own ? kOwnFileMode : kDataFileMode);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) return OpenFailure(path, errno, kind);
  struct stat status {};
  FileStatus result;
  // Examines the open descriptor rather than the name, so the answer holds for this very file even
  // if the name is given to another meanwhile.
  if (::fstat(opened, &status) != 0) {
    result = ErrorOf("fstat", path);
  } else {
    result = RefusalOf(path, status, kind);
  }
  if (!result.Ok()) {
    ::close(opened);
    return result;
  }
  const int status_flags = ::fcntl(opened, F_GETFL);
  // Non-blocking mode served the open alone; writes that follow are to wait as usual.
  if (status_flags >= 0) static_cast<void>(::fcntl(opened, F_SETFL, status_flags & ~O_NONBLOCK));
  descriptor = opened;
  return {};
}

// Leaves an empty file behind. O_EXCL makes it fail with EEXIST when anything already has the
// name, a link included.
FileStatus CreateNewOwnFile(const std::string& path) {
  int descriptor = -1;
  if (FileStatus created =
          OpenForWriting(path, O_WRONLY | O_CREAT | O_EXCL, FileKind::kOwn, descriptor);
      !created.Ok()) {
    return created;
  }
  if (::close(descriptor) != 0 && errno != EINTR) return ErrorOf("close", path);
  return {};
}

// Tests whether a later open for writing could succeed, without creating or changing anything.
FileStatus CheckOwnFilePlace(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno != ENOENT) return ErrorOf("open", path);
    // Nothing there yet: the opening creates it in its directory.
    const std::size_t slash = path.find_last_of(kSeparators);
    // Creating a file takes write and search permission in its directory: "logs/a.txt" tests
    // "logs/", "a.txt" tests ".".
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    // AT_EACCESS checks the effective user, the one an open is judged by; the default would check
    // the real one.
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
      return ErrorOf("open", path);
    return {};
  }
  if (FileStatus refused = RefusalOf(path, status, FileKind::kOwn); !refused.Ok()) return refused;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return ErrorOf("open", path);
  return {};
}

// ---------------------------------------------------------------- FileHandle

FileStatus FileHandle::Open(std::string_view path, int flags) {
  static_cast<void>(Close());
  // Errors quote this spelling, while the open uses the resolved one.
  path_ = std::string(path);
  const std::string resolved = ResolveDosPath(path);
  do {
    descriptor_ = ::open(resolved.c_str(), flags | O_CLOEXEC, 0666);
  } while (descriptor_ < 0 && errno == EINTR);
  if (descriptor_ < 0) return ErrorOf("open");
  return {};
}

FileStatus FileHandle::OpenForWriting(std::string_view path, int flags, FileKind kind) {
  static_cast<void>(Close());
  path_ = std::string(path);
  // The qualifier is needed because the member function hides the free one of the same name.
  FileStatus opened = platform::OpenForWriting(ResolveDosPath(path), flags, kind, descriptor_);
  // The refusal names the file as the program named it.
  if (!opened.Ok()) {
    SystemError error = opened.Error();
    error.path = path_;
    return error;
  }
  return {};
}

SystemError FileHandle::ErrorOf(const char* call) const { return ErrorOf(call, errno); }

// For failures found without a system call, such as EBADF on a closed file, and for numbers saved
// earlier.
SystemError FileHandle::ErrorOf(const char* call, int error_number) const {
  return SystemError{call, error_number, path_};
}

// Closing a closed handle succeeds, so it can be called before every open.
FileStatus FileHandle::Close() {
  if (descriptor_ < 0) return {};
  const int result = ::close(descriptor_);
  // Cleared before the result is looked at, so that no second close can hit a descriptor number
  // the system has handed out again.
  descriptor_ = -1;
  // The descriptor is gone even when close reports EINTR.
  if (result != 0 && errno != EINTR) return ErrorOf("close");
  return {};
}

namespace {

// Opens a regular file for reading. The open itself never waits (a FIFO
// would wait for a writer), and the controlling terminal stays as it is.
FileStatus OpenForReading(FileHandle& file, std::string_view path) {
  if (auto status = file.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY); !status.Ok()) return status;
  struct stat status {};
  if (::fstat(file.Descriptor(), &status) != 0) {
    // Taken before Close, which may change errno.
    const SystemError error = file.ErrorOf("fstat");
    static_cast<void>(file.Close());
    return error;
  }
  if (!S_ISREG(status.st_mode)) {
    static_cast<void>(file.Close());
    // The path outlives Close, so the error still names the file. A directory gets this far
    // because opening one for reading succeeds.
    return file.ErrorOf("open", S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  }
  const int flags = ::fcntl(file.Descriptor(), F_GETFL);
  if (flags >= 0) static_cast<void>(::fcntl(file.Descriptor(), F_SETFL, flags & ~O_NONBLOCK));
  return {};
}

}  // namespace

// ---------------------------------------------------------------- TextReader

FileStatus TextReader::Open(std::string_view path) {
  buffer_.clear();
  position_ = 0;
  end_seen_ = false;
  read_status_ = {};
  return OpenForReading(file_, path);
}

bool TextReader::Fill() {
  // The end is sticky: after it, or after a failed read, nothing more is read until Open or
  // Rewind.
  if (end_seen_ || !file_.IsOpen()) return false;
  buffer_.resize(kBlockSize);
  const ssize_t count = ReadSome(file_.Descriptor(), buffer_.data(), buffer_.size());
  if (count <= 0) {
    // To the caller a read error looks like the end of the file; read_status_ tells them apart.
    if (count < 0) read_status_ = file_.ErrorOf("read");
    buffer_.clear();
    end_seen_ = true;
    return false;
  }
  buffer_.resize(static_cast<std::size_t>(count));
  position_ = 0;
  return true;
}

// Leaves the position on the character. At a Ctrl-Z it stays there, so each further call reports
// the end again and the bytes behind the mark are not delivered.
bool TextReader::PeekChar(std::uint8_t& character) {
  if (position_ >= buffer_.size() && !Fill()) return false;
  if (buffer_[position_] == kCtrlZ) {
    end_seen_ = true;
    return false;
  }
  character = buffer_[position_];
  return true;
}

bool TextReader::AtEnd() {
  std::uint8_t ignored = 0;
  return !PeekChar(ignored);
}

bool TextReader::ReadChar(std::uint8_t& character) {
  if (!PeekChar(character)) return false;
  ++position_;
  return true;
}

// LF, CR and CR LF each end a line: "a\r\nb\rc" gives "a", "b" and "c". A last line without an
// ending still counts.
bool TextReader::ReadLine(std::string& line) {
  line.clear();
  std::uint8_t character = 0;
  // Tells an empty line, which returns true, from the end of the text.
  if (!PeekChar(character)) return false;
  while (ReadChar(character)) {
    if (character == '\n') break;
    if (character == '\r') {
      // Peeking may load the next block, so a CR LF pair split between two blocks still counts as
      // one ending.
      if (PeekChar(character) && character == '\n') ++position_;
      break;
    }
    line += static_cast<char>(character);
  }
  return true;
}

FileStatus TextReader::Rewind() {
  if (!file_.IsOpen()) return file_.ErrorOf("lseek", EBADF);
  // Moves the file back before the state is reset, so a failed seek leaves the reader as it was.
  if (::lseek(file_.Descriptor(), 0, SEEK_SET) < 0) return file_.ErrorOf("lseek");
  buffer_.clear();
  position_ = 0;
  end_seen_ = false;
  read_status_ = {};
  return {};
}

FileStatus TextReader::Close() {
  buffer_.clear();
  position_ = 0;
  end_seen_ = true;
  return file_.Close();
}

// ---------------------------------------------------------------- TextWriter

TextWriter::~TextWriter() { static_cast<void>(Close()); }

TextWriter& TextWriter::operator=(TextWriter&& other) noexcept {
  if (this != &other) {
    // Writes out the text still pending here and closes this file before taking over the other.
    static_cast<void>(Close());
    file_ = std::move(other.file_);
    buffer_ = std::move(other.buffer_);
    write_status_ = std::move(other.write_status_);
    // A moved-from string may still hold text, which the other writer must not write again.
    other.buffer_.clear();
  }
  return *this;
}

FileStatus TextWriter::OpenWith(std::string_view path, int flags, FileKind kind) {
  static_cast<void>(Close());
  buffer_.clear();
  write_status_ = {};
  committed_length_ = 0;
  return file_.OpenForWriting(path, flags, kind);
}

FileStatus TextWriter::Create(std::string_view path, FileKind kind) {
  return OpenWith(path, O_WRONLY | O_CREAT | O_TRUNC, kind);
}

FileStatus TextWriter::Append(std::string_view path, FileKind kind) {
  // Read as well as write, to look for the end-of-file mark.
  if (auto status = OpenWith(path, O_RDWR, kind); !status.Ok()) return status;
  struct stat file_status {};
  if (::fstat(file_.Descriptor(), &file_status) != 0) {
    const SystemError error = file_.ErrorOf("fstat");
    static_cast<void>(file_.Close());
    return error;
  }
  off_t end = file_status.st_size;
  std::uint8_t last = 0;
  // Moves the start back over a single mark: a file of 100 bytes ending in 1Ah is continued at
  // offset 99, so the first byte written replaces the mark. pread leaves the file offset alone.
  if (end > 0 && ::pread(file_.Descriptor(), &last, 1, end - 1) == 1 && last == kCtrlZ) --end;
  if (::lseek(file_.Descriptor(), end, SEEK_SET) < 0) {
    const SystemError error = file_.ErrorOf("lseek");
    static_cast<void>(file_.Close());
    return error;
  }
  // What the file already holds counts as committed, so a failed Commit does not cut into it.
  committed_length_ = end;
  return {};
}

// A write may take only part of the buffer, so it repeats from where the last one stopped. The
// first error is kept in write_status_ and blocks further writing until the file is closed.
FileStatus TextWriter::Flush() {
  std::size_t done = 0;
  while (write_status_.Ok() && done < buffer_.size()) {
    const ssize_t count = ::write(file_.Descriptor(), buffer_.data() + done, buffer_.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      write_status_ = file_.ErrorOf("write");
    } else {
      done += static_cast<std::size_t>(count);
    }
  }
  // Emptied after a failure too, so that text is not tried again.
  buffer_.clear();
  return write_status_;
}

// Ok means accepted, not yet written; a full disk may show up at a later Write, Commit or Close.
FileStatus TextWriter::Write(std::string_view bytes) {
  if (!file_.IsOpen()) return file_.ErrorOf("write", EBADF);
  if (!write_status_.Ok()) return write_status_;
  buffer_ += bytes;
  if (buffer_.size() >= kBlockSize) return Flush();
  return {};
}

FileStatus TextWriter::Write(std::span<const std::uint8_t> bytes) {
  return Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

FileStatus TextWriter::WriteLine(std::string_view bytes) {
  if (auto status = Write(bytes); !status.Ok()) return status;
  return Write(std::string_view("\r\n"));
}

// Makes the text since the last commit count as a whole or not at all: if 1000 bytes are committed
// and a piece of 500 fails after 300, the file is cut back to 1000.
FileStatus TextWriter::Commit() {
  if (!file_.IsOpen()) return file_.ErrorOf("write", EBADF);
  if (Flush().Ok()) {
    // Writing is sequential, so the current offset is the end of what has been written.
    const off_t end = ::lseek(file_.Descriptor(), 0, SEEK_CUR);
    if (end >= 0) committed_length_ = end;
    return {};
  }
  // A piece cut short is taken back whole; the space it took is free again.
  if (::ftruncate(file_.Descriptor(), static_cast<off_t>(committed_length_)) == 0) {
    // ftruncate does not move the offset; left beyond the end, it would make a later write leave a
    // gap of zeros.
    static_cast<void>(::lseek(file_.Descriptor(), static_cast<off_t>(committed_length_), SEEK_SET));
  }
  return write_status_;
}

FileStatus TextWriter::Close() {
  if (!file_.IsOpen()) return {};
  // The file is closed even if this fails, and the earlier error is the one reported.
  FileStatus flushed = Flush();
  FileStatus closed = file_.Close();
  write_status_ = {};
  return flushed.Ok() ? closed : flushed;
}

// ---------------------------------------------------------------- ReplaceFile

namespace {

// Keeps a ring of links from being followed for ever.
constexpr int kMaxLinkHops = 40;

// Keeps the trailing slash, so that directory and name joined give the path again; empty for a
// bare name.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a chain of symbolic links ends at (which need not exist yet).
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) break;
    // One byte more than the reported length, so a completely filled buffer reveals a target that
    // may have been cut off. Some links report a size of 0, hence the 255.
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1,
                       '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) break;
    target.resize(static_cast<std::size_t>(length));
    // A relative target starts from the link's own directory: "/etc/a.cfg" pointing to
    // "conf/a.cfg" leads to "/etc/conf/a.cfg".
    path = target.front() == '/' ? target : DirectoryOf(path) + target;
  }
  return path;
}

FileStatus WriteAll(int descriptor, std::string_view content, const std::string& path) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t count = ::write(descriptor, content.data() + done, content.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      return ErrorOf("write", path);
    }
    done += static_cast<std::size_t>(count);
  }
  return {};
}

}  // namespace

// Writes the content to a temporary file and renames it over the target, so the old version stays
// whole until the new one is complete.
FileStatus ReplaceFile(std::string_view path, std::string_view content,
                       std::string_view temp_extension) {
  // Links are followed first, because the rename would otherwise replace the link and not the file
  // behind it.
  const std::string target = FollowLinks(ResolveDosPath(path));
  const std::string name = target.substr(DirectoryOf(target).size());
  // Stays in the target's directory, since a rename cannot cross file systems. The extension
  // brings its own dot and must differ from the target's: "/data/setup.cfg" with ".tmp" gives
  // "/data/setup.tmp".
  const std::string temp =
      DirectoryOf(target) + std::string(SplitDosName(name).name) + std::string(temp_extension);

  struct stat old_status {};
  const bool existed = ::stat(target.c_str(), &old_status) == 0;
  // A rename asks permission of the directory alone, so without this test a write-protected file
  // would be replaced.
  if (existed && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return ErrorOf("open", target);

  // A stale temporary file of an earlier run goes first; a new one is made
  // afresh, never through a link that stands in its place.
  static_cast<void>(::unlink(temp.c_str()));
  const mode_t mode = existed ? (old_status.st_mode & 07777) : 0666;
  const int descriptor =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (descriptor < 0) return ErrorOf("open", temp);
  FileStatus status = WriteAll(descriptor, content, temp);
  if (status.Ok() && existed) {
    // The umask took bits that the old version had; the owner stays where
    // the system lets it.
    static_cast<void>(::fchown(descriptor, old_status.st_uid, old_status.st_gid));
    // Comes after fchown, because a change of owner can clear the set-user-ID and set-group-ID
    // bits.
    static_cast<void>(::fchmod(descriptor, mode));
  }
  // Closes whatever happened before, but keeps the first error. Some file systems report a failed
  // write only here, so the rename waits for it.
  if (::close(descriptor) != 0 && errno != EINTR && status.Ok()) status = ErrorOf("close", temp);
  if (status.Ok() && ::rename(temp.c_str(), target.c_str()) != 0)
    status = ErrorOf("rename", target);
  if (!status.Ok()) static_cast<void>(::unlink(temp.c_str()));
  return status;
}

// ---------------------------------------------------------------- ByteReader

FileStatus ByteReader::Open(std::string_view path) { return OpenForReading(file_, path); }

// Fills the buffer unless the file ends first: Ok with a smaller count means the end. After an
// error the count still tells how many bytes arrived.
FileStatus ByteReader::Read(std::span<std::uint8_t> buffer, std::size_t& count) {
  count = 0;
  if (!file_.IsOpen()) return file_.ErrorOf("read", EBADF);
  while (count < buffer.size()) {
    const ssize_t got = ReadSome(file_.Descriptor(), buffer.data() + count, buffer.size() - count);
    if (got < 0) return file_.ErrorOf("read");
    if (got == 0) break;
    count += static_cast<std::size_t>(got);
  }
  return {};
}

FileStatus ByteReader::Size(std::int64_t& size) {
  size = 0;
  if (!file_.IsOpen()) return file_.ErrorOf("fstat", EBADF);
  struct stat status {};
  if (::fstat(file_.Descriptor(), &status) != 0) return file_.ErrorOf("fstat");
  size = status.st_size;
  return {};
}

// ---------------------------------------------------------------- Search

DosNameParts SplitDosName(std::string_view whole) {
  const std::size_t dot = whole.rfind('.');
  // A leading dot does not start an extension, so ".profile" is all name. ".." has its last dot at
  // position 1 and needs a test of its own. "a.tar.gz" splits into "a.tar" and "gz".
  if (dot == std::string_view::npos || dot == 0 || whole == "..") return {whole, {}};
  return {whole.substr(0, dot), whole.substr(dot + 1)};
}

std::vector<std::string> ShortNames(std::span<const std::string> names) {
  // Indexes are sorted in place of the names, so each result stays at the position of its name.
  // The fixed order makes the aliases independent of the directory's own order.
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });

  std::vector<std::string> shown(names.size());
  AliasBook book;
  // Names that are already 8.3 claim theirs before any alias is made, so a file really called
  // "LONGFI~1.TXT" keeps its name. Of "README" and "Readme" the first in byte order keeps it and
  // the other becomes "README~1".
  for (const std::size_t i : order) {
    std::string own = OwnShortName(names[i]);
    if (!own.empty() && book.Claim(own)) shown[i] = std::move(own);
  }
  for (const std::size_t i : order) {
    if (shown[i].empty()) shown[i] = book.Alias(names[i]);
  }
  return shown;
}

// Name and extension are matched separately: "*.*" also finds "README", whose extension is empty,
// while "*" finds only names without an extension.
bool DosNameMatches(std::string_view pattern, std::string_view name) {
  const DosNameParts wanted = SplitDosName(pattern);
  const DosNameParts found = SplitDosName(name);
  return FieldMatches(wanted.name, found.name) && FieldMatches(wanted.extension, found.extension);
}

void PackDosDateTime(std::int64_t seconds_since_epoch, std::uint16_t& date, std::uint16_t& time) {
  const auto moment = static_cast<std::time_t>(seconds_since_epoch);
  std::tm local{};
  if (::localtime_r(&moment, &local) == nullptr || local.tm_year + 1900 < 1980) {
    // 1 January 1980, the earliest DOS date; month and day count from 1, so 0 would not be a date.
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  // Seven bits hold the year since 1980, at most 127. Later times become 31 December 2107,
  // 23:59:58, as seconds are stored halved.
  if (local.tm_year + 1900 > 2107) {
    date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  // 15 March 2024 is (44 << 9) | (3 << 5) | 15 = 586Fh, and 13:45:30 is (13 << 11) | (45 << 5) |
  // 15 = 6DAFh. tm_mon counts from 0.
  date = static_cast<std::uint16_t>(((local.tm_year + 1900 - 1980) << 9) |
                                    ((local.tm_mon + 1) << 5) | local.tm_mday);
  // A leap second (60) stays within the five bits.
  time =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

namespace {

// Files of 4 GiB and more show the largest size DOS can.
std::uint32_t DosFileSize(std::int64_t bytes) {
  return bytes > 0xFFFFFFFF ? 0xFFFFFFFFU : static_cast<std::uint32_t>(bytes);
}

}  // namespace

// Reads the whole directory at once and keeps the matches, so files created or erased during the
// search do not disturb FindNext.
std::uint8_t DosDirectorySearch::FindFirst(std::string_view mask, std::uint8_t attributes) {
  entries_.clear();
  next_ = 0;
  error_number_ = 0;

  const std::size_t slash = mask.find_last_of(kSeparators);
  const std::string_view pattern = slash == std::string_view::npos ? mask : mask.substr(slash + 1);
  const std::string directory =
      slash == std::string_view::npos ? std::string() : ResolveDosPath(mask.substr(0, slash + 1));

  DirectoryStream stream(directory);
  if (!stream.IsOpen()) {
    error_number_ = errno;
    return error_number_ == EACCES ? kDosAccessDenied : kDosPathNotFound;
  }
  std::vector<std::string> names;
  while (const char* name = stream.Next()) names.emplace_back(name);
  // Over every entry, so that a name's alias does not depend on the mask.
  const std::vector<std::string> short_names = ShortNames(names);

  // A volume label search finds only labels, and there are none.
  const bool volume_only = attributes == kAttrVolume;
  // Entries with these bits appear only when the caller asks for them; read-only and archive
  // exclude nothing.
  constexpr std::uint8_t kSelectedBits = kAttrHidden | kAttrSystem | kAttrDirectory;
  for (std::size_t i = 0; i < names.size() && !volume_only; ++i) {
    const std::string& name = names[i];
    if (!DosNameMatches(pattern, name)) continue;
    struct stat status {};
    // Passes over an entry that has vanished since it was listed, or a link without a target.
    if (!stream.EntryStatus(name, status)) continue;
    const std::string_view whole(name);
    std::uint8_t attribute = 0;
    if (S_ISREG(status.st_mode)) {
      attribute = kAttrArchive;
    } else if (S_ISDIR(status.st_mode)) {
      attribute = kAttrDirectory;
    } else {
      // Devices, FIFOs and sockets are not listed.
      continue;
    }
    if (whole.front() == '.' && whole != "." && whole != "..") attribute |= kAttrHidden;
    if (ReadOnlyByMode(status)) attribute |= kAttrReadOnly;
    // Skips an entry that has a selecting bit the caller did not give: a directory, say, when
    // kAttrDirectory is missing from the attributes.
    if ((attribute & kSelectedBits & ~attributes) != 0) continue;

    FoundEntry entry;
    entry.attribute = attribute;
    PackDosDateTime(status.st_mtime, entry.date, entry.time);
    entry.size = DosFileSize(status.st_size);
    entry.name = name;
    entry.short_name = short_names[i];
    entries_.push_back(std::move(entry));
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  // A mask with wildcards that finds nothing has run out of files; a plain name was not found.
  if (entries_.empty()) return HasWildcards(pattern) ? kDosNoMoreFiles : kDosFileNotFound;
  return FindNext();
}

// After the last entry it keeps returning kDosNoMoreFiles and leaves found_ as it was.
std::uint8_t DosDirectorySearch::FindNext() {
  if (next_ >= entries_.size()) return kDosNoMoreFiles;
  found_ = entries_[next_++];
  return kDosOk;
}

}  // namespace platform
