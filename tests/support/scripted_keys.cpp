/*
 * Answers a program's key waits from a queue of steps and keeps a copy of the screen at each one.
 * Waits arrive by two routes, the standard idle procedure and Wait, and both end in Answer when
 * the keyboard buffer is empty. Script loads the queue and clears the earlier results; Install
 * must run before either route is live. The Screen methods then read the kept copies back as text.
 */
#include "support/scripted_keys.h"

#include <utility>

#include "platform/host.h"
#include "ui/key_wait.h"

namespace test_support {

ScriptedKeys::~ScriptedKeys() {
  if (!installed_) return;
  ui::SetStandardIdle({});
  // A host set after Install stays in place; only this one is swapped for the host it wraps.
  if (&platform::CurrentHost() == this) platform::SetHost(&inner_);
}

void ScriptedKeys::Install() {
  installed_ = true;
  platform::SetHost(this);
  ui::SetStandardIdle([this] {
    if (!platform::Keyboard().HasKey()) Answer();
  });
}

void ScriptedKeys::Script(std::vector<platform::BiosKey> keys) {
  std::vector<Step> steps;
  for (const platform::BiosKey& key : keys) steps.push_back({key, {}});
  Script(std::move(steps));
}

void ScriptedKeys::Script(std::vector<Step> steps) {
  steps_.assign(steps.begin(), steps.end());
  screens_.clear();
  unexpected_ = 0;
}

void ScriptedKeys::Wait(int timeout_ms) {
  // A plain key read waits without time-out; a key typed now ends it.
  if (timeout_ms == platform::kWaitForever && !platform::Keyboard().HasKey()) {
    Answer();
    return;
  }
  ForwardingHost::Wait(timeout_ms);
}

void ScriptedKeys::Answer() {
  // This Esc stands only when the queue is empty; otherwise the next step overwrites it.
  Step step{{0x1B, platform::scan::kEscScan}, {}};
  if (steps_.empty()) {
    ++unexpected_;
  } else {
    step = std::move(steps_.front());
    steps_.pop_front();
  }
  // Copied before the step's callback runs, so what the callback draws shows up in the next screen
  // at the earliest.
  screens_.push_back({platform::Video(), step.key});
  if (step.before) step.before();
  platform::Keyboard().Store(step.key);
}

std::string ScriptedKeys::Screen::Row(int row) const {
  return Chars(row, 1, platform::kScreenColumns);
}

std::string ScriptedKeys::Screen::Chars(int row, int from, int to) const {
  std::string text;
  for (int column = from; column <= to; ++column) {
    text.push_back(static_cast<char>(video.CharAt(column, row)));
  }
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an empty
  // string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::vector<std::string> ScriptedKeys::Screen::Lines(int left, int top, int right,
                                                     int bottom) const {
  std::vector<std::string> lines;
  for (int row = top; row <= bottom; ++row) lines.push_back(Chars(row, left, right));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

int ScriptedKeys::Screen::ForegroundOf(int row, int left, int right, std::string_view text) const {
  const std::size_t at = Chars(row, left, right).find(text);
  if (at == std::string::npos) return -1;
  // The match index counts from left: text found at index 3 with left 10 is looked up at column
  // 13. The low four bits of the attribute are the foreground.
  return video.AttrAt(left + static_cast<int>(at), row) & 0x0F;
}

std::string ScriptedKeys::Screen::Text() const {
  std::string text;
  for (int row = 1; row <= platform::kScreenRows; ++row) text += Row(row) + "|";
  return text;
}

platform::BiosKey CharKey(char character) { return {static_cast<std::uint8_t>(character), 0}; }
platform::BiosKey ExtendedKey(std::uint8_t scan) { return {0, scan}; }
platform::BiosKey EnterKey() { return {0x0D, platform::scan::kEnterScan}; }
platform::BiosKey EscKey() { return {0x1B, platform::scan::kEscScan}; }
platform::BiosKey BackspaceKey() { return {0x08, platform::scan::kBackspaceScan}; }

std::vector<platform::BiosKey> TextKeys(std::string_view text) {
  std::vector<platform::BiosKey> keys;
  for (char character : text) keys.push_back(CharKey(character));
  return keys;
}

std::vector<platform::BiosKey> Keys(std::initializer_list<std::vector<platform::BiosKey>> parts) {
  std::vector<platform::BiosKey> keys;
  for (const std::vector<platform::BiosKey>& part : parts)
    keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

}  // namespace test_support
