// vexobox-sim: the simulated VEXO-Box and radio as a program. Prints the pty's
// slave path on one line, then plays the box until SIGTERM or SIGINT (or, with
// --once, until the program on the slave side has gone).

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/box_sim.h"

namespace {

constexpr const char* kUsage =
    "usage: vexobox-sim [options]\n"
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
    "  --flash-code[=NAME]    the box holds radio software at start (its name line)\n"
    "  --flash-state=N        answer the flash state query with N (-1: no answer)\n"
    "  --flash-time=MS        flashing a radio takes this long (43000)\n"
    "  --notify-after=SECONDS a radio asks for software this long after the start:\n"
    "                         flashed with code in RAM, else \"Mobile requests flashing.\"\n"
    "  --no-pacing            bytes without line time\n";

int stop_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = write(stop_pipe[1], &byte, 1);
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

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

sim::FlashCode SampleFlashCode(std::string_view name) {
  return {std::string(name.empty() ? kSampleImageName : name), kSampleImageBytes,
          kSampleImageChecksum};
}

struct Options {
  sim::Scenario scenario;
  std::string log_path;
  std::string eeprom_path;
  std::string save_path;
  std::vector<std::uint8_t> versions;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  sim::Scenario& scenario = options.scenario;
  bool monitor = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view{} : argument.substr(equals + 1);
    const std::vector<std::pair<std::string_view, std::function<bool()>>> flags = {
        {"--once", [&] { return scenario.exit_when_slave_closes = true; }},
        {"--radio-on", [&] { return scenario.radio_on = true; }},
        {"--monitor", [&] { return monitor = true; }},
        {"--nak", [&] { scenario.ack = sim::AckMode::kNakAlways; return true; }},
        {"--nak-then-ack", [&] { scenario.ack = sim::AckMode::kNakThenAck; return true; }},
        {"--silent", [&] { scenario.ack = sim::AckMode::kSilent; return true; }},
        {"--bad-checksum", [&] { return scenario.bad_answer_checksum = true; }},
        {"--create-on-write", [&] { return scenario.create_on_write = true; }},
        {"--flash-code",
         [&] {
           scenario.flash_code = SampleFlashCode({});
           return true;
         }},
        {"--no-pacing",
         [&] {
           scenario.pace_input = scenario.pace_output = false;
           return true;
         }},
    };
    const std::vector<std::pair<std::string_view, std::function<bool()>>> valued = {
        {"--log", [&] { options.log_path = value; return !value.empty(); }},
        {"--eeprom", [&] { options.eeprom_path = value; return !value.empty(); }},
        {"--save-eeprom", [&] { options.save_path = value; return !value.empty(); }},
        {"--versions",
         [&] { return ParseHexBytes(value, options.versions) && options.versions.size() == 11; }},
        {"--presses", [&] { return ParseNumber(value, scenario.presses_to_power_on); }},
        {"--power-delay", [&] { return ParseNumber(value, scenario.power_on_delay_ms); }},
        {"--baud", [&] { return ParseNumber(value, scenario.start_baud); }},
        {"--stray",
         [&] {
           scenario.ack = sim::AckMode::kStrayByte;
           return ParseNumber(value, scenario.stray_byte, 16);
         }},
        {"--answer-delay", [&] { return ParseNumber(value, scenario.answer_delay_ms); }},
        {"--xoff-after", [&] { return ParseNumber(value, scenario.xoff_after_frames); }},
        {"--xoff-hold", [&] { return ParseNumber(value, scenario.xoff_hold_ms); }},
        {"--read-answer", [&] { return ParseNumber(value, scenario.read_answer, 16); }},
        {"--write-answer", [&] { return ParseNumber(value, scenario.write_answer, 16); }},
        {"--answer-element", [&] { return ParseNumber(value, scenario.answer_element); }},
        {"--version-answer", [&] { return ParseNumber(value, scenario.version_answer, 16); }},
        {"--length-delta", [&] { return ParseNumber(value, scenario.stored_length_delta); }},
        {"--corrupt-byte", [&] { return ParseNumber(value, scenario.corrupt_stored_byte); }},
        {"--hangup-after", [&] { return ParseNumber(value, scenario.hangup_after_frames); }},
        {"--flash-code",
         [&] {
           scenario.flash_code = SampleFlashCode(value);
           return !value.empty();
         }},
        {"--flash-state",
         [&] {
           int state = 0;
           if (!ParseNumber(value, state) || state < sim::kFlashStateUnanswered || state > 255) {
             return false;
           }
           scenario.flash_state = state;
           return true;
         }},
        {"--flash-time", [&] { return ParseNumber(value, scenario.flash_ms); }},
        {"--notify-after",
         [&] {
           int seconds = 0;
           if (!ParseNumber(value, seconds) || seconds < 0 || seconds > 86400) return false;
           scenario.request_flashing_after_ms = seconds * 1000;
           return true;
         }},
    };
    bool known = false;
    bool ok = false;
    for (const auto& [flag, apply] : equals == std::string_view::npos ? flags : valued) {
      if (flag == name) {
        known = true;
        ok = apply();
        break;
      }
    }
    if (!known) {
      error = "unknown option " + std::string(argument);
      return false;
    }
    if (!ok) {
      error = "bad value in " + std::string(argument);
      return false;
    }
  }
  if (scenario.start_baud != 9600 && scenario.start_baud != 19200 && scenario.start_baud != 38400) {
    error = "--baud takes 9600, 19200 or 38400";
    return false;
  }
  scenario.start_in_monitor = monitor || scenario.start_baud != 9600;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!ParseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "vexobox-sim: %s (--help lists the options)\n", error.c_str());
    return 2;
  }

  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("vexobox-sim: pipe2");
    return 1;
  }
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  sim::BoxSimulator box(options.scenario);
  if (!options.versions.empty()) box.SetVersions(options.versions);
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
  std::fflush(stdout);

  const bool ok = box.Run(stop_pipe[0]);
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
