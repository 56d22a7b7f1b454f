// vexo: the VEXO-Box for scripts and production lines, from the command line
// to the exit status, with no screen.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/data_file.h"
#include "cli/download_command.h"
#include "cli/flex_command.h"
#include "cli/info_command.h"
#include "cli/invocation.h"
#include "cli/output.h"
#include "cli/port_box.h"
#include "cli/port_names.h"
#include "cli/production.h"
#include "cli/several_boxes.h"
#include "platform/command_host.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "platform/serial.h"
#include "platform/serial_devices.h"
#include "radio/write_journal.h"
#include "util/program_places.h"
#include "util/settings.h"

namespace {

using cli::Command;
using cli::ExitStatus;

int Exit(ExitStatus status) { return static_cast<int>(status); }

// An interrupted run ends as the shell shows a program the signal ended:
// 130 for SIGINT, 143 for SIGTERM, whatever became of the operation.
int ExitAfterInterrupt() { return 128 + platform::InterruptSignal(); }

// The extension of the files the subcommand takes, as the browser lists them.
std::string_view ExtensionOf(Command command) {
  // Info takes no file and does not ask for an extension, so everything but download can share the
  // Flex-file's.
  return command == Command::kDownload ? ".HEX" : ".FLX";
}

// One line a serial device: its path, the COM number that opens it, its
// /dev/serial/by-id names.
ExitStatus ListPorts() {
  const std::vector<platform::SerialDeviceEntry> devices = platform::ListSerialDevices();
  if (devices.empty()) cli::Complain("no serial devices found");
  for (const platform::SerialDeviceEntry& device : devices) {
    std::string line = device.path;
    for (int number = 1; number <= 4; ++number) {
      if (platform::ComPortDevice(number) == device.path) line += "  COM" + std::to_string(number);
    }
    for (const std::string& name : device.by_id) line += "  " + name;
    cli::Say(line);
  }
  return ExitStatus::kOk;
}

// What a script reading --json finds on standard output when the run fails.
void SayJsonFailure(int exit_code) {
  std::string_view code = "failed";
  if (exit_code == static_cast<int>(ExitStatus::kUsage)) code = "usage";
  if (exit_code == static_cast<int>(ExitStatus::kNoBox)) code = "no_box";
  if (exit_code > 128) code = "interrupted";
  cli::Say(cli::JsonError(code, cli::FirstComplaint(), cli::PortDevice()));
}

ExitStatus RunCommand(boxlink::BoxSession& session, const cli::Invocation& invocation,
                      const std::string& path) {
  switch (invocation.command) {
    case Command::kInfo: return cli::RunInfo(session, invocation.json);
    case Command::kFlex: return cli::RunFlex(session, path, invocation.undo_path);
    case Command::kDownload: return cli::RunDownload(session, path);
    case Command::kProduction:
      return cli::RunProduction(session, path, invocation.log_path, invocation.count);
    case Command::kPorts:
    case Command::kNone: break;
  }
  return ExitStatus::kUsage;
}

// The undo files the run is asked for: --undo's, or with several boxes one
// a port of it.
std::vector<std::string> UndoPaths(const cli::Invocation& invocation) {
  if (invocation.undo_path.empty()) return {};
  if (!invocation.SeveralBoxes()) return {invocation.undo_path};
  std::vector<std::string> paths;
  for (const cli::PortChoice& port : invocation.ports) {
    paths.push_back(cli::PortUndoPath(invocation.undo_path, port.Device()));
  }
  return paths;
}

// Why a run that writes into the radio may not start: its undo file or its
// journal would be written through a symbolic link or into what is no file,
// or two boxes would share an undo file. Empty when it may.
std::string RefusalToWrite(const cli::Invocation& invocation) {
  if (invocation.command != Command::kFlex && invocation.command != Command::kProduction) return {};
  const std::vector<std::string> undo_paths = UndoPaths(invocation);
  for (std::size_t i = 0; i < undo_paths.size(); ++i) {
    if (const platform::FileStatus place = platform::CheckOwnFilePlace(undo_paths[i]);
        !place.Ok()) {
      return "Can't create undo file (" + place.Error().Text() +
             "); nothing is written into the radio";
    }
    for (std::size_t k = 0; k < i; ++k) {
      if (undo_paths[k] == undo_paths[i]) {
        return "two ports would share the undo file " + undo_paths[i] +
               "; nothing is written into the radio";
      }
    }
  }
  std::string refusal;
  static_cast<void>(radio::JournalReadyForWrite(refusal));
  return refusal;
}

// The run on the one port of the settings; kNoBox when its box cannot be
// reached.
ExitStatus RunOnTheBox(const cli::Invocation& invocation, const std::string& path) {
  cli::PortBox box(cli::SettingsPort());
  // Whatever way the run ends, the port is given back.
  const int give_back =
      platform::AddExitProcedure([&box] { box.Release(cli::RadioAtEnd::kAsItIs); });
  std::string reason;
  ExitStatus status = ExitStatus::kNoBox;
  if (!cli::ConnectBox(box, reason)) {
    cli::Complain(platform::InterruptRequested() ? std::string("interrupted") : reason);
  } else {
    // A run interrupted during the bring-up does not begin.
    status = platform::InterruptRequested() ? ExitStatus::kFailed
                                            : RunCommand(box.Session(), invocation, path);
    box.Release(invocation.command == Command::kDownload ? cli::RadioAtEnd::kAsItIs
                                                         : cli::RadioAtEnd::kSwitchedOff);
  }
  platform::RemoveExitProcedure(give_back);
  return status;
}

int Run(const std::string& program_path, const std::vector<std::string>& arguments,
        cli::Invocation& invocation) {
  util::RunSettings& settings = util::Settings();
  std::string error;
  if (!cli::ParseInvocation(arguments, settings, invocation, error)) {
    cli::Complain(error);
    cli::Prompt(cli::UsageText());
    return Exit(ExitStatus::kUsage);
  }
  if (invocation.help) {
    std::fputs(cli::HelpText().c_str(), stdout);
    return Exit(ExitStatus::kOk);
  }
  if (invocation.version) {
    std::fputs(cli::VersionText().c_str(), stdout);
    return Exit(ExitStatus::kOk);
  }
  if (invocation.command == Command::kPorts) return Exit(ListPorts());
  if (settings.DataDir.empty()) {
    settings.DataDir = util::DefaultDataDirectory(util::ProgramDirectory(program_path));
  }

  std::string path;
  if (invocation.command != Command::kInfo) {
    path = cli::FindDataFile(invocation.file, settings.DataDir, ExtensionOf(invocation.command));
    if (path.empty()) {
      cli::Complain(invocation.file + ": no such file here or in the data directory " +
                    settings.DataDir);
      return Exit(ExitStatus::kUsage);
    }
  }

  platform::CommandHost host;
  platform::SetHost(&host);
  platform::SetFatalEnd([] { platform::Halt(Exit(ExitStatus::kFailed)); });
  radio::StartWriteJournal("vexo", radio::JournalPath());
  if (const std::string refusal = RefusalToWrite(invocation); !refusal.empty()) {
    cli::Complain(refusal);
    radio::StopWriteJournal();
    return Exit(ExitStatus::kFailed);
  }

  const ExitStatus status = invocation.SeveralBoxes() ? cli::RunSeveralBoxes(invocation, path)
                                                      : RunOnTheBox(invocation, path);
  radio::StopWriteJournal();
  platform::RunExitProcedures();
  platform::SetHost(nullptr);
  if (platform::InterruptRequested()) {
    // The production line says where it ended, a box not reached why.
    if (invocation.command != Command::kProduction && status != ExitStatus::kNoBox) {
      cli::Complain("interrupted");
    }
    return ExitAfterInterrupt();
  }
  return Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program_path = argc > 0 ? argv[0] : "vexo";
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  cli::Invocation invocation;
  const int exit_code = Run(program_path, arguments, invocation);
  // Only info answers in JSON; --json given to another subcommand is a usage error.
  const bool json = invocation.json &&
                    (invocation.command == Command::kInfo || invocation.command == Command::kNone);
  if (json && exit_code != 0) SayJsonFailure(exit_code);
  return exit_code;
}
