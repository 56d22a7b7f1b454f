#pragma once
// Text cursor shapes. Every change first saves the shape it replaces, so that
// one CursorRestore undoes one change.

namespace util {

void CursorUnderline();
void CursorBlock();
void CursorOff();
void CursorRestore();
// Takes the shape in force now as the saved one (at program start).
void CursorRememberCurrent();

// A shape (CursorUnderline, CursorBlock or CursorOff) for the scope that
// holds this, with CursorRestore on every way out of it.
class [[nodiscard]] CursorScope {
 public:
  explicit CursorScope(void (*change)()) { change(); }
  ~CursorScope() { CursorRestore(); }
  CursorScope(const CursorScope&) = delete;
  CursorScope& operator=(const CursorScope&) = delete;
};

}  // namespace util
