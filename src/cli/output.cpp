#include "cli/output.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "radio/write_journal.h"

namespace cli {

namespace {

// The ports' threads say their lines at once: each line goes out in one
// write of the stream, which the stream's own lock keeps whole.
void Put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The port's device and ": ", in the thread of a port of several.
std::string& LinePrefix() {
  thread_local std::string prefix;
  return prefix;
}

// Each line of the text after the prefix (the text's last line too when it
// is no whole line, as a prompt is).
std::string Prefixed(std::string_view lead, std::string_view text) {
  std::string lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines += std::string(lead) + LinePrefix();
    lines.append(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

std::mutex& FirstComplaintMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& FirstComplaintText() {
  static std::string text;
  return text;
}

}  // namespace

void Say(std::string_view line) { Put(stdout, Prefixed("", std::string(line) + "\n")); }

std::string FirstComplaint() {
  const std::lock_guard lock(FirstComplaintMutex());
  return FirstComplaintText();
}

void Complain(std::string_view text) {
  const std::string plain = PlainLines(text);
  {
    const std::lock_guard lock(FirstComplaintMutex());
    if (FirstComplaintText().empty()) FirstComplaintText() = plain;
  }
  Put(stderr, Prefixed("vexo: ", plain + "\n"));
}

void Prompt(std::string_view text) { Put(stderr, Prefixed("", text)); }

PortLines::PortLines(std::string_view device) : outer_(LinePrefix()) {
  LinePrefix() = std::string(device) + ": ";
}

PortLines::~PortLines() { LinePrefix() = std::move(outer_); }

std::string PlainLines(std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    plain += text[i];
  }
  return plain;
}

std::string JsonError(std::string_view code, std::string_view message, std::string_view port) {
  using radio::JsonString;
  return "{\"schema\":" + std::to_string(kJsonSchema) + ",\"port\":" + JsonString(port) +
         ",\"error\":{\"code\":" + JsonString(code) + ",\"message\":" + JsonString(message) + "}}";
}

namespace {

constexpr std::int64_t kProgressIntervalMicros = 1'000'000;

}  // namespace

ProgressLines::ProgressLines(std::string what, std::string unit, std::int64_t start_micros)
    : what_(std::move(what)), unit_(std::move(unit)), last_micros_(start_micros) {}

std::string ProgressLines::Next(std::int64_t done, std::int64_t total, std::int64_t now_micros) {
  if (now_micros - last_micros_ < kProgressIntervalMicros) return {};
  const std::int64_t shown = std::min(std::max<std::int64_t>(done, 0), total);
  const std::int64_t percent = total > 0 ? shown * 100 / total : 100;
  if (percent == last_percent_) return {};
  last_micros_ = now_micros;
  last_percent_ = percent;
  return what_ + ": " + std::to_string(percent) + "% (" + std::to_string(shown) + " of " +
         std::to_string(total) + " " + unit_ + ")";
}

}  // namespace cli
