// How both programs name a COM port on Windows: /P=1..4 and --port 1..4 are
// COM1..COM4, /P=COM7 and --port COM7 any port by its name, a device path
// taken whole; the port a session opens is the device so named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/invocation.h"
#include "platform/serial.h"
#include "util/command_options.h"
#include "util/settings.h"

namespace {

// The device of the port the settings choose, as the bring-up opens it.
std::string DeviceOf(const util::RunSettings& settings) {
  return settings.ComPortDevice.empty() ? platform::ComPortDevice(settings.ComPort)
                                        : settings.ComPortDevice;
}

TEST(ComPortNames, VexoctrlAndVexoNameTheSamePorts) {
  struct Case {
    std::string vexoctrl_option;  // /P=...
    std::string vexo_value;       // --port ...
    std::string device;
  };
  const Case cases[] = {
      {"/P=1", "1", "COM1"},          {"/P=2", "2", "COM2"},
      {"/P=3", "3", "COM3"},          {"/P=4", "4", "COM4"},
      {"/P=COM7", "COM7", "COM7"},    {"/P=com12", "com12", "com12"},
      {"/PORT=COM3", "COM3", "COM3"}, {"/P=\\\\.\\COM15", "\\\\.\\COM15", "\\\\.\\COM15"},
  };
  ASSERT_EQ(std::getenv("VEXO_COM1"), nullptr) << "the cases take COM1..COM4 by their own names";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vexoctrl_option + " / --port " + c.vexo_value);
    util::RunSettings vexoctrl;
    const util::CommandLineOutcome outcome = util::ApplyCommandLine({c.vexoctrl_option}, vexoctrl);
    EXPECT_FALSE(outcome.show_usage);
    EXPECT_EQ(DeviceOf(vexoctrl), c.device);

    util::RunSettings vexo;
    cli::Invocation invocation;
    std::string error;
    ASSERT_TRUE(cli::ParseInvocation({"--port", c.vexo_value, "info"}, vexo, invocation, error))
        << error;
    EXPECT_EQ(DeviceOf(vexo), c.device);
  }
}

TEST(ComPortNames, WhatNamesADevice) {
  struct Case {
    std::string value;
    bool device;
  };
  const Case cases[] = {
      {"COM7", true}, {"com1", true},        {"COM", false},     {"COMX", false}, {"7", false},
      {"", false},    {"\\\\.\\COM9", true}, {"//./COM9", true}, {"LPT1", false}, {"COM7:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.value + "]");
    EXPECT_EQ(platform::NamesSerialDevice(c.value), c.device);
  }
}

}  // namespace
