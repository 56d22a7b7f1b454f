#pragma once
// The DOS file services over POSIX files: text input and output, untyped
// byte input, erase, rename and the directory search (find first, find next).
//
// Names are matched without regard to case (ASCII letters), as on the DOS
// file system: every path is resolved component by component, so a path
// built as DataDir + NAME + ".FLX" opens `name.flx` when only that exists.
// A component that exists as written is taken as written; otherwise the
// first entry of its directory (in byte order) that equals it without regard
// to case; otherwise it stays as written, so a new file gets the name exactly
// as the program builds it.
//
// Every failure comes back as a value naming the call and keeping errno;
// nothing here throws.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system_error.h"

namespace platform {

// The outcome of a file operation: success, or the error that stopped it.
class [[nodiscard]] FileStatus {
 public:
  FileStatus() = default;
  // Implicit, so that a function can return its error as it stands.
  FileStatus(SystemError error) : failed_(true), error_(std::move(error)) {}
  bool Ok() const { return !failed_; }
  // Meaningful only when !Ok().
  const SystemError& Error() const { return error_; }

 private:
  bool failed_ = false;
  SystemError error_;
};

// The path of the existing file or directory that `path` names without
// regard to case; components that exist in no case are kept as written.
std::string ResolveDosPath(std::string_view path);

// Both paths (resolved without regard to case) name the same existing file:
// one device and inode, whatever links lead there.
bool SameFile(std::string_view a, std::string_view b);

// Erases a file (never a directory).
FileStatus EraseFile(std::string_view path);

// Renames a file. As on DOS, a target that already exists (in any case) is
// not replaced: the rename fails with EEXIST and nothing is lost. Changing
// only the case of a name is allowed.
FileStatus RenameFile(std::string_view from, std::string_view to);

// How a file is opened for writing. Either kind never waits on opening (a
// FIFO would wait for a reader) and takes regular files only: a directory is
// refused with EISDIR, anything else (a FIFO, a device, a socket) with
// EINVAL.
enum class FileKind : std::uint8_t {
  // The technician's data files: a symbolic link is followed, new files get
  // mode 0666 less the umask.
  kData,
  // The files the program makes for itself, often in shared places (the
  // undo file, the journal, the production log): never opened through a
  // symbolic link (ELOOP), new files get mode 0600.
  kOwn,
};

// Opens `path` as it stands for writing, with `flags` as for open(2), by the
// rules of `kind`; the descriptor, blocking again, in `descriptor`. A refusal
// of the rules says why in SystemError::refusal.
FileStatus OpenForWriting(const std::string& path, int flags, FileKind kind, int& descriptor);
// Creates the program's own file `path` empty, where none is (EEXIST when
// anything stands there, a dangling link too), and closes it again: a name
// that no other run can have taken.
FileStatus CreateNewOwnFile(const std::string& path);
// Whether the program's own file may be written at `path`: nothing there
// yet in a directory this user may write, or a regular file (not a symbolic
// link) this user may write. Says why not as the opening would; nothing is
// created.
FileStatus CheckOwnFilePlace(const std::string& path);

// An open file: its descriptor and the path the program named it by. Closed
// on destruction; moving hands the descriptor over.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { static_cast<void>(Close()); }
  FileHandle(FileHandle&& other) noexcept { Swap(other); }
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      static_cast<void>(Close());
      Swap(other);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Opens `path`, resolved without regard to case; an open file is closed
  // first. `flags` as for open(2); new files get mode 0666 less the umask.
  FileStatus Open(std::string_view path, int flags);
  // The same for writing, by OpenForWriting's rules.
  FileStatus OpenForWriting(std::string_view path, int flags, FileKind kind);
  bool IsOpen() const { return descriptor_ >= 0; }
  int Descriptor() const { return descriptor_; }
  const std::string& Path() const { return path_; }
  // An error of `call` with errno, for this file.
  SystemError ErrorOf(const char* call) const;
  SystemError ErrorOf(const char* call, int error_number) const;
  FileStatus Close();

 private:
  void Swap(FileHandle& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    std::swap(path_, other.path_);
  }
  int descriptor_ = -1;
  std::string path_;
};

// A text file read as DOS reads one: a line ends at CR, LF or CR LF, and
// Ctrl-Z (1Ah) ends the file wherever it stands. Bytes are passed through as
// they are (code page 437). Closed on destruction.
//
// The readers read regular files only, and never wait on opening: a
// directory is refused with EISDIR, anything else that is not a regular
// file (a FIFO, a device, a socket) with EINVAL.
class TextReader {
 public:
  // Opens the file for reading; an open reader is closed first.
  FileStatus Open(std::string_view path);
  bool IsOpen() const { return file_.IsOpen(); }

  // True when no character is left before Ctrl-Z or the end of the file,
  // after a read error, and when the reader is not open.
  bool AtEnd();
  // The next character, CR and LF included, without taking it; false at end.
  bool PeekChar(std::uint8_t& character);
  // Takes the next character, CR and LF included; false at end.
  bool ReadChar(std::uint8_t& character);
  // Takes the characters up to the line end and the line end itself, and
  // gives them without it. A last line without a line end is still a line.
  // False, with `line` empty, when nothing was left to read.
  bool ReadLine(std::string& line);
  // Back to the first character (Reset on an open text file).
  FileStatus Rewind();

  // The read error that ended the file early; Ok() when there was none.
  const FileStatus& ReadStatus() const { return read_status_; }
  // Closing a file opened for reading cannot lose data; the status is for
  // completeness.
  FileStatus Close();

 private:
  bool Fill();

  FileHandle file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  bool end_seen_ = false;  // Ctrl-Z or end of file reached
  FileStatus read_status_;
};

// A text file written as DOS writes one: bytes as given, WriteLine ends the
// line with CR LF. Output is buffered; the first write error is kept and
// returned by every later Write and by Close. Closed on destruction, where
// an error can no longer be reported: call Close to know the data are out.
// Files are opened by OpenForWriting's rules for their kind.
class TextWriter {
 public:
  TextWriter() = default;
  ~TextWriter();
  TextWriter(TextWriter&& other) noexcept = default;
  // What the writer held is written out and closed first.
  TextWriter& operator=(TextWriter&& other) noexcept;

  // Rewrite: creates the file, or empties the existing one of that name in
  // any case.
  FileStatus Create(std::string_view path, FileKind kind = FileKind::kData);
  // Append: opens an existing file to write at its end; a Ctrl-Z at its end
  // is overwritten, as DOS does. Fails with ENOENT when there is no file.
  FileStatus Append(std::string_view path, FileKind kind = FileKind::kData);
  bool IsOpen() const { return file_.IsOpen(); }

  FileStatus Write(std::string_view bytes);
  FileStatus Write(std::span<const std::uint8_t> bytes);
  FileStatus WriteLine(std::string_view bytes);
  // Writes out everything written since the last commit (or the opening) as
  // one piece: when it cannot all go out (a full disk), the file is cut back
  // to its length at the last commit, so that it holds whole pieces only.
  // The error is kept as for Write.
  FileStatus Commit();
  // Writes out what is buffered and closes the file.
  FileStatus Close();

 private:
  FileStatus Flush();
  FileStatus OpenWith(std::string_view path, int flags, FileKind kind);

  FileHandle file_;
  std::string buffer_;
  FileStatus write_status_;
  std::int64_t committed_length_ = 0;
};

// Puts `content` in place of the file at `path` (resolved without regard to
// case) in one step: written beside it under its own name with
// `temp_extension` for its extension, then renamed over it, so that one
// whole version of the file exists at every moment. A symbolic link is
// followed: its target is replaced and the link stays. The new version
// keeps the mode (and, where it may, the owner) of the old one. A file that
// exists but may not be written is refused (EACCES, EROFS) as the
// directory's refusal would be. On a failure the file is as it was and
// nothing is left beside it.
FileStatus ReplaceFile(std::string_view path, std::string_view content,
                       std::string_view temp_extension);

// An untyped file read in blocks of bytes (BlockRead). Closed on destruction.
class ByteReader {
 public:
  FileStatus Open(std::string_view path);
  bool IsOpen() const { return file_.IsOpen(); }
  // Fills `buffer` as far as the file allows and gives the number of bytes
  // read in `count`; fewer than asked for means the end of the file.
  FileStatus Read(std::span<std::uint8_t> buffer, std::size_t& count);
  // The size of the open file in bytes (FileSize of a file of records of 1).
  FileStatus Size(std::int64_t& size);
  FileStatus Close() { return file_.Close(); }

 private:
  FileHandle file_;
};

// DOS attribute bits of a directory entry.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;  // the owner's write bit is clear
inline constexpr std::uint8_t kAttrHidden = 0x02;    // a name that begins with "."
inline constexpr std::uint8_t kAttrSystem = 0x04;    // never set here
inline constexpr std::uint8_t kAttrVolume = 0x08;    // never set here
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;  // every plain file

// Result codes of the directory search, as DOS gives them.
inline constexpr std::uint8_t kDosOk = 0;
inline constexpr std::uint8_t kDosFileNotFound = 2;
inline constexpr std::uint8_t kDosPathNotFound = 3;
inline constexpr std::uint8_t kDosAccessDenied = 5;
inline constexpr std::uint8_t kDosNoMoreFiles = 18;

// One entry found by the directory search.
struct FoundEntry {
  std::uint8_t attribute = 0;
  // Last modification in local time, packed as DOS packs it: time
  // hour << 11 | minute << 5 | second / 2, date (year - 1980) << 9 |
  // month << 5 | day. Times outside 1980..2107 are clamped to that range.
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  // Bytes; files of 4 GiB and more read 0FFFFFFFFh.
  std::uint32_t size = 0;
  // The name as it stands in the directory, whole, even when it does not
  // fit 8.3, so that it opens the very file that was found.
  std::string name;
  // The name DOS shows for it (see ShortNames). Empty from a search that
  // knows no short names; `name` then stands for it.
  std::string short_name;
};

// One search in progress: what DOS keeps in the disk transfer area. Tests put
// in an in-memory search of their own.
class DirectorySearch {
 public:
  virtual ~DirectorySearch() = default;
  // Starts a search; kDosOk with Found() set, or the code that ends it.
  virtual std::uint8_t FindFirst(std::string_view mask, std::uint8_t attributes) = 0;
  // The next entry of the search; kDosNoMoreFiles after the last one.
  virtual std::uint8_t FindNext() = 0;
  // The entry of the last call that gave kDosOk.
  virtual const FoundEntry& Found() const = 0;
};

// The search over the real file system.
//
// The mask is a path whose last component may hold the wildcards "*" and "?";
// its directory part is resolved without regard to case, and an empty one is
// the current directory. Names are matched in two fields, as DOS matches
// them: the name and the extension, split at the last dot (a dot that begins
// a name does not split it), and a mask without a dot has an empty
// extension. In each field "?" matches any one character or the end of the
// field, "*" matches the rest of the field, letters match in either case, and
// nothing else of the field may be left over. For 8.3 names this is exactly
// DOS; longer names and names with more dots are matched whole in the same
// way, so "*.FLX" also finds "Radio.Map1.flx" and "NAME.FLX" finds
// "name.flx". Entries are given in byte order of their names, so that
// repeated searches find the same entries in the same order.
//
// Each entry also has its short name, worked out over the whole directory
// (ShortNames), so it does not depend on the mask.
//
// Attributes, as DOS selects them: plain files are always found; hidden and
// directory entries only when the mask has their bit; entries that are
// neither plain files nor directories (devices, pipes, sockets, dangling
// links) never. The end of a search with a wildcard mask is
// kDosNoMoreFiles, also when nothing matched; a mask without wildcards that
// names nothing ends with kDosFileNotFound; a directory that does not exist
// with kDosPathNotFound; one that may not be read with kDosAccessDenied.
class DosDirectorySearch final : public DirectorySearch {
 public:
  std::uint8_t FindFirst(std::string_view mask, std::uint8_t attributes) override;
  std::uint8_t FindNext() override;
  const FoundEntry& Found() const override { return found_; }
  // errno of the failure behind the last code other than kDosOk and
  // kDosNoMoreFiles, or 0.
  int LastErrorNumber() const { return error_number_; }

 private:
  std::vector<FoundEntry> entries_;
  std::size_t next_ = 0;
  FoundEntry found_;
  int error_number_ = 0;
};

// The names a DOS file system behind a long-name directory shows for the
// entries of one directory, one for each of `names` (every entry of it, "."
// and ".." included), in the same order: each unique, in upper case, 8.3.
// A name that is 8.3 already (in any case) shows as itself upper-cased. The
// others get an alias of the first six characters of their name, "~" and a
// number (CUSTOM~1.FLX; five characters from ~10 on), with the first three
// of their extension: names longer than 8.3, names with characters a short
// name may not hold (blanks, a second dot, bytes that are not ASCII, as a
// name in UTF-8 has), and a name that equals an earlier one (in byte order)
// but for case. Aliases go out in byte order of the names, after every 8.3
// name has its own, so the same directory always gives the same names.
std::vector<std::string> ShortNames(std::span<const std::string> names);

// True when `name` matches the last component of a search mask by the rules
// of DosDirectorySearch.
bool DosNameMatches(std::string_view pattern, std::string_view name);

// The two fields of a directory entry's name or of a mask: split at the last
// dot, where a dot that begins the name does not split it ("." and ".."
// neither). The views point into the text given.
struct DosNameParts {
  std::string_view name;
  std::string_view extension;
};
DosNameParts SplitDosName(std::string_view whole);

// Packs a time in seconds since the epoch as a DOS date and time in local
// time, clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
void PackDosDateTime(std::int64_t seconds_since_epoch, std::uint16_t& date, std::uint16_t& time);

}  // namespace platform
