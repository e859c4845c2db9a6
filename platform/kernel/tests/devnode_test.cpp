// The devnode tree and its HKEY_DYN_DATA mirror.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/kernel/devnode.h"
#include "platform/kernel/tests/fixture.h"
#include "platform/registry.h"

namespace {

using namespace platform::kernel;

class Devnodes : public kerneltest::KernelTest {};

// Reads a devnode's mirror key, named by the handle as eight lowercase hex digits. For example,
// handle 0x0badf00d gives HKDD\Config Manager\Enum\0badf00d. Returns false if the key can't be
// opened or either value can't be read. The zero-filled buffer means a failed first read leaves an
// empty string in *hardwareKey.
bool MirrorOf(uint32_t handle, std::string* hardwareKey, uint32_t* parent) {
  char path[64];
  std::snprintf(path, sizeof path, "HKDD\\Config Manager\\Enum\\%08x", handle);
  platform::HKEY key = nullptr;
  if (platform::RegOpenPath(path, false, &key) != 0) return false;
  char text[128] = {};
  uint32_t size = sizeof text;
  bool ok = platform::RegQueryValueExA(key, "HardWareKey", nullptr, nullptr, reinterpret_cast<uint8_t*>(text), &size) ==
            0;
  // The size still holds the text buffer's count from the previous query, so it is set again to
  // read Parent as a 4-byte value straight into *parent.
  size = 4;
  ok = ok &&
       platform::RegQueryValueExA(key, "Parent", nullptr, nullptr, reinterpret_cast<uint8_t*>(parent), &size) == 0;
  // The key is closed before returning, whatever the reads gave.
  platform::RegCloseKey(key);
  *hardwareKey = text;
  return ok;
}

// Builds a three-node chain: root, then hub, then printer. It checks lookups and the registry
// mirror, removes the hub, and recreates it.
TEST_F(Devnodes, HandlesAreNeverReusedAndTheTreeIsMirrored) {
  const uint32_t root = DevnodeRoot();
  ASSERT_NE(root, 0u);
  EXPECT_EQ(DevnodeDeviceId(root), "HTREE\\ROOT\\0");
  uint32_t hub = DevnodeCreate(root, "USB\\ROOT_HUB\\1");
  uint32_t printer = DevnodeCreate(hub, "USB\\VID_1A2B&PID_0001\\1&2USB&ROOT_HUB");
  ASSERT_NE(hub, 0u);
  ASSERT_NE(printer, 0u);
  // The same id in another case is refused with handle 0, as is a parent handle that doesn't
  // exist.
  EXPECT_EQ(DevnodeCreate(hub, "usb\\vid_1a2b&pid_0001\\1&2usb&root_hub"), 0u) << "ids are unique ignoring case";
  EXPECT_EQ(DevnodeCreate(0xDEAD, "X\\Y\\Z"), 0u) << "no such parent";
  EXPECT_EQ(DevnodeParent(printer), hub);
  EXPECT_EQ(DevnodeChildren(hub), std::vector<uint32_t>{printer});
  EXPECT_EQ(DevnodeFind("USB\\ROOT_HUB\\1"), hub);
  std::string key;
  uint32_t parent = 0;
  ASSERT_TRUE(MirrorOf(printer, &key, &parent));
  EXPECT_EQ(key, "USB\\VID_1A2B&PID_0001\\1&2USB&ROOT_HUB");
  EXPECT_EQ(parent, hub);
  // The root's mirror has Parent 0, since it has no parent node.
  ASSERT_TRUE(MirrorOf(root, &key, &parent));
  EXPECT_EQ(parent, 0u);
  auto list = DevnodeList();
  ASSERT_EQ(list.size(), 3u);
  // The third entry has depth 2: the printer, two levels below the root (root 0, hub 1, printer
  // 2).
  EXPECT_EQ(list[2].depth, 2);
  // Removing the hub takes the printer and the printer's mirror key with it.
  EXPECT_TRUE(DevnodeRemove(hub));
  EXPECT_FALSE(DevnodeExists(printer)) << "children go with their parent";
  EXPECT_FALSE(MirrorOf(printer, &key, &parent));
  // Recreating the same id after removal yields a handle greater than the old printer's, so freed
  // handles are not handed out again.
  uint32_t again = DevnodeCreate(root, "USB\\ROOT_HUB\\1");
  EXPECT_GT(again, printer) << "a new handle, never an old one";
}

TEST_F(Devnodes, TheMirrorIsClearedWhenTheKernelStopsAndStarts) {
  // A stale mirror key written before the restart must be gone afterwards.
  kerneltest::ImportRegistry("[HKEY_DYN_DATA\\Config Manager\\Enum\\0badf00d]\n\"HardWareKey\"=\"STALE\\0\"\n");
  KernelStop();
  ASSERT_TRUE(KernelStart());
  std::string key;
  uint32_t parent = 0;
  EXPECT_FALSE(MirrorOf(0x0badf00d, &key, &parent)) << "a stopped machine shows no connected devices";
  uint32_t node = DevnodeCreate(DevnodeRoot(), "USB\\ROOT_HUB\\9");
  KernelStop();
  EXPECT_FALSE(MirrorOf(node, &key, &parent));
  platform::HKEY enumKey = nullptr;
  // After a stop the whole Enum key is absent, not just each node's subkey.
  EXPECT_NE(platform::RegOpenPath("HKDD\\Config Manager\\Enum", false, &enumKey), 0);
  // Started again so that TearDown's KernelStop and leak checks run against a live kernel.
  ASSERT_TRUE(KernelStart());
}

}  // namespace
