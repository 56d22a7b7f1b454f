#include "util/cursor.h"

#include <cstdint>

#include "platform/video.h"

namespace util {

namespace {

struct CursorShape {
  std::uint8_t start = 6;
  std::uint8_t end = 7;
};

CursorShape& SavedShape() {
  static CursorShape shape;
  return shape;
}

CursorShape CurrentShape() {
  const platform::VideoState& video = platform::Video();
  return {video.cursor_start, video.cursor_end};
}

// Every change keeps the shape it replaces, so one CursorRestore undoes it.
void ChangeShape(CursorShape shape) {
  SavedShape() = CurrentShape();
  platform::Video().cursor_start = shape.start;
  platform::Video().cursor_end = shape.end;
}

bool Monochrome() { return platform::Video().mode == platform::kVideoModeMonochrome; }

}  // namespace

void CursorUnderline() { ChangeShape(Monochrome() ? CursorShape{12, 13} : CursorShape{6, 7}); }

void CursorBlock() { ChangeShape(Monochrome() ? CursorShape{0, 13} : CursorShape{0, 7}); }

void CursorOff() { ChangeShape({platform::kCursorHiddenBit, 0}); }

void CursorRestore() {
  // Taken before the change overwrites it: two restores in a row toggle.
  CursorShape saved = SavedShape();
  ChangeShape(saved);
}

void CursorRememberCurrent() { SavedShape() = CurrentShape(); }

}  // namespace util
