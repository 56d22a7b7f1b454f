#include "flex/eeprom_to_file.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "flex/flex_file.h"
#include "platform/dos_files.h"
#include "radio/radio_access.h"

namespace flex {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = ".FLX";
constexpr int kLastRecord = 255;

// A new file. One that exists already is replaced only once the new one is
// complete: it is written beside the existing file (the target, where that
// is a symbolic link) and renamed over it at Close. A read-only file is not
// replaced.
class NewFlexFile {
 public:
  bool Create(const std::string& path) {
    std::error_code error;
    const fs::path existing = platform::ResolveDosPath(path);
    const fs::file_status status = fs::status(existing, error);
    if (error || !fs::exists(status)) {
      created_ = path;
      return writer_.Create(path).Ok();
    }
    if (!fs::is_regular_file(status) ||
        (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
      return false;
    }
    target_ = fs::canonical(existing, error);
    if (error) return false;
    temporary_ = target_;
    temporary_.replace_extension(".$$$");
    if (!writer_.Create(temporary_.string()).Ok()) return false;
    fs::permissions(temporary_, status.permissions(), error);
    return true;
  }
  platform::TextWriter& Writer() { return writer_; }
  // A file that could not be written whole leaves nothing behind: neither a
  // new file nor the version beside an existing one (which stays as it was).
  platform::FileStatus Close() {
    platform::FileStatus written = writer_.Close();
    std::error_code error;
    if (temporary_.empty()) {
      if (!written.Ok()) fs::remove(created_, error);
      return written;
    }
    if (written.Ok()) {
      fs::rename(temporary_, target_, error);
      if (error) written = platform::SystemError{"rename", error.value(), target_.string()};
    }
    if (!written.Ok()) fs::remove(temporary_, error);
    return written;
  }

 private:
  platform::TextWriter writer_;
  std::string created_;
  fs::path target_;
  fs::path temporary_;
};

bool FileExists(const std::string& path) {
  platform::TextReader file;
  return file.Open(path).Ok();
}

// Writes the records into the open file and gives the closing line.
using RecordWriter = std::function<std::string(platform::TextWriter& file)>;

// The closing line once the file is whole, or why it is not.
void TellWritten(SaveObserver& observer, const platform::FileStatus& written,
                 const std::string& closing, std::string_view file_name) {
  if (written.Ok()) {
    observer.Outcome(true, closing);
    return;
  }
  observer.Outcome(false, " Can't write the file " + std::string(file_name) + " ! (" +
                              std::strerror(written.Error().error_number) + ")");
}

SaveResult SaveNewFile(const std::string& path, bool safe, std::string_view file_name,
                       SaveObserver& observer, const RecordWriter& write_records) {
  NewFlexFile new_file;
  if (!safe || !new_file.Create(path)) {
    observer.Outcome(false, " Can't create the file " + std::string(file_name) + " !");
    return SaveResult::kNoNewFile;
  }
  (void)WriteFlexHeader(new_file.Writer(), observer.AskInfoLine());
  const std::string closing = write_records(new_file.Writer());
  const platform::FileStatus written = new_file.Close();
  TellWritten(observer, written, closing, file_name);
  return written.Ok() ? SaveResult::kNewFile : SaveResult::kNoNewFile;
}

SaveResult AddToFile(const std::string& path, std::string_view file_name, SaveObserver& observer,
                     const RecordWriter& write_records) {
  // A file that cannot be opened takes nothing.
  platform::TextWriter appended;
  const platform::FileStatus opened = appended.Append(path);
  (void)appended.Write(std::string_view("\r\n"));
  const std::string closing = write_records(appended);
  platform::FileStatus written = opened;
  if (opened.Ok()) {
    // What is added goes on whole or not at all (a full disk).
    written = appended.Commit();
    const platform::FileStatus closed = appended.Close();
    if (written.Ok()) written = closed;
  }
  TellWritten(observer, written, closing, file_name);
  return SaveResult::kNoNewFile;
}

SaveResult Save(const SaveOptions& options, SaveObserver& observer,
                const RecordWriter& write_records) {
  const std::string file_name = options.name + std::string(kExtension);
  const std::string path = options.directory + file_name;
  // A name that would leave the data directory is not looked up at all.
  const bool safe = SafeFileName(options.name);
  SaveMode mode = SaveMode::kNewFile;
  if (safe && FileExists(path)) mode = observer.AskReplaceOrAdd(file_name);
  if (mode == SaveMode::kCancelled) return SaveResult::kCancelled;
  observer.Writing();
  if (mode == SaveMode::kNewFile) {
    return SaveNewFile(path, safe, file_name, observer, write_records);
  }
  return AddToFile(path, file_name, observer, write_records);
}

}  // namespace

bool SafeFileName(std::string_view name) {
  return name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..";
}

SaveResult SaveElementToFile(const ElementToSave& saved, const SaveOptions& options,
                             SaveObserver& observer) {
  return Save(options, observer, [&](platform::TextWriter& file) {
    FlexRecord record = FlexRecord::Of(saved.id, saved.area, saved.record, saved.element);
    if (saved.inverted == Inverted::kYes) {
      for (std::size_t i = 1; i <= record.element.Length(); ++i) record.element.bytes[i] ^= 0xFF;
    }
    (void)WriteFlexRecord(file, record, FlexLayout::kSingleElement);
    return " Done! (" + std::to_string(saved.element.Length()) + " Bytes written to file " +
           options.name + ")";
  });
}

namespace {

// The records of one ID into the file, up to the first that cannot be read;
// how many.
int SaveRecordsOf(boxlink::BoxSession& session, std::uint8_t id, radio::ElementArea area,
                  platform::TextWriter& file) {
  int read = 0;
  radio::EepromElement element;
  for (int record = 1; record <= kLastRecord; ++record) {
    const auto record_number = static_cast<std::uint8_t>(record);
    if (!radio::ReadElement(session, id, area, record_number, element)) break;
    (void)WriteFlexRecord(file, FlexRecord::Of(id, area, record_number, element),
                          FlexLayout::kRangeSave);
    ++read;
  }
  return read;
}

}  // namespace

SaveResult SaveRangeToFile(boxlink::BoxSession& session, const RangeToSave& range,
                           const SaveOptions& options, SaveObserver& observer) {
  return Save(options, observer, [&](platform::TextWriter& file) {
    observer.Line("");
    int records = 0;
    int ids = 0;
    for (int id = range.start_id; id <= range.end_id; ++id) {
      const int read = SaveRecordsOf(session, static_cast<std::uint8_t>(id), range.area, file);
      if (read == 0) continue;
      observer.Line("Loc.ID " + std::to_string(id) + " " + std::to_string(read) + " Records");
      ++ids;
      records += read;
    }
    return " Done! (" + std::to_string(records) + " Records / " + std::to_string(ids) +
           " Loc. written to file " + options.name + ")";
  });
}

}  // namespace flex
