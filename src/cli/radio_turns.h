#pragma once
// The production line's questions when several boxes run at once: each
// port's thread asks for its next radio, and the operator answers one port
// at a time, in the order they asked. Only one question is open: "<port>:
// Connect the next radio and press Enter (q ends)"; Enter starts the next
// radio on that port. q, the end of standard input or an interrupt ends the
// line on every port (the radios in progress are finished first).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/command_host.h"

namespace cli {

class RadioTurns {
 public:
  // How the operator's answer is read, and how a question is put.
  using ReadLine = std::function<platform::InputLine(std::string& line)>;
  using Ask = std::function<void(std::string_view question)>;
  RadioTurns(ReadLine read_line, Ask ask)
      : read_line_(std::move(read_line)), ask_(std::move(ask)) {}

  // From a port's thread: blocks until the operator answered this port's
  // question. True for the next radio; false when the line ends.
  bool NextRadio(std::string_view device);
  // From a port's thread, once it asks no more.
  void PortDone();

  // From the program's thread: puts the questions and hands the answers on
  // until `ports` threads said PortDone.
  void Serve(std::size_t ports);

 private:
  struct Waiting {
    std::string device;
    enum class Answer : std::uint8_t { kNone, kNext, kEnd } answer = Answer::kNone;
  };
  // With the lock held.
  void EndLine();

  ReadLine read_line_;
  Ask ask_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Waiting*> waiting_;
  std::size_t done_ = 0;
  bool ended_ = false;
};

}  // namespace cli
