// SPDX-License-Identifier: GPL-3.0-or-later
// When a replaced scene needs no fsync: only on ext4 with its defaults,
// told from the mount table line of the scene's own device.
#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include "driver/scene_target.h"

namespace {

TEST(SceneTarget, Ext4OrdersReplacementOnlyWithItsDefaults) {
  const std::string other = "22 28 0:21 / /proc rw,relatime - proc proc rw\n";
  const struct {
    const char* line;
    bool ordered;
  } cases[] = {
      {"30 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,errors=remount-ro\n", true},
      {"30 1 254:0 / / rw,relatime - ext4 /dev/vda rw,data=ordered\n", true},
      {"30 1 254:0 / / rw - ext4 /dev/vda rw,data=journal\n", true},
      // A bind mount of the same filesystem: the same device, both lines agree.
      {"30 1 254:0 / / rw - ext4 /dev/vda rw\n31 30 254:0 /srv /mnt rw - ext4 /dev/vda rw\n",
       true},
      {"30 1 254:0 / / rw - ext4 /dev/vda rw,noauto_da_alloc\n", false},
      {"30 1 254:0 / / rw - ext4 /dev/vda rw,data=writeback\n", false},
      {"30 1 254:0 / / rw - xfs /dev/vda rw,attr2\n", false},
      {"30 1 254:0 / / rw - btrfs /dev/vda rw,space_cache=v2\n", false},
      {"30 1 254:1 / / rw - ext4 /dev/vdb rw\n", false},  // another device
      {"30 1 254:0 / / rw - ext4\n", false},               // cut short
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quiltra::ext4_orders_replacement(other + c.line, makedev(254, 0)), c.ordered)
        << c.line;
  }
}

}  // namespace
