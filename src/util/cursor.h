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

}  // namespace util
