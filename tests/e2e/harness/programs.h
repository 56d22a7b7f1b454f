#pragma once
// Where the programs under test are built. VEXO_BINARY_DIR comes from the
// build of the test or benchmark that includes this.

#include <string>
#include <string_view>

#ifndef VEXO_BINARY_DIR
#error "VEXO_BINARY_DIR must name the build directory"
#endif

namespace e2e {

// The programs themselves, as the build leaves them.
inline const std::string kVexoctrl = std::string(VEXO_BINARY_DIR) + "/vexoctrl";
inline const std::string kSimulator = std::string(VEXO_BINARY_DIR) + "/vexobox-sim";

// A program of tests/e2e/programs.
inline std::string TestProgram(std::string_view name) {
  return std::string(VEXO_BINARY_DIR) + "/tests/" + std::string(name);
}

}  // namespace e2e
