// Faults end to end: the real vexoctrl against vexobox-sim when the line
// hangs up in the middle of a command, when a signal ends it in the middle
// of one, when the disk is full or read-only, and when the box floods the
// line. Nothing is lost, the technician is told, and the program goes on.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/browser.h"
#include "harness/programs.h"
#include "harness/simulator_process.h"
#include "harness/terminal_session.h"
#include "sim/box_sim.h"
#include "support/confined_directory.h"
#include "support/flash_file.h"
#include "support/flex_records.h"
#include "support/scratch_directory.h"
#include "support/simulator_program.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ScratchDirectory;

const std::string kSampleData = std::string(VEXO_SOURCE_DIR) + "/data/";
const std::string kSampleRadio = kSampleData + "sim/sample_radio.flx";

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool ScreenHas(const TerminalSession& session, std::string_view text) {
  return session.Dump().find(text) != std::string::npos;
}

// Looks at the condition every 20 ms while taking in the program's output:
// for what the program does not show (the box's log).
bool PollFor(TerminalSession& session, const std::function<bool()>& condition,
             milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!session.Pump(milliseconds(20)) && !condition()) return false;
  }
  return true;
}

bool WaitForScreen(TerminalSession& session, std::string_view text,
                   milliseconds timeout = kDefaultTimeout) {
  return session.WaitFor([&] { return ScreenHas(session, text); }, timeout);
}

// The box behind a fixed device name, as a USB adapter's link in /dev
// stays while the box behind it is switched off and on again: vexoctrl
// opens the link, and a box started again is the same device to it.
class PluggedBox {
 public:
  explicit PluggedBox(const ScratchDirectory& dir) : dir_(dir), link_(dir.Path("ttyVEXO")) {}

  // The box, replacing the one before; false when it did not start.
  bool Plug(std::vector<std::string> options) {
    ++plugged_;
    options.insert(options.begin(), "--log=" + LogPath());
    box_ = std::make_unique<test_support::SimulatorProgram>(kSimulator, options);
    if (box_->SlavePath().empty()) return false;
    const std::string fresh = link_ + ".new";
    fs::remove(fresh);
    fs::create_symlink(box_->SlavePath(), fresh);
    fs::rename(fresh, link_);
    return true;
  }
  // SIGTERM and wait, so that its EEPROM is saved.
  void Stop() { box_->Stop(); }
  // The box hangs up at once, as one switched off does.
  void HangUp() { kill(box_->Pid(), SIGUSR1); }
  // The box has gone (after a hang-up it ends by itself).
  bool Gone(milliseconds timeout = kDefaultTimeout) { return box_->WaitExit(timeout) >= 0; }
  const std::string& Device() const { return link_; }

  // What the PC sent the box plugged last, and what it sent the PC.
  Bytes Sent() const { return Logged("pc>box"); }
  Bytes Received() const { return Logged("box>pc"); }

 private:
  std::string LogPath() const { return dir_.Path("box" + std::to_string(plugged_) + ".log"); }
  Bytes Logged(std::string_view direction) const {
    Bytes bytes;
    std::ifstream log(LogPath());
    std::string micros, from_to, hex;
    while (log >> micros >> from_to >> hex) {
      if (from_to == direction)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16)));
    }
    return bytes;
  }

  const ScratchDirectory& dir_;
  std::string link_;
  int plugged_ = 0;
  std::unique_ptr<test_support::SimulatorProgram> box_;
};

// vexoctrl on the plugged box, the data directory also its working
// directory (so that undo.flx goes there).
std::unique_ptr<TerminalSession> StartOn(const PluggedBox& box, const ScratchDirectory& dir,
                                         std::vector<std::string> more = {}) {
  SessionOptions options = BrowserOptions(box.Device(), dir.Dir());
  options.working_directory = dir.Dir();
  options.command.insert(options.command.end(), more.begin(), more.end());
  return std::make_unique<TerminalSession>(options);
}

// The records of a Flex-file or an EEPROM image by address (area code x
// 256 + ID) and record, as the simulator reads them.
using Image = std::map<std::pair<unsigned, unsigned>, Bytes>;

Image ReadImage(const std::string& path) {
  Image image;
  const std::optional<std::vector<sim::EepromRecord>> records = sim::ReadFlexImage(path);
  EXPECT_TRUE(records.has_value()) << path;
  for (const sim::EepromRecord& record : records.value_or(std::vector<sim::EepromRecord>{})) {
    image[{static_cast<unsigned>(record.address.area) * 256u + record.address.id,
           record.address.record}] = record.data;
  }
  return image;
}

// undo.flx as the program reads it: whole records only, each the old
// contents of its element.
Image ReadUndo(const std::string& path, const Image& old_contents) {
  // Fails the test on a bad record.
  static_cast<void>(test_support::DescribedRecords(path));
  const Image undo = ReadImage(path);
  for (const auto& [address, data] : undo) {
    EXPECT_TRUE(old_contents.contains(address)) << "undo record of " << address.first;
    if (old_contents.contains(address)) {
      EXPECT_EQ(Hex(data), Hex(old_contents.at(address))) << "undo record of " << address.first;
    }
  }
  return undo;
}

// Every element of `now` holds either its contents in `before` or those of
// the Flex-file: nothing half written, nothing else touched.
void ExpectOldOrNew(const Image& now, const Image& before, const Image& flexed) {
  EXPECT_EQ(now.size(), before.size());
  for (const auto& [address, data] : now) {
    const auto written = flexed.find(address);
    const bool old = before.contains(address) && before.at(address) == data;
    const bool new_contents = written != flexed.end() && written->second == data;
    EXPECT_TRUE(old || new_contents)
        << "element " << address.first << " rec. " << address.second << ": " << Hex(data);
  }
}

// The request frames with this command code in what the PC sent.
int RequestsOf(const Bytes& sent, std::uint8_t command) {
  int count = 0;
  for (std::size_t i = 0; i + 2 < sent.size(); ++i)
    count += sent[i] == 0x02 && sent[i + 2] == command;
  return count;
}

// The browser's own key bar is back.
bool BrowserBack(TerminalSession& session) {
  return session.WaitForText(24, "F1 Help", milliseconds(5000));
}

// One command that the line drops out of, and the same command once the box
// is back.
struct HangUpCase {
  const char* name;
  std::vector<std::string> program_options;
  std::vector<std::string> box_options;
  std::function<void(TerminalSession&)> start;
  // The command is under way (the plugged box's log may tell).
  std::function<bool(TerminalSession&, const PluggedBox&)> under_way;
  // What the technician is told: one of these.
  std::vector<std::string> report;
  std::function<void(TerminalSession&)> leave;
  // The same command again, from the browser, to its good end.
  std::function<void(TerminalSession&, const ScratchDirectory&)> again;
};

void TypeText(TerminalSession& session, std::string_view text) {
  for (char character : text) session.Type(Char(static_cast<char32_t>(character)));
}

std::vector<HangUpCase> HangUpCases() {
  // Keys typed before the prompt may be spent by the command.
  auto any_key = [](TerminalSession& session) {
    ASSERT_TRUE(WaitForScreen(session, "Press any key")) << session.Dump();
    session.Type(Char(U' '));
  };
  auto escape = [](TerminalSession& session) { session.Type(Named(KeyName::kEscape)); };
  return {
      {"Flexing",
       {},
       // Answers come late, so that the run takes a few seconds.
       {"--answer-delay=60"},
       [](TerminalSession& session) { session.Type(Char(U'j', kCtrl)); },
       [](TerminalSession&, const PluggedBox& box) { return RequestsOf(box.Sent(), 0xD8) >= 3; },
       {"Operation failed !"},
       any_key,
       [](TerminalSession& session, const ScratchDirectory&) {
         ASSERT_TRUE(session.Type(Char(U'j', kCtrl)));
         ASSERT_TRUE(
             WaitForScreen(session, "Operation compleeted succesfully !", milliseconds(20000)))
             << session.Dump();
         EXPECT_TRUE(ScreenHas(session, " (9 Records written to radio)")) << session.Dump();
         session.Type(Char(U' '));
       }},
      {"Download",
       {"/F"},
       // The box stores records slowly and holds the line with XOFF
       // meanwhile, so most of the file is still the program's to send.
       {"--load-record-us=20000"},
       [](TerminalSession& session) { session.Type(Named(KeyName::kEnter)); },
       [](TerminalSession&, const PluggedBox& box) {
         const std::string record = "\nS3";
         return Occurrences(box.Sent(), Bytes(record.begin(), record.end())) >= 10;
       },
       // Stopped while the program still sends, or sent (into the pty's
       // buffer) and never confirmed.
       {"Downloading stoped !", "File downloaded, but VEXO didn't respond with correct"},
       any_key,
       [](TerminalSession& session, const ScratchDirectory&) {
         ASSERT_TRUE(session.Type(Named(KeyName::kEnter)));
         ASSERT_TRUE(WaitForScreen(session, "> - Done !", milliseconds(20000))) << session.Dump();
         // A key typed before the prompt would be dropped with the load's.
         ASSERT_TRUE(WaitForScreen(session, "Press any key to continue...", milliseconds(5000)))
             << session.Dump();
         session.Type(Char(U' '));
       }},
      {"RemoteControl",
       {},
       {},
       [](TerminalSession& session) { session.Type(F(7, kAlt)); },
       [](TerminalSession& session, const PluggedBox&) {
         return session.Text(32, 7, 6) == "SARVEL";
       },
       {"VEXO doesn't respond, check connections"},
       any_key,
       [](TerminalSession& session, const ScratchDirectory&) {
         ASSERT_TRUE(session.Type(F(7, kAlt)));
         ASSERT_TRUE(session.WaitFor([&] { return session.Text(32, 7, 6) == "SARVEL"; }))
             << session.Dump();
         session.Type(Char(U'5'));
         ASSERT_TRUE(session.WaitFor([&] { return session.Text(32, 8, 2) == "5 "; }))
             << session.Dump();
         session.Type(Named(KeyName::kEscape));
       }},
      {"Terminal",
       {},
       {},
       [](TerminalSession& session) {
         session.Type(F(3));
         ASSERT_TRUE(WaitForScreen(session, "No Macro Stored.")) << session.Dump();
         TypeText(session, "FLASH\r");
       },
       [](TerminalSession& session, const PluggedBox&) { return session.Text(3, 9, 1) == ">"; },
       {"LineError 2956 Line lost, the device has gone away"},
       escape,
       [](TerminalSession& session, const ScratchDirectory&) {
         session.Type(F(3));
         ASSERT_TRUE(WaitForScreen(session, "No Macro Stored.")) << session.Dump();
         TypeText(session, "FLASH\r");
         ASSERT_TRUE(session.WaitFor([&] { return session.Text(3, 9, 1) == ">"; }))
             << session.Dump();
         TypeText(session, "CS\r");
         ASSERT_TRUE(WaitForScreen(session, "No code in RAM.")) << session.Dump();
         session.Type(Named(KeyName::kEscape));
       }},
  };
}

void PrintTo(const HangUpCase& c, std::ostream* out) { *out << c.name; }

class LineHangsUp : public ::testing::TestWithParam<HangUpCase> {};

// The box goes away in the middle of a command: the technician is told, the
// program goes on, and once the box is back behind the same device the same
// command runs to its end without a restart. A flexing run leaves every
// element old or new and undo.flx whole.
TEST_P(LineHangsUp, InTheMiddleOfACommandItIsSaidAndTheBoxBackServesTheNext) {
  const HangUpCase& c = GetParam();
  ScratchDirectory dir;
  dir.Write("CUSTOMER.FLX", FileText(kSampleData + "CUSTOMER.FLX"));
  test_support::FlashFile flash_file;
  flash_file.Header("Radio software 3.00").Image(9000).End();
  dir.Write("RADIO300.HEX", flash_file.Text());
  PluggedBox plug(dir);
  std::vector<std::string> box = {"--radio-on", "--eeprom=" + kSampleRadio,
                                  "--save-eeprom=" + dir.Path("first.img")};
  box.insert(box.end(), c.box_options.begin(), c.box_options.end());
  ASSERT_TRUE(plug.Plug(box));
  auto session = StartOn(plug, dir, c.program_options);
  ASSERT_TRUE(session->WaitForText(4, "File info : ", kBrowserShown)) << session->Dump();
  session->WaitForQuiet(milliseconds(200));

  ASSERT_NO_FATAL_FAILURE(c.start(*session));
  ASSERT_TRUE(PollFor(
      *session, [&] { return c.under_way(*session, plug); }, milliseconds(10000)))
      << session->Dump();
  plug.HangUp();
  ASSERT_TRUE(plug.Gone());
  ASSERT_TRUE(session->WaitFor(
      [&] {
        return std::any_of(c.report.begin(), c.report.end(),
                           [&](const std::string& text) { return ScreenHas(*session, text); });
      },
      milliseconds(15000)))
      << session->Dump();
  ASSERT_NO_FATAL_FAILURE(c.leave(*session));
  ASSERT_TRUE(BrowserBack(*session)) << session->Dump();

  if (std::string_view(c.name) == "Flexing") {
    const Image sample = ReadImage(kSampleRadio);
    const Image flexed = ReadImage(dir.Path("CUSTOMER.FLX"));
    ExpectOldOrNew(ReadImage(dir.Path("first.img")), sample, flexed);
    ReadUndo(dir.Path("undo.flx"), sample);
  }

  ASSERT_TRUE(plug.Plug({"--radio-on", "--eeprom=" + dir.Path("first.img"),
                         "--save-eeprom=" + dir.Path("second.img")}));
  ASSERT_NO_FATAL_FAILURE(c.again(*session, dir));
  ASSERT_TRUE(BrowserBack(*session)) << session->Dump();
  session->Type(Named(KeyName::kEscape));
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->Exit()->Describe(), "exit code 0");
  EXPECT_EQ(session->TermiosDifference(), "");
  EXPECT_FALSE(session->AlternateScreen());
}

INSTANTIATE_TEST_SUITE_P(Commands, LineHangsUp, ::testing::ValuesIn(HangUpCases()),
                         [](const ::testing::TestParamInfo<HangUpCase>& param_info) {
                           return param_info.param.name;
                         });

// The settings of a tty, as far as a program that used it could have left
// them changed; empty when it cannot be read.
std::string TtySettings(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  termios settings{};
  std::string text;
  if (::tcgetattr(fd, &settings) == 0) {
    char described[160];
    std::snprintf(described, sizeof described, "iflag %o oflag %o cflag %o lflag %o speed %u/%u",
                  settings.c_iflag, settings.c_oflag, settings.c_cflag, settings.c_lflag,
                  static_cast<unsigned>(cfgetispeed(&settings)),
                  static_cast<unsigned>(cfgetospeed(&settings)));
    text = described;
  }
  ::close(fd);
  return text;
}

// Nobody holds the device any more: an exclusive lock is had at once.
bool DeviceFree(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// What a signal ends in its middle.
enum class Midst { kFlexing, kDownload, kInfoLineEdit };

struct SignalMidst {
  Midst midst;
  const char* signal_name;
  int signal;
};

std::string MidstName(Midst midst) {
  switch (midst) {
    case Midst::kFlexing: return "Flexing";
    case Midst::kDownload: return "Download";
    case Midst::kInfoLineEdit: return "InfoLineEdit";
  }
  return {};
}

void PrintTo(const SignalMidst& c, std::ostream* out) {
  *out << MidstName(c.midst) << ", " << c.signal_name;
}

std::vector<SignalMidst> SignalMidsts() {
  std::vector<SignalMidst> cases;
  for (Midst midst : {Midst::kFlexing, Midst::kDownload, Midst::kInfoLineEdit}) {
    cases.push_back({midst, "SIGTERM", SIGTERM});
    cases.push_back({midst, "SIGHUP", SIGHUP});
    cases.push_back({midst, "SIGINT", SIGINT});
  }
  return cases;
}

class SignalInTheMiddle : public ::testing::TestWithParam<SignalMidst> {};

// A signal in the middle of a command ends the program in order: the
// terminal and the serial device as they were, nothing half written. A
// flexing run leaves every element old or new and undo.flx holding the old
// contents of each one it changed; an info line being edited leaves its
// file as it was.
TEST_P(SignalInTheMiddle, EndsTheProgramWithTheTerminalThePortAndTheFilesWhole) {
  const SignalMidst& c = GetParam();
  ScratchDirectory dir;
  const std::string customer = FileText(kSampleData + "CUSTOMER.FLX");
  dir.Write("CUSTOMER.FLX", customer);
  test_support::FlashFile flash_file;
  flash_file.Header("Radio software 3.00").Image(9000).End();
  dir.Write("RADIO300.HEX", flash_file.Text());
  PluggedBox plug(dir);
  std::vector<std::string> box = {"--radio-on", "--eeprom=" + kSampleRadio,
                                  "--save-eeprom=" + dir.Path("after.img")};
  if (c.midst == Midst::kFlexing) box.push_back("--answer-delay=60");
  if (c.midst == Midst::kDownload) box.push_back("--load-record-us=20000");
  ASSERT_TRUE(plug.Plug(box));
  const std::string slave = fs::read_symlink(plug.Device()).string();
  const std::string device_before = TtySettings(slave);
  ASSERT_FALSE(device_before.empty());
  auto session = StartOn(
      plug, dir,
      c.midst == Midst::kDownload ? std::vector<std::string>{"/F"} : std::vector<std::string>{});
  ASSERT_TRUE(session->WaitForText(4, "File info : ", kBrowserShown)) << session->Dump();
  session->WaitForQuiet(milliseconds(200));

  switch (c.midst) {
    case Midst::kFlexing:
      session->Type(Char(U'j', kCtrl));
      ASSERT_TRUE(PollFor(
          *session, [&] { return RequestsOf(plug.Sent(), 0xD8) >= 3; }, milliseconds(10000)));
      break;
    case Midst::kDownload: {
      session->Type(Named(KeyName::kEnter));
      const std::string record = "\nS3";
      ASSERT_TRUE(PollFor(
          *session,
          [&] { return Occurrences(plug.Sent(), Bytes(record.begin(), record.end())) >= 10; },
          milliseconds(10000)));
      break;
    }
    case Midst::kInfoLineEdit:
      session->Type(F(4, kAlt));
      ASSERT_TRUE(session->WaitFor([&] { return session->Cursor().visible; })) << session->Dump();
      session->TypeText(" and more");
      ASSERT_TRUE(WaitForScreen(*session, "and more")) << session->Dump();
      break;
  }
  session->Kill(c.signal);
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->Exit()->Describe(), "exit code 0");
  EXPECT_EQ(session->TermiosDifference(), "");
  EXPECT_FALSE(session->AlternateScreen());
  EXPECT_TRUE(session->Cursor().visible);
  // The device is given back as it was, and let go.
  EXPECT_EQ(TtySettings(slave), device_before);
  EXPECT_TRUE(DeviceFree(slave));

  EXPECT_EQ(dir.Read("CUSTOMER.FLX"), customer);
  if (c.midst == Midst::kFlexing) {
    plug.Stop();
    const Image sample = ReadImage(kSampleRadio);
    const Image after = ReadImage(dir.Path("after.img"));
    ExpectOldOrNew(after, sample, ReadImage(dir.Path("CUSTOMER.FLX")));
    const Image undo = ReadUndo(dir.Path("undo.flx"), sample);
    EXPECT_FALSE(undo.empty());
    for (const auto& [address, data] : after) {
      if (data != sample.at(address)) {
        EXPECT_TRUE(undo.contains(address)) << "changed without its undo record: " << address.first;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, SignalInTheMiddle, ::testing::ValuesIn(SignalMidsts()),
                         [](const ::testing::TestParamInfo<SignalMidst>& param_info) {
                           return MidstName(param_info.param.midst) + "_" +
                                  param_info.param.signal_name;
                         });

// What a full or read-only disk meets.
enum class Disk { kFull, kReadOnly };
enum class Writing {
  kUndoFile,          // undo.flx at the start of a run
  kUndoMidRun,        // undo.flx once a run has written some records
  kNewFlexFile,       // an element saved from the editor into a new file
  kReplacedFlexFile,  // ... in place of an existing file
  kAddedFlexFile,     // ... at the end of an existing file
  kInfoLine,          // the info line edited in the browser
};

struct DiskCase {
  const char* name;
  Disk disk;
  Writing writing;
  // One of these is said.
  std::vector<std::string> message;
};

void PrintTo(const DiskCase& c, std::ostream* out) { *out << c.name; }

// A Flex-file of exactly one page, so that on a full tmpfs not a byte more
// fits at its end.
std::string SavedFile() {
  std::string text = "$Saved before\r\n";
  const std::string record = "#002A:01/05\r\n05 04 03 02 01 ";
  text += std::string(4096 - text.size() - record.size() - 2, '$') + "\r\n" + record;
  return text;
}
const std::string kOldUndo =
    "$ Undo file for an earlier run...\r\n#2A:01/05\r\n09 09 09 09 09 \r\n";

// A radio of 40 elements of 100 bytes in Map 2, and a Flex-file that writes
// them all: its undo records take far more than a page.
std::string BigRadio(std::uint8_t fill) {
  std::string text = "$Big radio\r\n";
  char cell[24];
  for (int id = 100; id < 140; ++id) {
    std::snprintf(cell, sizeof cell, "#%04X:01/64\r\n", 0x200 + id);
    text += cell;
    for (int i = 0; i < 100; ++i) {
      std::snprintf(cell, sizeof cell, "%02X ", (fill + id + i) & 0xFF);
      text += cell;
      if (i % 16 == 15) text += "\r\n";
    }
    text += "\r\n";
  }
  return text;
}

std::vector<DiskCase> DiskCases() {
  const std::vector<std::string> no_undo = {"Can't create undo file"};
  const std::vector<std::string> not_saved = {"Can't create the file", "Can't write the file"};
  const std::vector<std::string> info_not_changed = {"could not be changed:"};
  return {
      {"FullUndoFile", Disk::kFull, Writing::kUndoFile, no_undo},
      {"ReadOnlyUndoFile", Disk::kReadOnly, Writing::kUndoFile, no_undo},
      {"FullUndoMidRun", Disk::kFull, Writing::kUndoMidRun, {"Can't write undo file: "}},
      {"FullNewFlexFile", Disk::kFull, Writing::kNewFlexFile, not_saved},
      {"ReadOnlyNewFlexFile", Disk::kReadOnly, Writing::kNewFlexFile, not_saved},
      {"FullReplacedFlexFile", Disk::kFull, Writing::kReplacedFlexFile, not_saved},
      {"ReadOnlyReplacedFlexFile", Disk::kReadOnly, Writing::kReplacedFlexFile, not_saved},
      {"FullAddedFlexFile", Disk::kFull, Writing::kAddedFlexFile, not_saved},
      {"ReadOnlyAddedFlexFile", Disk::kReadOnly, Writing::kAddedFlexFile, not_saved},
      {"FullInfoLine", Disk::kFull, Writing::kInfoLine, info_not_changed},
      {"ReadOnlyInfoLine", Disk::kReadOnly, Writing::kInfoLine, info_not_changed},
  };
}

class DiskRefuses : public ::testing::TestWithParam<DiskCase> {};

// The data directory (and the working directory, where undo.flx goes) on a
// disk that is full or read-only: the technician is told, no file that was
// there is damaged, and no record is left half written.
TEST_P(DiskRefuses, ItIsSaidAndNoFileIsDamaged) {
  const DiskCase& c = GetParam();
  test_support::ConfinedDirectory dir;
  if (c.disk == Disk::kReadOnly && !dir.OwnFileSystem() && ::geteuid() == 0) {
    GTEST_SKIP() << "root heeds no file mode and no tmpfs could be mounted: " << dir.WhyNot();
  }
  const bool mid_run = c.writing == Writing::kUndoMidRun;
  const std::string radio = mid_run ? dir.Write("radio.img", BigRadio(0)) : kSampleRadio;
  const std::string flexed =
      dir.Write("CUSTOMER.FLX", mid_run ? BigRadio(0x80) : FileText(kSampleData + "CUSTOMER.FLX"));
  if (c.writing != Writing::kUndoFile || c.disk == Disk::kReadOnly) dir.Write("undo.flx", kOldUndo);
  dir.Write("SAVED.FLX", SavedFile());
  // Files made before the disk is closed stay as they were.
  std::map<std::string, std::string> before;
  for (const char* name : {"CUSTOMER.FLX", "SAVED.FLX", "undo.flx"}) {
    if (dir.Has(name)) before[name] = dir.Read(name);
  }

  ScratchDirectory box_dir;
  PluggedBox plug(box_dir);
  std::vector<std::string> box = {"--radio-on", "--eeprom=" + radio,
                                  "--save-eeprom=" + box_dir.Path("after.img")};
  // Records of 100 bytes take their time on a paced line.
  if (mid_run) box.push_back("--no-pacing");
  ASSERT_TRUE(plug.Plug(box));
  // Full to the last page. The run empties the old undo.flx first: its page
  // (or a file size limit of a page) is all the new one gets, a dozen
  // records.
  if (c.disk == Disk::kFull) {
    ASSERT_NO_FATAL_FAILURE(dir.Fill(mid_run && !dir.OwnFileSystem() ? 4096 : 0));
  } else {
    ASSERT_NO_FATAL_FAILURE(dir.MakeReadOnly({"CUSTOMER.FLX"}));
  }

  SessionOptions options = BrowserOptions(plug.Device(), dir.Dir());
  options.working_directory = dir.Dir();
  options.command = dir.Command(options.command);
  TerminalSession session(options);
  ASSERT_TRUE(session.WaitForText(4, "File info : CUSTOMER", kBrowserShown)) << session.Dump();
  session.WaitForQuiet(milliseconds(200));

  auto said = [&] {
    return std::any_of(c.message.begin(), c.message.end(),
                       [&](const std::string& text) { return ScreenHas(session, text); });
  };
  switch (c.writing) {
    case Writing::kUndoFile:
    case Writing::kUndoMidRun:
      session.Type(Char(U'j', kCtrl));
      ASSERT_TRUE(session.WaitFor(said, milliseconds(20000))) << session.Dump();
      // Flexing halts before the first element without the undo file, or
      // before the element whose undo record did not fit.
      ASSERT_TRUE(WaitForScreen(session, "Press any key", milliseconds(20000))) << session.Dump();
      EXPECT_TRUE(ScreenHas(session, "Operation failed !")) << session.Dump();
      session.Type(Char(U' '));
      break;
    case Writing::kNewFlexFile:
    case Writing::kReplacedFlexFile:
    case Writing::kAddedFlexFile:
      session.Type(F(4));
      ASSERT_TRUE(session.WaitForText(7, "Element from Radio or SIM ? (R/S) R")) << session.Dump();
      session.Type(Char(U'r'));
      session.Type(Char(U'1'));
      session.Type(Char(U's'));
      session.TypeText("42");
      session.Type(Named(KeyName::kEnter));
      ASSERT_TRUE(session.WaitForText(11, "Record no. :1")) << session.Dump();
      session.Type(Named(KeyName::kEnter));
      ASSERT_TRUE(session.WaitForText(24, " F1 Help  F4 Write to E")) << session.Dump();
      session.Type(F(4, kAlt));
      ASSERT_TRUE(session.WaitForText(7, " File name :")) << session.Dump();
      session.TypeText(c.writing == Writing::kNewFlexFile ? "NEWONE" : "SAVED");
      session.Type(Named(KeyName::kEnter));
      if (c.writing == Writing::kNewFlexFile && c.disk == Disk::kFull) {
        ASSERT_TRUE(WaitForScreen(session, "Enter description")) << session.Dump();
      }
      if (c.writing != Writing::kNewFlexFile) {
        ASSERT_TRUE(WaitForScreen(session, "Choose 1 or 2 :")) << session.Dump();
        session.Type(Char(c.writing == Writing::kReplacedFlexFile ? U'1' : U'2'));
      }
      if (c.writing == Writing::kReplacedFlexFile && c.disk == Disk::kFull) {
        ASSERT_TRUE(WaitForScreen(session, "Enter description")) << session.Dump();
      }
      if (ScreenHas(session, "Enter description")) {
        session.TypeText("New text");
        session.Type(Named(KeyName::kEnter));
      }
      ASSERT_TRUE(WaitForScreen(session, "Press any key")) << session.Dump();
      EXPECT_TRUE(said()) << session.Dump();
      EXPECT_FALSE(ScreenHas(session, "Done!")) << session.Dump();
      session.Type(Char(U' '));
      ASSERT_TRUE(session.WaitForText(24, " F1 Help  F4 Write to E")) << session.Dump();
      session.Type(Named(KeyName::kEscape));
      break;
    case Writing::kInfoLine:
      session.Type(F(4, kAlt));
      ASSERT_TRUE(session.WaitFor([&] { return session.Cursor().visible; })) << session.Dump();
      session.TypeText(" and more");
      session.Type(Named(KeyName::kEnter));
      ASSERT_TRUE(session.WaitFor(said)) << session.Dump();
      ASSERT_TRUE(WaitForScreen(session, "Press any key")) << session.Dump();
      session.Type(Char(U' '));
      // The old text on the screen.
      ASSERT_TRUE(session.WaitForText(4, "File info : CUSTOMER")) << session.Dump();
      EXPECT_EQ(session.Text(5, 5, 51), "Customer defaults, Map 1: menus, ringer and display")
          << session.Dump();
      break;
  }
  ASSERT_TRUE(BrowserBack(session)) << session.Dump();
  session.Type(Named(KeyName::kEscape));
  ASSERT_TRUE(session.WaitForExit()) << session.Dump();
  EXPECT_EQ(session.Exit()->Describe(), "exit code 0");

  const bool undo_made = (c.writing == Writing::kUndoFile || mid_run) && c.disk == Disk::kFull;
  for (const auto& [name, text] : before) {
    if (name == "undo.flx" && undo_made) continue;
    EXPECT_EQ(dir.Read(name), text) << name;
  }
  EXPECT_FALSE(dir.Has("NEWONE.FLX")) << dir.Read("NEWONE.FLX");
  if (c.writing == Writing::kUndoFile) {
    plug.Stop();
    EXPECT_EQ(ReadImage(box_dir.Path("after.img")), ReadImage(radio))
        << "written without an undo file";
  }
  if (undo_made && dir.Has("undo.flx")) {
    plug.Stop();
    const Image old_contents = ReadImage(radio);
    const Image undo = ReadUndo(dir.Path("undo.flx"), old_contents);
    if (mid_run) {
      EXPECT_GE(undo.size(), 5u);
      const Image after = ReadImage(box_dir.Path("after.img"));
      ExpectOldOrNew(after, old_contents, ReadImage(flexed));
      for (const auto& [address, data] : after) {
        if (data != old_contents.at(address)) {
          EXPECT_TRUE(undo.contains(address))
              << "changed without its undo record: " << address.first;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Writings, DiskRefuses, ::testing::ValuesIn(DiskCases()),
                         [](const ::testing::TestParamInfo<DiskCase>& param_info) {
                           return param_info.param.name;
                         });

// The resident memory of a process in kB, from /proc/<pid>/status; -1 when
// it cannot be read.
long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Bytes the tty holds that its reader has not taken yet; -1 when it cannot
// be asked.
int UnreadBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int count = -1;
  if (::ioctl(fd, FIONREAD, &count) != 0) count = -1;
  ::close(fd);
  return count;
}

// The box floods the line with random bytes of every value while the
// browser waits: for 10 s here, where a technician might meet a minute of
// it; the program reads it all in the same memory, its screen shows none of
// it and takes keys meanwhile, and the link works once the flood is over.
TEST(BoxFloods, WhileTheBrowserWaitsTheProgramStaysInItsMemoryAndUsable) {
  constexpr int kFloodMs = 10'000;
  ScratchDirectory dir;
  dir.Write("ALPHA.FLX", "$Alpha radio setup\r\n#2A:01/05\r\n01 02 03 04 05 \r\n");
  dir.Write("CUSTOMER.FLX", FileText(kSampleData + "CUSTOMER.FLX"));
  PluggedBox plug(dir);
  ASSERT_TRUE(plug.Plug({"--radio-on", "--eeprom=" + kSampleRadio, "--flood-after=1500",
                         "--flood-for=" + std::to_string(kFloodMs)}));
  auto session = StartOn(plug, dir);
  ASSERT_TRUE(session->WaitForText(4, "File info : ALPHA", kBrowserShown)) << session->Dump();
  const std::string screen = session->Dump();

  // 2 s into the flood (about 960 bytes a second at 9600 baud).
  auto flooded = [&](std::size_t bytes) { return plug.Received().size() >= bytes; };
  ASSERT_TRUE(PollFor(
      *session, [&] { return flooded(2000); }, milliseconds(6000)));
  const long resident_early = ResidentKilobytes(session->Pid());
  ASSERT_GT(resident_early, 0);

  // Keys are taken meanwhile, and nothing of the flood reaches the screen.
  EXPECT_EQ(session->Dump(), screen);
  session->Type(Named(KeyName::kDown));
  ASSERT_TRUE(session->WaitForText(4, "File info : CUSTOMER")) << session->Dump();
  session->Type(Named(KeyName::kUp));
  ASSERT_TRUE(session->WaitForText(4, "File info : ALPHA")) << session->Dump();

  // The flood ends once its bytes stop coming.
  std::size_t received = 0;
  ASSERT_TRUE(PollFor(
      *session,
      [&] {
        const std::size_t now = plug.Received().size();
        const bool still = now == received && now >= 8000;
        received = now;
        return still;
      },
      milliseconds(kFloodMs + 5000)));
  // Read every 20 ms, the count stands still only once the box is quiet:
  // poll once more over a longer gap to be sure.
  session->Pump(milliseconds(300));
  ASSERT_EQ(plug.Received().size(), received);
  // All of it was read, none left waiting in the device.
  EXPECT_EQ(UnreadBytes(fs::read_symlink(plug.Device()).string()), 0);
  const long resident_late = ResidentKilobytes(session->Pid());
  std::printf("flood: %zu bytes in %d ms; VmRSS %ld kB two seconds in, %ld kB at its end\n",
              received, kFloodMs, resident_early, resident_late);
  // A page at most: keeping even one byte of each would take two. Not under
  // AddressSanitizer, which keeps freed blocks and the stack of every
  // allocation, so that resident memory says nothing of the program's own.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LE(resident_late - resident_early, 4) << "kB more after the flood";
#endif
  EXPECT_EQ(session->Dump(), screen);
  EXPECT_TRUE(session->Running());

  // The link works: the quiet link test, and a run of flexing.
  const int bells = session->Bells();
  const std::string status = "\x02\x01\xEC\xEF\x03";
  const int status_requests = Occurrences(plug.Sent(), Bytes(status.begin(), status.end()));
  session->Type(F(10));
  ASSERT_TRUE(PollFor(
      *session,
      [&] {
        return Occurrences(plug.Sent(), Bytes(status.begin(), status.end())) > status_requests;
      },
      milliseconds(3000)));
  session->Pump(milliseconds(300));
  EXPECT_EQ(session->Bells(), bells);
  session->Type(Named(KeyName::kDown));
  ASSERT_TRUE(session->WaitForText(4, "File info : CUSTOMER")) << session->Dump();
  session->Type(Named(KeyName::kEnter));
  ASSERT_TRUE(WaitForScreen(*session, "Operation compleeted succesfully !", milliseconds(15000)))
      << session->Dump();
  session->Type(Char(U' '));
  ASSERT_TRUE(BrowserBack(*session)) << session->Dump();
  session->Type(Named(KeyName::kEscape));
  ASSERT_TRUE(session->WaitForExit()) << session->Dump();
  EXPECT_EQ(session->Exit()->Describe(), "exit code 0");
  EXPECT_EQ(session->TermiosDifference(), "");
}

}  // namespace
}  // namespace e2e
