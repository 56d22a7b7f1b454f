#include "flex/eeprom_to_file.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#include "flex/flex_file.h"
#include "platform/dos_files.h"
#include "radio/radio_access.h"
#include "ui/colours.h"
#include "ui/help_viewer.h"
#include "ui/input_line.h"
#include "ui/key_bar.h"
#include "ui/key_wait.h"
#include "ui/keys.h"
#include "ui/look.h"
#include "ui/press_any_key.h"
#include "ui/screen.h"
#include "util/cursor.h"
#include "util/settings.h"

namespace flex {

namespace {

using namespace ui::colours;
namespace fs = std::filesystem;

constexpr int kFileNameLength = 8;
constexpr std::string_view kExtension = ".FLX";
// The name field is one column wider than the name, for the cursor.
constexpr int kExtensionOffset = kFileNameLength + 1;
constexpr int kInfoLineColumn = 2;
using namespace ui::keys;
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

// An input field in white on dark grey at the cursor; F1 shows its help and
// the input starts again. False for Esc.
bool InputField(int length, std::string& text, ui::UpperCase upper_case,
                ui::CommaToPoint comma_to_point, std::string_view help_topic) {
  for (;;) {
    ui::SetForeground(kWhite);
    const int code = ui::InputLine(length, kDarkGrey, text, ui::Interactive::kYes, upper_case,
                                   comma_to_point, ui::StandardIdle);
    if (code == ui::kInputHelp) {
      ui::ShowHelp(help_topic);
      continue;
    }
    return code != ui::kInputCancelled;
  }
}

bool AskFileName() {
  ui::ShowKeyBar(ui::key_bars::HelpAndExit(), "Enter the name of the new Flex-file.");
  ui::SetForeground(kBlack);
  ui::Write(" File name : ");
  ui::WriteAt(ui::CursorColumn() + kExtensionOffset, ui::CursorRow(), kBlack, kLightGrey,
              kExtension);
  return InputField(kFileNameLength, LastFileName(), ui::UpperCase::kYes, ui::CommaToPoint::kYes,
                    ui::kHelpEnterFileName);
}

enum class Mode { kNewFile, kAppend, kCancelled };

void WriteChoice(std::string_view number, std::string_view text) {
  ui::SetForeground(kRed);
  ui::Write(number);
  ui::SetForeground(kBlack);
  ui::WriteLine(text);
}

// The file exists: replace it (1) or add to its end (2, the default).
Mode AskReplaceOrAdd() {
  ui::ShowKeyBar(ui::key_bars::Exit(), "Please answer the question.");
  ui::SetForeground(kBlack);
  ui::WriteLine(" The file " + LastFileName() + std::string(kExtension) +
                " exist, do you want to:");
  WriteChoice(" 1)", " Replace the file with new data");
  WriteChoice(" 2)", " Add new data to the end of file");
  ui::Write(" Choose 1 or 2 : ");
  ui::SetForeground(kRed);
  ui::Write("2");
  ui::GotoXY(ui::CursorColumn() - 1, ui::CursorRow());
  std::uint8_t key = 0;
  {
    const util::CursorScope underline(util::CursorUnderline);
    do {
      const ui::WholeKey whole = ui::WaitWholeKey(ui::ReturnOnShift::kNo, ui::StandardIdle);
      key = whole.extended ? 0 : whole.character;
    } while (key != kEnter && key != kEsc && key != '1' && key != '2');
  }
  if (key == kEsc) return Mode::kCancelled;
  const bool replace = key == '1';
  ui::WriteLine(replace ? "1" : "2");
  return replace ? Mode::kNewFile : Mode::kAppend;
}

std::string AskInfoLine() {
  ui::WriteLine(" Enter description for the new file (Info-line):");
  ui::GotoXY(kInfoLineColumn, ui::CursorRow());
  ui::ShowKeyBar(ui::key_bars::HelpAndExit(), "Enter text or press Esc for blank line.");
  std::string text;
  if (!InputField(static_cast<int>(kFlexInfoLineMax), text, ui::UpperCase::kNo,
                  ui::CommaToPoint::kNo, ui::kHelpEnterInfoLine)) {
    text.clear();
  }
  ui::ShowKeyBar(ui::key_bars::Empty(), {});
  ui::WriteLine();
  ui::SetForeground(kBlack);
  return text;
}

// Writes the records into the open file and gives the closing line.
using RecordWriter = std::function<std::string(platform::TextWriter& file)>;

// The dialog both saves share, from the box to the key prompt.
SaveOutcome SaveWithDialog(const RecordWriter& write_records) {
  const ui::ScreenLevel level;
  ui::DrawBox(3, 5, 78, 15, ui::kWorkBox, "Write to file");
  ui::WriteLine();
  if (!AskFileName()) return SaveOutcome::kNoNewFile;
  ui::WriteLine();

  const std::string& name = LastFileName();
  const std::string path = util::Settings().DataDir + name + std::string(kExtension);
  // A name that would leave the data directory is not looked up at all.
  const bool safe = SafeFileName(name);
  Mode mode = Mode::kNewFile;
  if (safe && FileExists(path)) mode = AskReplaceOrAdd();
  if (mode == Mode::kCancelled) return SaveOutcome::kNoNewFile;
  ui::ShowKeyBar(ui::key_bars::Empty(), {});
  ui::SetForeground(kBlack);

  SaveOutcome outcome = SaveOutcome::kNoNewFile;
  NewFlexFile new_file;
  platform::TextWriter appended;
  platform::FileStatus appended_status;
  platform::TextWriter* file = &appended;
  bool open = true;
  if (mode == Mode::kNewFile) {
    open = safe && new_file.Create(path);
    if (open) {
      file = &new_file.Writer();
      (void)WriteFlexHeader(*file, AskInfoLine());
    } else {
      ui::Write(" Can't create the file " + name + std::string(kExtension) + " !");
    }
  } else {
    // A file that cannot be opened takes nothing.
    appended_status = appended.Append(path);
    (void)appended.Write(std::string_view("\r\n"));
  }
  if (open) {
    const std::string closing = write_records(*file);
    platform::FileStatus written;
    if (mode == Mode::kNewFile) {
      written = new_file.Close();
      if (written.Ok()) outcome = SaveOutcome::kNewFile;
    } else if (appended_status.Ok()) {
      // What is added goes on whole or not at all (a full disk).
      written = appended.Commit();
      const platform::FileStatus closed = appended.Close();
      if (written.Ok()) written = closed;
    } else {
      written = appended_status;
    }
    ui::SetForeground(kBlack);
    if (written.Ok()) {
      ui::Write(closing);
    } else {
      ui::Write(" Can't write the file " + name + std::string(kExtension) + " ! (" +
                std::strerror(written.Error().error_number) + ")");
    }
  }
  ui::WriteLine();
  ui::SetForeground(kRed);
  ui::Write(" ");
  ui::PressAnyKey(ui::StandardIdle);
  return outcome;
}

}  // namespace

std::string& LastFileName() {
  static std::string name;
  return name;
}

bool SafeFileName(std::string_view name) {
  return name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..";
}

SaveOutcome SaveElementToFile(const radio::EepromElement& element, radio::ElementArea area,
                              std::uint8_t id, std::uint8_t record, Inverted inverted) {
  if (element.Length() == 0) return SaveOutcome::kNoNewFile;
  return SaveWithDialog([&](platform::TextWriter& file) {
    FlexRecord saved = FlexRecord::Of(id, area, record, element);
    if (inverted == Inverted::kYes) {
      for (std::size_t i = 1; i <= saved.element.Length(); ++i) saved.element.bytes[i] ^= 0xFF;
    }
    (void)WriteFlexRecord(file, saved, FlexLayout::kSingleElement);
    return " Done! (" + std::to_string(element.Length()) + " Bytes written to file " +
           LastFileName() + ")";
  });
}

SaveOutcome SaveRangeToFile(std::uint8_t start_id, std::uint8_t end_id, radio::ElementArea area) {
  return SaveWithDialog([&](platform::TextWriter& file) {
    ui::WriteLine();
    int records = 0;
    int ids = 0;
    for (int id = start_id; id <= end_id; ++id) {
      const auto element_id = static_cast<std::uint8_t>(id);
      int read = 0;
      radio::EepromElement element;
      for (int record = 1; record <= kLastRecord; ++record) {
        const auto record_number = static_cast<std::uint8_t>(record);
        if (!radio::ReadElement(element_id, area, record_number, element)) break;
        (void)WriteFlexRecord(file, FlexRecord::Of(element_id, area, record_number, element),
                              FlexLayout::kRangeSave);
        ++read;
      }
      if (read == 0) continue;
      ui::WriteLine("Loc.ID " + std::to_string(id) + " " + std::to_string(read) + " Records");
      ++ids;
      records += read;
    }
    return " Done! (" + std::to_string(records) + " Records / " + std::to_string(ids) +
           " Loc. written to file " + LastFileName() + ")";
  });
}

}  // namespace flex
