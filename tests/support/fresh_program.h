#pragma once
// The program-wide state of a test program put back to how the program finds it
// at start: the program's port closed and its session fresh; the default host;
// a blank screen of VideoState{} in the standard palette, no saver running, its
// cursor shape the saved one; an empty keyboard with no shift held; default
// settings; no screen level and the whole-screen text window; the system's own
// heap figure; no error code, and errors asked about; overwrite mode; nothing
// known of a radio for the journal's lines (no element read noted, no radio
// identity); no flash notice heard, no file name of the save dialog, no
// terminal macro; an empty file list, no undo file chosen, neither quit nor
// rescan asked for. An installed error question stays: whoever installed it
// removes it.

#include <gtest/gtest.h>

#include <optional>

#include "platform/host.h"

namespace test_support {

void ResetProgramState();

// Fresh at construction and again at destruction: the first member of a
// fixture that has no host of its own.
class FreshProgram {
 public:
  FreshProgram() { ResetProgramState(); }
  ~FreshProgram() { ResetProgramState(); }
  FreshProgram(const FreshProgram&) = delete;
  FreshProgram& operator=(const FreshProgram&) = delete;
};

// Each case starts on a fresh program with a new host of its own, installed
// as the program's host; the program is fresh again after the case. A case
// that runs a table of sub-cases calls StartFresh() before each.
template <typename TestHost>
class FreshProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFresh(); }
  void TearDown() override { ResetProgramState(); }

  void StartFresh() {
    ResetProgramState();
    host_.emplace();
    platform::SetHost(&*host_);
  }

  TestHost& host() { return *host_; }
  const TestHost& host() const { return *host_; }

 private:
  std::optional<TestHost> host_;
};

}  // namespace test_support
