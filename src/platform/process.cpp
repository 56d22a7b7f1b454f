/*
 * Ends the process in order and holds back text until the plain screen returns. Halt runs the exit
 * chain, flushes the kept text and calls std::exit; FatalEnd gets there through the installed
 * handler or directly. Text written while output is deferred gathers in one string for each
 * stream. Deferral must be switched off before the last flush, which otherwise writes nothing.
 */
#include "platform/process.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace platform {

namespace {

struct ExitChain {
  std::vector<std::pair<int, std::function<void()>>> procedures;
  int next_id = 1;
  bool ran = false;
};

// Built on first use, so that a static initializer elsewhere can already add a procedure.
ExitChain& Chain() {
  static ExitChain chain;
  return chain;
}

struct StandardOutput {
  bool deferred = false;
  std::string kept;
  std::string kept_error;
};

StandardOutput& Output() {
  static StandardOutput output;
  return output;
}

void WriteAll(std::string_view text, int descriptor = STDOUT_FILENO) {
  while (!text.empty()) {
    ssize_t written = ::write(descriptor, text.data(), text.size());
    // A short write goes round again with the rest; an error or a zero count drops it, so that a
    // closed output cannot hold the loop forever.
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

int AddExitProcedure(std::function<void()> procedure) {
  ExitChain& chain = Chain();
  int id = chain.next_id++;
  chain.procedures.emplace_back(id, std::move(procedure));
  return id;
}

void RemoveExitProcedure(int id) {
  auto& procedures = Chain().procedures;
  std::erase_if(procedures, [id](const auto& entry) { return entry.first == id; });
}

void RunExitProcedures() {
  ExitChain& chain = Chain();
  // A procedure that halts again must not run the chain a second time.
  while (!chain.procedures.empty()) {
    // Taken off the chain before it runs: if the newest of procedures 1, 2 and 3 calls Halt, the
    // nested run goes on with 2 and then 1.
    auto procedure = std::move(chain.procedures.back().second);
    chain.procedures.pop_back();
    procedure();
  }
  FlushStandardOutput();
}

std::string VisibleText(std::string_view text) {
  std::string visible;
  visible.reserve(text.size());
  for (char c : text) {
    // Unsigned, so that 80h to FFh compare above 7Fh and not as negative numbers.
    const auto byte = static_cast<std::uint8_t>(c);
    const bool plain =
        (byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\r' || byte == '\t';
    visible += plain ? std::string(1, c) : GlyphUtf8(byte);
  }
  return visible;
}

void WriteStandardOutput(std::string_view text) {
  // What the program says may hold bytes of a command line or of the box;
  // as on its screen, each shows as its glyph, never as a control.
  const std::string visible = VisibleText(text);
  if (Output().deferred) {
    Output().kept.append(visible);
  } else {
    WriteAll(visible);
  }
}

void WriteStandardError(std::string_view text) {
  if (Output().deferred) {
    Output().kept_error.append(text);
  } else {
    WriteAll(text, STDERR_FILENO);
  }
}

void SetStandardOutputDeferred(bool deferred) {
  // The flag changes first, since FlushStandardOutput does nothing while it is set.
  Output().deferred = deferred;
  if (!deferred) FlushStandardOutput();
}

// Standard output goes first, then standard error; the order in which the two were mixed is not
// kept.
void FlushStandardOutput() {
  if (Output().deferred) return;
  std::string kept = std::move(Output().kept);
  Output().kept.clear();
  WriteAll(kept);
  std::string kept_error = std::move(Output().kept_error);
  Output().kept_error.clear();
  WriteAll(kept_error, STDERR_FILENO);
}

namespace {

std::function<void()>& FatalEndSlot() {
  static std::function<void()> procedure;
  return procedure;
}

}  // namespace

void SetFatalEnd(std::function<void()> procedure) { FatalEndSlot() = std::move(procedure); }

[[noreturn]] void FatalEnd() {
  if (const std::function<void()>& procedure = FatalEndSlot()) procedure();
  Halt(0);
}

[[noreturn]] void Halt(int exit_code) {
  // Must come before std::exit, which destroys static objects, the chain and the kept text among
  // them.
  RunExitProcedures();
  std::exit(exit_code);
}

}  // namespace platform
