/*
 * Lets the threads of several ports wait for one operator. NextRadio queues a pointer to a Waiting
 * on its own stack and sleeps until Serve, on another thread, sets the answer; the mutex guards
 * the queue, the count and the end flag.
 */
#include "cli/radio_turns.h"

namespace cli {

namespace {

constexpr std::string_view kQuestion = ": Connect the next radio and press Enter (q ends)\n";

}  // namespace

bool RadioTurns::NextRadio(std::string_view device) {
  std::unique_lock lock(mutex_);
  if (ended_ || platform::InterruptRequested()) return false;
  Waiting waiting{std::string(device)};
  waiting_.push_back(&waiting);
  changed_.notify_all();
  changed_.wait(lock, [&] { return waiting.answer != Waiting::Answer::kNone; });
  return waiting.answer == Waiting::Answer::kNext;
}

void RadioTurns::PortDone() {
  const std::lock_guard lock(mutex_);
  ++done_;
  changed_.notify_all();
}

void RadioTurns::EndLine() {
  ended_ = true;
  for (Waiting* waiting : waiting_) waiting->answer = Waiting::Answer::kEnd;
  waiting_.clear();
  changed_.notify_all();
}

void RadioTurns::Serve(std::size_t ports) {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return done_ >= ports || !waiting_.empty(); });
    if (done_ >= ports) return;
    if (ended_ || platform::InterruptRequested()) {
      EndLine();
      continue;
    }
    Waiting* first = waiting_.front();
    const std::string device = first->device;
    // Unlocked during the question, so other ports can queue or finish. The entry stays valid
    // meanwhile: its thread cannot leave NextRadio until this thread answers it.
    lock.unlock();
    ask_(device + std::string(kQuestion));
    std::string answer;
    const platform::InputLine got = read_line_(answer);
    lock.lock();
    if (got != platform::InputLine::kLine || answer == "q" || answer == "Q") {
      EndLine();
      continue;
    }
    waiting_.pop_front();
    first->answer = Waiting::Answer::kNext;
    changed_.notify_all();
  }
}

}  // namespace cli
