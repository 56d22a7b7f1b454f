// vexo ports: the ttys with a device behind them, their by-id names, and the
// legacy ports without a UART left out; on a tree of /sys and /dev made here.
#include "platform/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch_directory.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ListSerialDevices, TtysWithADeviceAndTheirByIdNames) {
  test_support::ScratchDirectory dir;
  const std::string sys = dir.Path("sys"), dev = dir.Path("dev");
  struct Tty {
    const char* name;
    bool device;
    const char* type;  // the type file of a ttyS port; null: none
  };
  for (const Tty& tty :
       {Tty{"ttyUSB0", true, nullptr}, Tty{"ttyACM1", true, nullptr}, Tty{"ttyS0", true, "4"},
        Tty{"ttyS1", true, "0"}, Tty{"tty5", false, nullptr}, Tty{"console", false, nullptr}}) {
    const std::string path = "sys/class/tty/" + std::string(tty.name);
    dir.MakeDirectory(path);
    if (tty.device) dir.MakeDirectory(path + "/device");
    if (tty.type != nullptr) dir.Write(path + "/type", std::string(tty.type) + "\n");
  }
  dir.MakeDirectory("dev/serial/by-id");
  fs::create_symlink("../../ttyUSB0",
                     dir.Path("dev/serial/by-id/usb-Maker_Adapter_A50-if00-port0"));
  fs::create_symlink("../../ttyUSB0", dir.Path("dev/serial/by-id/usb-Maker_Adapter_A50-alias"));
  fs::create_symlink("../../ttyACM1", dir.Path("dev/serial/by-id/usb-Other_Modem-if00"));

  const std::vector<SerialDeviceEntry> devices = ListSerialDevices(sys, dev);
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].path, "/dev/ttyACM1");
  EXPECT_EQ(devices[0].by_id, std::vector<std::string>{dev + "/serial/by-id/usb-Other_Modem-if00"});
  EXPECT_EQ(devices[1].path, "/dev/ttyS0") << "a UART answered there";
  EXPECT_TRUE(devices[1].by_id.empty());
  EXPECT_EQ(devices[2].path, "/dev/ttyUSB0");
  EXPECT_EQ(devices[2].by_id,
            (std::vector<std::string>{dev + "/serial/by-id/usb-Maker_Adapter_A50-alias",
                                      dev + "/serial/by-id/usb-Maker_Adapter_A50-if00-port0"}));
  EXPECT_TRUE(ListSerialDevices(dir.Path("none"), dir.Path("none")).empty());
}

}  // namespace
}  // namespace platform
