// The devnode tree: one node per device, as the Configuration Manager and
// the status programs see them.
//
// Callers rely on:
// - The root "HTREE\ROOT\0" exists while the kernel runs. Every node has a
//   non-zero 32-bit handle that is never reused within one run of the
//   kernel, a device id (the path of its Enum key below HKLM "Enum"), a
//   parent and children in creation order. Device ids are unique, compared
//   ignoring ASCII case.
// - Each node is mirrored in HKEY_DYN_DATA "Config Manager\Enum\<handle as 8
//   lower-case hex digits>" with "HardWareKey" (REG_SZ, the device id) and
//   "Parent" (REG_DWORD, the parent's handle; 0 for the root). The mirror
//   is cleared when the kernel starts and when it stops.
// - Removing a node removes its children first (deepest first). The
//   going listener (the Configuration Manager, platform/cm/cm.h) is told
//   before, so that the enumerators hear of the children's removal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::kernel {

inline constexpr const char* kDevnodeRootId = "HTREE\\ROOT\\0";

uint32_t DevnodeRoot();
// 0 when the parent does not exist or the id is taken.
uint32_t DevnodeCreate(uint32_t parent, const std::string& deviceId);
bool DevnodeRemove(uint32_t handle);
uint32_t DevnodeFind(const std::string& deviceId);  // 0 when none
bool DevnodeExists(uint32_t handle);
std::string DevnodeDeviceId(uint32_t handle);
uint32_t DevnodeParent(uint32_t handle);
std::vector<uint32_t> DevnodeChildren(uint32_t handle);

struct DevnodeInfo {
  uint32_t handle = 0;
  uint32_t parent = 0;
  int depth = 0;
  std::string deviceId;
};
// The whole tree, a parent before its children.
std::vector<DevnodeInfo> DevnodeList();

// The ear of the layer above that keeps state per node (the Configuration
// Manager sets it at its first use): told that a node and its subtree are
// about to go, by DevnodeRemove before the tree changes and outside its
// lock, and by Plug and Play before a removed device's driver hears of the
// removal. None until it is set.
using DevnodeGoingListener = void (*)(uint32_t handle);
void DevnodeSetGoingListener(DevnodeGoingListener listener);
// Tells the listener, when there is one, that the node is about to go.
void DevnodeGoing(uint32_t handle);

// The mirror's key below HKEY_DYN_DATA.
inline constexpr const char* kDevnodeMirrorKey = "Config Manager\\Enum";
// Deletes the whole mirror (also used by the kernel host at its start and end).
void DevnodeClearMirror();

}  // namespace platform::kernel
