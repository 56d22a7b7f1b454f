#pragma once
// A file that only grows, by whole lines: the journal of writes, the
// production log. Opened for appending as the program's own file (never
// through a symbolic link, regular files only, new ones 0600, no wait on
// opening), with the directories it lies in made when they are missing
// (mode 0700: what a program keeps of its users is theirs alone), and each
// line handed to the system in one write(2) at the end of the file, so that
// a line is out before the program goes on and two programs appending to
// the same file never mix their lines.

#include <string_view>

#include "platform/dos_files.h"

namespace platform {

class LineAppender {
 public:
  LineAppender() = default;
  ~LineAppender() { static_cast<void>(Close()); }
  LineAppender(const LineAppender&) = delete;
  LineAppender& operator=(const LineAppender&) = delete;

  // The path is taken as it stands (no matching without regard to case); an
  // open file is closed first.
  FileStatus Open(std::string_view path);
  bool IsOpen() const { return descriptor_ >= 0; }
  // `line` with its line end. A line that cannot all go out (a full disk) is
  // cut off again, so the file holds whole lines only.
  FileStatus Append(std::string_view line);
  FileStatus Close();

 private:
  int descriptor_ = -1;
  std::string path_;
};

}  // namespace platform
