#pragma once
// Directory listing and sorting: the entries of a directory that match a
// DOS wildcard mask and an attribute set, read into a list on the heap,
// counted, sorted by name, handed out one by one, and released.
//
// Every routine ends by setting the last error code of util/error_report.h:
// 0 on success, otherwise one of the codes below, reported with the routine's
// name (so that, while reporting is interactive, the technician is asked
// before the caller sees the code). Callers test LastErrorCode() after the
// call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/dos_files.h"

namespace util {

inline constexpr std::string_view kDirListUnit = "DirList";

inline constexpr std::uint16_t kErrorLessThanItself = 20;  // QuickSort: nothing sorted
inline constexpr std::uint16_t kErrorNoSuchFile = 50;   // ReadDir: the search said "file not found"
inline constexpr std::uint16_t kErrorOutOfMemory = 51;  // ReadDir, FilesExist
inline constexpr std::uint16_t kErrorBadIndex = 52;     // GetFileInfo: index outside 1..count
inline constexpr std::uint16_t kErrorNoList = 53;       // DirSortName, DirEntries, GetFileInfo

// Attribute set bits besides the DOS attribute bits of platform/dos_files.h.
inline constexpr std::uint8_t kAttrPlainFile = 0x40;  // an entry whose attribute byte is 0
// A set with this bit stands for read-only, archived and plain files (61h).
inline constexpr std::uint8_t kAttrAnyFile = 0x80;

// One directory entry; an all-zero entry is DirEntry{}.
struct DirEntry {
  std::uint8_t Attr = 0;    // DOS attribute byte as found
  std::uint16_t Year = 0;   // 1980..2107
  std::uint8_t Month = 0;   // 1..12
  std::uint8_t Day = 0;     // 1..31
  std::uint8_t Hour = 0;    // 0..23
  std::uint8_t Minute = 0;  // 0..59
  std::uint8_t Second = 0;  // 0..58, even
  std::uint32_t Size = 0;   // bytes
  // Name and extension of the entry's short name (platform::ShortNames:
  // unique in its directory, upper case, 8.3), split at the dot; from a
  // search without short names, of the name as found, cut to 8 and 3.
  std::string Name;  // at most 8 characters; all of the name when it has no dot
  std::string Ext;   // at most 3 characters; empty when there is no dot
  // The whole name in the directory: the one to open.
  std::string file_name;
};

// The list ReadDir makes. Records are allocated one by one; sorting moves
// the references, never the records.
struct DirListData {
  std::size_t count = 0;
  std::vector<std::unique_ptr<DirEntry>> entries;  // exactly `count` of them
};
// The caller's single reference to a list; null when there is none.
using DirList = std::unique_ptr<DirListData>;

// An entry is taken when every bit of its attribute byte (0 counting as
// kAttrPlainFile) is in `attributes`: a read-only file needs 01h, an archived
// one 20h, a plain one 40h.
bool PassesAttributeFilter(std::uint8_t attribute, std::uint8_t attributes);

// Reads the entries that match `mask` (a path with DOS wildcards, see
// platform::DosDirectorySearch) and pass the attribute filter, in the order
// of the search, into a new list. A set with kAttrAnyFile is taken as 61h.
// Error 50 (list null) when the search says "file not found"; error 51 (list
// null) when the list would not fit in the largest free block. A directory
// that does not exist, or no match, gives an empty list and code 0. At most
// 65535 entries are taken. An entry that is gone by the second pass of the
// search lowers the count; one that is new is not taken.
void ReadDir(std::string_view mask, std::uint8_t attributes, DirList& list);
// The same over a search of the caller's (tests use an in-memory one).
void ReadDir(std::string_view mask, std::uint8_t attributes, DirList& list,
             platform::DirectorySearch& search);

// The count; 0 with error 53 for a null list.
std::size_t DirEntries(const DirList& list);

// Sorts by Name, then Ext, comparing bytes by code without case folding, the
// shorter first when one is a prefix of the other. Entries equal in both
// (only from a search without short names) follow their whole names. Error
// 53 for null.
void DirSortName(DirList& list);

// Copies entry `index` (1..count) into `entry`; an all-zero entry with error
// 53 for a null list, 52 for an index outside 1..count.
void GetFileInfo(const DirList& list, std::size_t index, DirEntry& entry);

// True when at least one read-only, archived or plain file matches `mask`.
// Asks nobody while it looks: a missing file is not an error.
bool FilesExist(std::string_view mask);

// Releases the list and sets the reference to null; code 0.
void FreeDir(DirList& list);

// Less than of two elements, given by address.
using ElementLess = std::function<bool(const void* left, const void* right)>;

// Sorts `count` elements of `size` bytes at `data` in place, ascending by
// `less`, without recursion; not stable. Elements are swapped byte by byte,
// so they must be trivially copyable. Error 20, with nothing sorted, when
// less(first, first) is true (a less-or-equal), which would not terminate.
void QuickSort(void* data, std::size_t count, std::size_t size, const ElementLess& less);

// QuickSort over a span.
template <typename Element>
void QuickSort(std::span<Element> elements,
               const std::function<bool(const Element&, const Element&)>& less) {
  static_assert(std::is_trivially_copyable_v<Element>, "elements are swapped byte by byte");
  // NOLINTNEXTLINE(bugprone-sizeof-expression): the elements may be pointers, sorted as such
  QuickSort(elements.data(), elements.size(), sizeof(Element),
            [&less](const void* left, const void* right) {
              return less(*static_cast<const Element*>(left), *static_cast<const Element*>(right));
            });
}

}  // namespace util
