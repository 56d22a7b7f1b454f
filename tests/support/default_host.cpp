// Linked into every test program: code that runs without a host of its own
// gets an in-memory one on virtual time, as the refusing default would
// otherwise stop the program.

#include "support/fake_host.h"

namespace {

const bool kInstalled = [] {
  static platform::FakeHost host;
  platform::SetDefaultHost(&host);
  return true;
}();

}  // namespace
