#include "util/dir_list.h"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/memory.h"
#include "util/error_report.h"

namespace util {
namespace {

constexpr std::uint8_t kAnyFileSet =
    platform::kAttrReadOnly | platform::kAttrArchive | kAttrPlainFile;
constexpr std::size_t kMaxName = 8;
constexpr std::size_t kMaxExt = 3;
// Pending ranges of QuickSort: the smaller part is always finished first, so
// there are never more than log2(count) + 1 of them.
constexpr std::size_t kSortStackSize = std::numeric_limits<std::size_t>::digits + 1;

void Report(std::string_view routine, std::uint16_t code) {
  ReportError(kDirListUnit, routine, code);
}

void FillEntry(const platform::FoundEntry& found, DirEntry& entry) {
  entry.Attr = found.attribute;
  entry.Year = static_cast<std::uint16_t>(1980 + (found.date >> 9));
  entry.Month = static_cast<std::uint8_t>((found.date >> 5) & 0x0F);
  entry.Day = static_cast<std::uint8_t>(found.date & 0x1F);
  entry.Hour = static_cast<std::uint8_t>(found.time >> 11);
  entry.Minute = static_cast<std::uint8_t>((found.time >> 5) & 0x3F);
  entry.Second = static_cast<std::uint8_t>(2 * (found.time & 0x1F));
  entry.Size = found.size;
  // The short name, as DOS gives it; a search without one has the name stand for it.
  const std::string& dos_name = found.short_name.empty() ? found.name : found.short_name;
  const platform::DosNameParts parts = platform::SplitDosName(dos_name);
  entry.Name = std::string(parts.name.substr(0, kMaxName));
  entry.Ext = std::string(parts.extension.substr(0, kMaxExt));
  entry.file_name = found.name;
}

bool NameLess(const DirEntry& left, const DirEntry& right) {
  if (const int by_name = left.Name.compare(right.Name); by_name != 0) return by_name < 0;
  if (const int by_ext = left.Ext.compare(right.Ext); by_ext != 0) return by_ext < 0;
  return left.file_name < right.file_name;
}

// Heap figures are taken once per list and counted down as blocks are taken,
// so that 5,000 records do not measure the system 5,000 times.
class HeapBudget {
 public:
  HeapBudget() : left_(platform::LargestFreeBlock()) {}
  bool Take(std::size_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

 private:
  std::size_t left_;
};

void SwapBytes(unsigned char* left, unsigned char* right, std::size_t size) {
  std::swap_ranges(left, left + size, right);
}

}  // namespace

bool PassesAttributeFilter(std::uint8_t attribute, std::uint8_t attributes) {
  const std::uint8_t effective = attribute == 0 ? kAttrPlainFile : attribute;
  return (effective & ~attributes) == 0;
}

void ReadDir(std::string_view mask, std::uint8_t attributes, DirList& list) {
  platform::DosDirectorySearch search;
  ReadDir(mask, attributes, list, search);
}

void ReadDir(std::string_view mask, std::uint8_t attributes, DirList& list,
             platform::DirectorySearch& search) {
  list.reset();
  if ((attributes & kAttrAnyFile) != 0) attributes = kAnyFileSet;
  // The operating system knows no plain-file bit; plain files are always found.
  const std::uint8_t search_attributes = attributes & static_cast<std::uint8_t>(~kAttrPlainFile);

  // One search: what it finds is the list, so that a directory that changes
  // meanwhile cannot make the count and the records disagree.
  std::vector<DirEntry> found;
  std::uint8_t code = search.FindFirst(mask, search_attributes);
  while (code == platform::kDosOk) {
    if (PassesAttributeFilter(search.Found().attribute, attributes))
      FillEntry(search.Found(), found.emplace_back());
    code = search.FindNext();
  }
  if (code == platform::kDosFileNotFound) {
    Report("ReadDir", kErrorNoSuchFile);
    return;
  }

  const std::size_t count = found.size();
  HeapBudget heap;
  if (!heap.Take(sizeof(DirListData) + count * sizeof(std::unique_ptr<DirEntry>))) {
    Report("ReadDir", kErrorOutOfMemory);
    return;
  }
  auto made = std::make_unique<DirListData>();
  made->entries.reserve(count);
  for (DirEntry& entry : found) {
    if (!heap.Take(sizeof(DirEntry))) {
      FreeDir(made);
      Report("ReadDir", kErrorOutOfMemory);
      return;
    }
    made->entries.push_back(std::make_unique<DirEntry>(std::move(entry)));
  }
  made->count = count;
  list = std::move(made);
  SetErrorCode(0);
}

std::size_t DirEntries(const DirList& list) {
  if (!list) {
    Report("DirEntries", kErrorNoList);
    return 0;
  }
  SetErrorCode(0);
  return list->count;
}

void DirSortName(DirList& list) {
  if (!list) {
    Report("DirSortName", kErrorNoList);
    return;
  }
  // The sort moves plain references; ownership is handed back in the new order.
  std::vector<DirEntry*> order;
  order.reserve(list->entries.size());
  for (const auto& entry : list->entries) order.push_back(entry.get());
  QuickSort<DirEntry*>(
      order, [](DirEntry* const& left, DirEntry* const& right) { return NameLess(*left, *right); });
  if (LastErrorCode() != 0) return;
  for (auto& entry : list->entries) static_cast<void>(entry.release());
  for (std::size_t i = 0; i < order.size(); ++i) list->entries[i].reset(order[i]);
}

void GetFileInfo(const DirList& list, std::size_t index, DirEntry& entry) {
  if (!list) {
    entry = DirEntry{};
    Report("GetFileInfo", kErrorNoList);
    return;
  }
  if (index == 0 || index > list->count) {
    entry = DirEntry{};
    Report("GetFileInfo", kErrorBadIndex);
    return;
  }
  entry = *list->entries[index - 1];
  SetErrorCode(0);
}

bool FilesExist(std::string_view mask) {
  const ErrorReporting saved = ErrorReportMode();
  SetErrorReportMode(ErrorReporting::kRecordOnly);
  DirList own;
  ReadDir(mask, kAttrAnyFile, own);
  const std::uint16_t code = LastErrorCode();
  SetErrorReportMode(saved);

  const bool found = code == 0 && own->count > 0;
  // Released before the outcome is set, so that a shortage stays the last code.
  FreeDir(own);
  if (code == kErrorOutOfMemory) Report("FilesExist", kErrorOutOfMemory);
  return found;
}

void FreeDir(DirList& list) {
  if (list) {
    while (!list->entries.empty()) list->entries.pop_back();
    list.reset();
  }
  SetErrorCode(0);
}

void QuickSort(void* data, std::size_t count, std::size_t size, const ElementLess& less) {
  if (count <= 1) {
    SetErrorCode(0);
    return;
  }
  auto* bytes = static_cast<unsigned char*>(data);
  const auto at = [bytes, size](std::size_t position) { return bytes + position * size; };
  if (less(at(0), at(0))) {
    Report("QuickSort", kErrorLessThanItself);
    return;
  }
  const auto swap = [&](std::size_t left, std::size_t right) {
    SwapBytes(at(left), at(right), size);
  };

  struct Range {
    std::size_t lo;
    std::size_t hi;
  };
  std::array<Range, kSortStackSize> stack{};
  std::size_t depth = 1;
  stack[0] = {0, count - 1};
  while (depth > 0) {
    const Range range = stack[depth - 1];
    const std::size_t lo = range.lo;
    const std::size_t hi = range.hi;
    if (hi <= lo + 5) {
      for (std::size_t i = lo; i < hi; ++i) {
        std::size_t smallest = i;
        for (std::size_t k = i + 1; k <= hi; ++k) {
          if (less(at(k), at(smallest))) smallest = k;
        }
        if (smallest != i) swap(smallest, i);
      }
      --depth;
      continue;
    }

    const std::size_t mid = lo + (hi - lo) / 2;
    if (less(at(mid), at(lo))) swap(mid, lo);
    if (less(at(hi), at(mid))) {
      swap(hi, mid);
      if (less(at(mid), at(lo))) swap(mid, lo);
    }
    // After the median of three a[lo] <= pivot <= a[hi]: both ends stop the
    // scans, so each scan moves at least one place and stays in the range
    // (the bounds hold even for a less-than function that is not an order).
    std::size_t pivot = mid;
    std::size_t i = lo;
    std::size_t j = hi;
    do {
      do {
        --j;
      } while (j > lo && less(at(pivot), at(j)));
      do {
        ++i;
      } while (i < hi && less(at(i), at(pivot)));
      if (i < j) {
        swap(i, j);
        if (pivot == i) {
          pivot = j;
        } else if (pivot == j) {
          pivot = i;
        }
      }
    } while (i <= j);

    // Parts lo..j and i..hi; the larger replaces this range, the smaller goes
    // on top and is finished first.
    const Range left{lo, j};
    const Range right{i, hi};
    const std::size_t left_length = j + 1 - lo;
    const std::size_t right_length = hi + 1 - i;
    const bool left_larger = left_length >= right_length;
    stack[depth - 1] = left_larger ? left : right;
    if (depth < kSortStackSize) stack[depth++] = left_larger ? right : left;
  }
  SetErrorCode(0);
}

}  // namespace util
