#pragma once
// Flexing: every record of a Flex-file written into the radio's EEPROM, one
// element at a time, each verified by read-back. With MakeUndo the old
// contents of every element go to undo.flx (current directory) before the
// element is overwritten, so that flexing undo.flx puts the radio back.

#include <string_view>

namespace flex {

// Program-wide: write undo.flx while flexing. The file browser sets it before
// each run (Enter off, Ctrl+Enter on); FlexRadio turns it off when the file
// is itself an undo file or undo.flx cannot be created, and it stays off
// until it is set again.
bool& MakeUndo();

// The run's limits: it halts at the 6th format error or the 11th box error.
inline constexpr int kMaxFormatErrors = 5;
inline constexpr int kMaxBoxErrors = 10;

// The name of the undo file, in the current directory.
inline constexpr std::string_view kUndoFileName = "undo.flx";

enum class Display : bool {
  kOff = false,  // work silently inside the caller's window (the lock)
  kOn = true,    // own box, messages, summary and F1 details
};

// Flexes the radio from the Flex-file at path. True when at least one record
// was written and there was no format error and no box error. Every way out
// pops the window it pushed. Each undo record is out of the program before
// its element is written, so a run that halts or is killed leaves undo.flx
// holding the old contents of every element it changed; an undo record that
// cannot be written (a full disk) is taken back whole and halts the run
// before its element is written. A record too long for one write request
// (252 data bytes and more; 254 for element 12) is a format error, and
// nothing of it is sent.
bool FlexRadio(std::string_view path, Display display);

}  // namespace flex
