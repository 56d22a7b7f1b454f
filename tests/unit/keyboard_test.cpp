#include "platform/keyboard.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(KeyRing, HoldsFifteenKeysAndReportsTheLastOne) {
  KeyRing ring;
  EXPECT_FALSE(ring.PeekLast());
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(ring.Push({static_cast<std::uint8_t>('a' + i), 0}));
  EXPECT_TRUE(ring.Full());
  EXPECT_FALSE(ring.Push({'z', 0}));
  EXPECT_EQ(ring.PeekLast()->character, 'a' + 14);
  EXPECT_EQ(ring.Pop().character, 'a');
  // The tail wraps to the start of the ring; the last entry is then the ring's last slot.
  EXPECT_TRUE(ring.Push({0x1B, 0x01}));
  EXPECT_EQ(ring.PeekLast()->character, 0x1B);
  EXPECT_EQ(ring.Count(), 15);
}

TEST(KeyboardState, OverflowIsKeptAndExtendedKeysComeInTwoReads) {
  KeyboardState keyboard;
  for (int i = 0; i < 20; ++i) keyboard.Store({static_cast<std::uint8_t>('A' + i), 0});
  keyboard.Store({0, 0x3B});
  std::string read;
  while (keyboard.HasKey()) read.push_back(static_cast<char>(keyboard.ReadChar()));
  EXPECT_EQ(read, std::string("ABCDEFGHIJKLMNOPQRST") + '\0' + '\x3B');
}

}  // namespace
}  // namespace platform
