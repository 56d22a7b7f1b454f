// vexobox-sim: the simulated VEXO-Box and radio as a program. Prints the pty's
// slave path on one line, then plays the box until SIGTERM or SIGINT (or, with
// --once, until the program on the slave side has gone). SIGUSR1 makes it
// hang up at once, as a box does that is switched off.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sim/box_sim.h"

namespace {

constexpr const char* kVersion = "vexobox-sim 1.00\n";

// Nothing ties this text to the tables in Flags and ValuedOptions, so an option added or changed
// there must be edited here by hand.
constexpr const char* kUsage =
    "usage: vexobox-sim [options]\n"
    "  --help, -h             this list of options\n"
    "  --version              the simulator's version\n"
    "  --once                 end when the program on the slave side has closed it\n"
    "  --log=FILE             every byte both ways: \"<micros> pc>box|box>pc <hex>\"\n"
    "  --eeprom=FILE          load the radio's EEPROM from a Flex-file\n"
    "  --save-eeprom=FILE     save the radio's EEPROM to a Flex-file at the end\n"
    "  --versions=HEX         the 11 version bytes of the answer C4 (22 hex digits)\n"
    "  --radio-on             the radio is on at start\n"
    "  --presses=N            power-key presses that switch the radio on (1)\n"
    "  --power-delay=MS       time the radio takes to come on (300)\n"
    "  --baud=N               the box's line speed at start: 9600, 19200, 38400\n"
    "  --monitor              start in the monitor (implied by --baud other than 9600)\n"
    "  --nak | --nak-then-ack | --silent | --stray=HH\n"
    "                         how request frames are acknowledged\n"
    "  --bad-checksum         answer frames carry a wrong checksum\n"
    "  --answer-delay=MS      time from the ACK to the answer frame (2)\n"
    "  --xoff-after=N         send XOFF after acknowledging N request frames\n"
    "  --xoff-hold=MS         and XON this long after it (default: never)\n"
    "  --read-answer=HH       answer element reads with this code (F0, F1, F2, ...)\n"
    "  --write-answer=HH      answer element writes with this code\n"
    "  --answer-element=ID    only for this element ID (decimal)\n"
    "  --version-answer=HH    answer the version request with this code\n"
    "  --length-delta=N       a write leaves the element N bytes longer (or shorter)\n"
    "  --corrupt-byte=N       a write stores byte N inverted\n"
    "  --create-on-write      writes to unknown elements create them\n"
    "  --hangup-after=N       close the line after N request frames\n"
    "  --hangup-after-bytes=N close the line right after hearing N bytes\n"
    "  --noise=SEED           a noisy line from this seed, with chances per million\n"
    "  --garble=PPM           that a byte arrives as another\n"
    "  --mute=PPM             that a byte is lost\n"
    "  --flip=PPM             that a byte has one bit flipped\n"
    "  --double=PPM           that a byte arrives twice\n"
    "  --late-ack=PPM         that a request's ACK (and answer) leaves late\n"
    "  --late-ack-ms=MS       by this long (300)\n"
    "  --stray-frame=PPM      that an answer is followed by a frame that answers nothing\n"
    "  --flood-after=MS       send random bytes back to back from MS after the start\n"
    "  --flood-for=MS         for this long\n"
    "  --flash-code[=NAME]    the box holds radio software at start (its name line)\n"
    "  --flash-state=N        answer the flash state query with N (-1: no answer)\n"
    "  --flash-time=MS        flashing a radio takes this long (43000)\n"
    "  --notify-after=SECONDS a radio asks for software this long after the start:\n"
    "                         flashed with code in RAM, else \"Mobile requests flashing.\"\n"
    "  --load-record-us=N     storing one loaded S-record takes N microseconds; the\n"
    "                         box holds the line with XOFF while its buffer is full\n"
    "  --load-complaint-after=N  the box complains after N records and stops loading\n"
    "  --wrong-load-checksum  the checksum printed after a load is one too high\n"
    "  --ignore-load          the load command LS goes unanswered\n"
    "  --silent-after-load    no checksum line and no prompt after a load\n"
    "  --clean-max-baud=N     above this speed the box's output arrives garbled\n"
    "  --silent-command=WORD  the monitor takes this command (its first word; empty:\n"
    "                         an empty line) without a word; may be given more than once\n"
    "  --refuse=HEX           NAK the request frame with this content (EF01: the rate\n"
    "                         19200 refused); may be given more than once\n"
    "  --flip-closed          the radio's flip is closed\n"
    "  --no-sim               no SIM card in the radio\n"
    "  --ringer               the radio's ringer rings\n"
    "  --silent-after-display=N  fall silent after answering N display queries\n"
    "  --no-pacing            bytes without line time\n"
    "SIGUSR1 makes the box hang up at once.\n";

// Index 0 is the end to read, 1 the end to write. They are global because a signal handler gets no
// argument through which it could reach them, and main opens them before it installs the handlers.
int stop_pipe[2] = {-1, -1};
int hangup_pipe[2] = {-1, -1};

// Only writes a byte, since write is one of the few calls allowed in a signal handler. Run is
// given the other end of this pipe. The result can be ignored: if the pipe is full, a stop byte is
// already waiting in it.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = write(stop_pipe[1], &byte, 1);
}

void OnHangUpSignal(int) {
  // Must not be 0, which tells the hang-up thread to end.
  const char byte = 1;
  [[maybe_unused]] ssize_t written = write(hangup_pipe[1], &byte, 1);
}

// The box's controls may be used from any thread, not from a signal handler:
// a thread of its own takes the hang-up signal's bytes and hangs the box up
// (a count of bytes heard that is reached at once). A 0 byte ends it.
std::thread HangUpOnSignal(sim::BoxSimulator& box) {
  // The thread holds the box by reference, so it has to be joined before the box is destroyed.
  return std::thread([&box] {
    char byte = 0;
    // Blocks until a byte comes. A read error ends the loop just as a 0 byte does, which is why
    // the hang-up signal is installed with SA_RESTART.
    while (read(hangup_pipe[0], &byte, 1) == 1 && byte != 0) {
      // SetScenario takes a whole scenario, so the change starts from the current one to keep its
      // other settings.
      sim::Scenario scenario = box.CurrentScenario();
      scenario.hangup_after_bytes = 0;
      box.SetScenario(scenario);
    }
  });
}

// Takes the text only if all of it is one number that fits the type of value. Empty text, "12x", a
// leading "+" and a "0x" prefix are all turned down. A number out of range leaves value as it was,
// but "12x" has already stored 12 when it fails.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// Two digits make one byte, without separators: "EF01" gives EF and 01. Empty text succeeds with
// no bytes, so callers that need some must check the size themselves. After a failure the list may
// hold the pairs read so far.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t byte = 0;
    if (!ParseNumber(text.substr(i, 2), byte, 16)) return false;
    bytes.push_back(byte);
  }
  return true;
}

constexpr const char* kSampleImageName = "Sample radio software 1.00";
constexpr std::uint32_t kSampleImageBytes = 131072;
constexpr std::uint16_t kSampleImageChecksum = 0x3A5C;

// The name is the only part that can be chosen; size and checksum are the sample's in either case.
sim::FlashCode SampleFlashCode(std::string_view name) {
  return {std::string(name.empty() ? kSampleImageName : name), kSampleImageBytes,
          kSampleImageChecksum};
}

// The functions in the option tables write straight into this object, so it must stay in place for
// as long as the tables are used.
struct Options {
  sim::Scenario scenario;
  std::string log_path;
  std::string eeprom_path;
  std::string save_path;
  // Empty when the option wasn't given; the box's own version bytes are then left alone.
  std::vector<std::uint8_t> versions;
  // Kept apart from the scenario because the line speed has a say too; Settle joins the two.
  bool monitor = false;
};

// An option applies its value (empty for a flag) and says whether it took it.
using Apply = std::function<bool(std::string_view value)>;

// The name includes the leading dashes, as typed.
struct Option {
  std::string_view name;
  Apply apply;
};

// Wraps a change that can't fail. The value is ignored: ParseOptions looks up flags only for
// arguments without "=".
Apply Set(std::function<void()> change) {
  return [change = std::move(change)](std::string_view) {
    change();
    return true;
  };
}

// Empty text is refused, so "--log=" is reported as a bad value and isn't taken as no log.
Apply TextInto(std::string& field) {
  return [&field](std::string_view value) {
    field = value;
    return !value.empty();
  };
}

// The type of the field sets the range that is accepted. The field is held by reference and
// written when the option is applied, not when the table is built.
template <typename Number>
Apply NumberInto(Number& field, int base = 10) {
  return [&field, base](std::string_view value) { return ParseNumber(value, field, base); };
}

// The options written without a value.
std::vector<Option> Flags(Options& options) {
  // A reference, not a copy: the functions returned here run after this call has ended and must
  // reach the caller's Options. The four options that set ack, --stray among them, share one
  // field, so the last one on the command line wins.
  sim::Scenario& scenario = options.scenario;
  return {
      {"--once", Set([&] { scenario.exit_when_slave_closes = true; })},
      {"--radio-on", Set([&] { scenario.radio_on = true; })},
      {"--monitor", Set([&] { options.monitor = true; })},
      {"--nak", Set([&] { scenario.ack = sim::AckMode::kNakAlways; })},
      {"--nak-then-ack", Set([&] { scenario.ack = sim::AckMode::kNakThenAck; })},
      {"--silent", Set([&] { scenario.ack = sim::AckMode::kSilent; })},
      {"--bad-checksum", Set([&] { scenario.bad_answer_checksum = true; })},
      {"--create-on-write", Set([&] { scenario.create_on_write = true; })},
      {"--flash-code", Set([&] { scenario.flash_code = SampleFlashCode({}); })},
      {"--wrong-load-checksum", Set([&] { scenario.wrong_load_checksum = true; })},
      {"--ignore-load", Set([&] { scenario.ignore_load_command = true; })},
      {"--silent-after-load", Set([&] { scenario.silent_after_load = true; })},
      {"--no-pacing", Set([&] { scenario.pace_input = scenario.pace_output = false; })},
      {"--flip-closed", Set([&] { scenario.flip_closed = true; })},
      {"--no-sim", Set([&] { scenario.sim_inserted = false; })},
      {"--ringer", Set([&] { scenario.ringer_active = true; })},
  };
}

// The options written as --name=value.
std::vector<Option> ValuedOptions(Options& options) {
  // A reference for the same reason as in Flags. An entry that uses NumberInto alone checks no
  // more than that the number fits its field; a narrower range needs a function of its own, as
  // some entries below have.
  sim::Scenario& scenario = options.scenario;
  return {
      {"--log", TextInto(options.log_path)},
      {"--eeprom", TextInto(options.eeprom_path)},
      {"--save-eeprom", TextInto(options.save_path)},
      {"--versions",
       [&](std::string_view value) {
         // Eleven bytes exactly, so 22 digits; ParseHexBytes alone would take any even number of
         // them.
         return ParseHexBytes(value, options.versions) && options.versions.size() == 11;
       }},
      {"--presses", NumberInto(scenario.presses_to_power_on)},
      {"--power-delay", NumberInto(scenario.power_on_delay_ms)},
      {"--baud", NumberInto(scenario.start_baud)},
      {"--stray",
       [&](std::string_view value) {
         scenario.ack = sim::AckMode::kStrayByte;
         return ParseNumber(value, scenario.stray_byte, 16);
       }},
      {"--answer-delay", NumberInto(scenario.answer_delay_ms)},
      {"--xoff-after", NumberInto(scenario.xoff_after_frames)},
      {"--xoff-hold", NumberInto(scenario.xoff_hold_ms)},
      {"--read-answer", NumberInto(scenario.read_answer, 16)},
      {"--write-answer", NumberInto(scenario.write_answer, 16)},
      {"--answer-element", NumberInto(scenario.answer_element)},
      {"--version-answer", NumberInto(scenario.version_answer, 16)},
      {"--length-delta", NumberInto(scenario.stored_length_delta)},
      {"--corrupt-byte", NumberInto(scenario.corrupt_stored_byte)},
      {"--hangup-after", NumberInto(scenario.hangup_after_frames)},
      {"--hangup-after-bytes", NumberInto(scenario.hangup_after_bytes)},
      {"--noise", NumberInto(scenario.noise.seed)},
      {"--garble", NumberInto(scenario.noise.garble_ppm)},
      {"--mute", NumberInto(scenario.noise.mute_ppm)},
      {"--flip", NumberInto(scenario.noise.flip_ppm)},
      {"--double", NumberInto(scenario.noise.double_ppm)},
      {"--late-ack", NumberInto(scenario.noise.late_ack_ppm)},
      {"--late-ack-ms", NumberInto(scenario.noise.late_ack_ms)},
      {"--stray-frame", NumberInto(scenario.noise.stray_frame_ppm)},
      {"--flood-after", NumberInto(scenario.flood_after_ms)},
      {"--flood-for", NumberInto(scenario.flood_ms)},
      {"--flash-code",
       [&](std::string_view value) {
         // The form with "=" needs a name. The bare --flash-code in Flags uses the sample's name
         // instead.
         scenario.flash_code = SampleFlashCode(value);
         return !value.empty();
       }},
      {"--flash-state",
       [&](std::string_view value) {
         // Read into a local first, so that the scenario changes only once the range is known to
         // be right.
         int state = 0;
         if (!ParseNumber(value, state) || state < sim::kFlashStateUnanswered || state > 255) {
           return false;
         }
         scenario.flash_state = state;
         return true;
       }},
      {"--flash-time", NumberInto(scenario.flash_ms)},
      {"--load-record-us", NumberInto(scenario.load_record_us)},
      {"--load-complaint-after", NumberInto(scenario.load_complaint_after_records)},
      {"--clean-max-baud", NumberInto(scenario.clean_output_max_baud)},
      {"--silent-command",
       [&](std::string_view value) {
         std::string word(value);
         // In upper case, so that "ls" and "LS" give the same word. The cast to unsigned char is
         // needed because toupper is undefined for negative values. An empty word is let through
         // on purpose, as it stands for an empty line.
         for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         scenario.silent_commands.push_back(std::move(word));
         return true;
       }},
      {"--refuse",
       [&](std::string_view value) {
         std::vector<std::uint8_t> content;
         // Needs 1 to 255 bytes. Each use of the option adds one more content to the list.
         if (!ParseHexBytes(value, content) || content.empty() || content.size() > 255)
           return false;
         scenario.refused_requests.push_back(std::move(content));
         return true;
       }},
      {"--silent-after-display", NumberInto(scenario.silent_after_display_queries)},
      {"--notify-after",
       [&](std::string_view value) {
         int seconds = 0;
         // The limit of one day also keeps the product below inside an int: 86400 seconds make
         // 86400000 ms, while 3000000 seconds would overflow 32 bits.
         if (!ParseNumber(value, seconds) || seconds < 0 || seconds > 86400) return false;
         scenario.request_flashing_after_ms = seconds * 1000;
         return true;
       }},
  };
}

// One argument: its name, and its value after the first "=" if it has one.
struct Argument {
  // Both views point into the argument text and own nothing.
  std::string_view name;
  std::optional<std::string_view> value;
};

Argument Split(std::string_view argument) {
  // Only the first "=" splits, so "--log=a=b" has the value "a=b". "--log=" has an empty value,
  // which is not the same as "--log" with none: the two are looked up in different tables.
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) return {argument, std::nullopt};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// The pointer leads into the table passed in, so it is good only while that table lives unchanged.
// Null means the name isn't there.
const Option* Find(const std::vector<Option>& options, std::string_view name) {
  for (const Option& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// What the options mean together, once all are read.
bool Settle(Options& options, std::string& error) {
  // Runs after the last argument, so the order of --baud and --monitor makes no difference.
  sim::Scenario& scenario = options.scenario;
  if (scenario.start_baud != 9600 && scenario.start_baud != 19200 && scenario.start_baud != 38400) {
    error = "--baud takes 9600, 19200 or 38400";
    return false;
  }
  // 19200 or 38400 starts in the monitor with or without --monitor; at 9600 the option decides.
  scenario.start_in_monitor = options.monitor || scenario.start_baud != 9600;
  return true;
}

// Applies the arguments from left to right and stops at the first bad one. Those before it have
// already changed options, so after a false result the caller shouldn't go on with them.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  const std::vector<Option> flags = Flags(options);
  const std::vector<Option> valued = ValuedOptions(options);
  for (int i = 1; i < argc; ++i) {
    const std::string_view text = argv[i];
    const Argument argument = Split(text);
    // The "=" alone picks the table: "--radio-on=1" and a bare "--log" are both reported as
    // unknown options.
    const Option* option = Find(argument.value ? valued : flags, argument.name);
    if (option == nullptr) {
      error = "unknown option " + std::string(text);
      return false;
    }
    if (!option->apply(argument.value.value_or(std::string_view{}))) {
      error = "bad value in " + std::string(text);
      return false;
    }
  }
  return Settle(options, error);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  // Taken only as the single argument. Next to others, --help, -h and --version reach
  // ParseOptions, which doesn't know them.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(kVersion, stdout);
    return 0;
  }
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "vexobox-sim: %s (--help lists the options)\n", error.c_str());
    // 2 stands for a wrong command line, 1 for a failure later on.
    return 2;
  }

  // Both pipes must be open before the handlers that write to them are installed. The write ends
  // don't block, so a handler can't stall on a full pipe. The read end of the hang-up pipe does
  // block, because its thread waits there.
  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(hangup_pipe, O_CLOEXEC) != 0 ||
      fcntl(hangup_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
    std::perror("vexobox-sim: pipe2");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  struct sigaction hang_up {};
  hang_up.sa_handler = OnHangUpSignal;
  sigemptyset(&hang_up.sa_mask);
  // Without this a SIGUSR1 delivered to the hang-up thread would make its read fail, and the
  // thread would end before it had hung up anything.
  hang_up.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &hang_up, nullptr);
  // A write to a closed pipe, such as stdout after its reader has gone, then fails with an error
  // and doesn't end the program.
  signal(SIGPIPE, SIG_IGN);

  sim::BoxSimulator box(options.scenario);
  // Nothing here reads the log back; the --log file holds it.
  box.Log().KeepEntries(false);
  if (!options.versions.empty()) box.SetVersions(options.versions);
  // The image and the log file come before Open, so a bad path ends the program before a slave
  // path has been printed.
  if (!options.eeprom_path.empty() && !box.LoadEeprom(options.eeprom_path)) {
    std::fprintf(stderr, "vexobox-sim: %s\n", box.ErrorText().c_str());
    return 1;
  }
  if (!options.log_path.empty() && !box.SetLogFile(options.log_path)) {
    std::fprintf(stderr, "vexobox-sim: %s\n", box.ErrorText().c_str());
    return 1;
  }
  if (!box.Open()) {
    std::fprintf(stderr, "vexobox-sim: %s\n", box.ErrorText().c_str());
    return 1;
  }
  std::printf("%s\n", box.SlavePath().c_str());
  // Into a pipe, stdout is buffered in full; without the flush a program waiting for the path
  // would get nothing while Run is busy.
  std::fflush(stdout);

  // From here to the join there must be no return: destroying a thread that is still joinable ends
  // the program through std::terminate. A SIGUSR1 that came earlier isn't lost, as its byte waits
  // in the pipe.
  std::thread hang_up_thread = HangUpOnSignal(box);
  // The result is kept for later, so that the thread is ended and the EEPROM saved even after a
  // failed run.
  const bool ok = box.Run(stop_pipe[0]);
  // The 0 byte is what ends the loop in HangUpOnSignal; without it the join would wait forever.
  const char end = 0;
  [[maybe_unused]] ssize_t written = write(hangup_pipe[1], &end, 1);
  // Once joined, the thread no longer touches the box, which is then saved and destroyed by this
  // thread alone.
  hang_up_thread.join();
  // If the save fails, its message is the one printed, and a failed run isn't reported on top of
  // it.
  if (!options.save_path.empty() && !box.SaveEeprom(options.save_path)) {
    std::fprintf(stderr, "vexobox-sim: %s\n", box.ErrorText().c_str());
    return 1;
  }
  if (!ok) {
    std::fprintf(stderr, "vexobox-sim: %s\n", box.ErrorText().c_str());
    return 1;
  }
  return 0;
}
