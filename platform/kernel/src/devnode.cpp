// The devnode tree and its HKEY_DYN_DATA mirror.
#include "platform/kernel/devnode.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/kernel/src/internal.h"
#include "platform/log.h"
#include "platform/registry.h"

namespace platform::kernel {

namespace {

// A devnode: its parent's handle (0 when it has none), its device id, and its children's handles
// in the order they were created.
struct Node {
  uint32_t parent = 0;
  std::string deviceId;
  std::vector<uint32_t> children;
};

// The one tree, guarded by lock; root is 0 while no root node exists, and nodes is keyed by
// handle.
struct Tree {
  std::mutex lock;
  uint32_t next = 1;  // handles are never reused within a run of the kernel
  uint32_t root = 0;
  std::map<uint32_t, Node> nodes;
};
// Allocated once and never destroyed, so it stays usable until the process ends.
Tree& TheTree() {
  static auto* t = new Tree;
  return *t;
}

// The registry path of a node's mirror: the handle as eight hex digits below kDevnodeMirrorKey, so
// handle 26 gives a last part of "0000001a".
std::string MirrorName(uint32_t handle) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", handle);
  return std::string(kDevnodeMirrorKey) + "\\" + text;
}

// Writes the device id as a string with its terminating NUL (hence size + 1) and the parent handle
// as a 4-byte DWORD; a key that cannot be created is only logged, and the node stays in the tree.
void Mirror(uint32_t handle, const Node& node) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_DYN_DATA, MirrorName(handle).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != 0) {
    QZ_LOG("kernel", "devnode %08x: cannot write its mirror", handle);
    return;
  }
  RegSetValueExA(key, "HardWareKey", 0, REG_SZ, reinterpret_cast<const uint8_t*>(node.deviceId.c_str()),
                 static_cast<uint32_t>(node.deviceId.size() + 1));
  uint32_t parent = node.parent;
  RegSetValueExA(key, "Parent", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&parent), 4);
  RegCloseKey(key);
}

// Removes a subtree, deepest first. The children list is copied because each recursive call erases
// its own handle from it, and children go last-created first. The node is then unlinked from its
// parent, its mirror key deleted, and root cleared if it was the root. Called with the tree's lock
// held.
void RemoveLocked(Tree& t, uint32_t handle) {
  auto it = t.nodes.find(handle);
  if (it == t.nodes.end()) return;
  std::vector<uint32_t> children = it->second.children;
  for (auto c = children.rbegin(); c != children.rend(); ++c) RemoveLocked(t, *c);
  it = t.nodes.find(handle);
  uint32_t parent = it->second.parent;
  t.nodes.erase(it);
  auto p = t.nodes.find(parent);
  if (p != t.nodes.end()) std::erase(p->second.children, handle);
  RegDeleteKeyA(HKEY_DYN_DATA, MirrorName(handle).c_str());
  if (handle == t.root) t.root = 0;
}

// Stored and read without the tree's lock.
std::atomic<DevnodeGoingListener> goingListener{nullptr};

// Depth-first, each node before its children, with depth 0 for the start; nodes not reachable from
// the start are not listed.
void Walk(const Tree& t, uint32_t handle, int depth, std::vector<DevnodeInfo>* out) {
  auto it = t.nodes.find(handle);
  if (it == t.nodes.end()) return;
  out->push_back(DevnodeInfo{handle, it->second.parent, depth, it->second.deviceId});
  for (uint32_t c : it->second.children) Walk(t, c, depth + 1, out);
}

}  // namespace

uint32_t DevnodeRoot() {
  std::lock_guard<std::mutex> guard(TheTree().lock);
  return TheTree().root;
}

// Returns 0 for an empty id, for a parent that does not exist, and for an id already in the tree
// compared case-insensitively, so "Root\X" and "ROOT\x" collide. Parent 0 makes a parentless node;
// only ResetDevnodes makes such a node the root.
uint32_t DevnodeCreate(uint32_t parent, const std::string& deviceId) {
  Tree& t = TheTree();
  std::lock_guard<std::mutex> guard(t.lock);
  if (deviceId.empty()) return 0;
  if (parent != 0 && t.nodes.count(parent) == 0) return 0;
  for (const auto& [h, n] : t.nodes) {
    if (strcasecmp(n.deviceId.c_str(), deviceId.c_str()) == 0) return 0;
  }
  // Handles rise from 1 and are never given out twice.
  uint32_t handle = t.next++;
  Node node;
  node.parent = parent;
  node.deviceId = deviceId;
  t.nodes[handle] = node;
  if (parent != 0) t.nodes[parent].children.push_back(handle);
  Mirror(handle, node);
  QZ_LOG("kernel", "devnode %08x %s (parent %08x)", handle, deviceId.c_str(), parent);
  return handle;
}

bool DevnodeRemove(uint32_t handle) {
  // The Configuration Manager hears of it first (its enumerators' removal
  // calls about the children), outside the tree's lock.
  DevnodeGoing(handle);
  Tree& t = TheTree();
  std::lock_guard<std::mutex> guard(t.lock);
  // An unknown handle gives false, but the listener has already been told of it.
  if (t.nodes.count(handle) == 0) return false;
  RemoveLocked(t, handle);
  return true;
}

void DevnodeSetGoingListener(DevnodeGoingListener listener) { goingListener.store(listener); }

void DevnodeGoing(uint32_t handle) {
  if (DevnodeGoingListener listener = goingListener.load()) listener(handle);
}

// A linear, case-insensitive scan; 0 when no node has the id.
uint32_t DevnodeFind(const std::string& deviceId) {
  std::lock_guard<std::mutex> guard(TheTree().lock);
  for (const auto& [h, n] : TheTree().nodes) {
    if (strcasecmp(n.deviceId.c_str(), deviceId.c_str()) == 0) return h;
  }
  return 0;
}

bool DevnodeExists(uint32_t handle) {
  std::lock_guard<std::mutex> guard(TheTree().lock);
  return TheTree().nodes.count(handle) != 0;
}

std::string DevnodeDeviceId(uint32_t handle) {
  std::lock_guard<std::mutex> guard(TheTree().lock);
  auto it = TheTree().nodes.find(handle);
  return it == TheTree().nodes.end() ? std::string() : it->second.deviceId;
}

uint32_t DevnodeParent(uint32_t handle) {
  std::lock_guard<std::mutex> guard(TheTree().lock);
  auto it = TheTree().nodes.find(handle);
  return it == TheTree().nodes.end() ? 0 : it->second.parent;
}

std::vector<uint32_t> DevnodeChildren(uint32_t handle) {
  std::lock_guard<std::mutex> guard(TheTree().lock);
  auto it = TheTree().nodes.find(handle);
  return it == TheTree().nodes.end() ? std::vector<uint32_t>() : it->second.children;
}

// Empty while there is no root.
std::vector<DevnodeInfo> DevnodeList() {
  std::lock_guard<std::mutex> guard(TheTree().lock);
  std::vector<DevnodeInfo> out;
  Walk(TheTree(), TheTree().root, 0, &out);
  return out;
}

void DevnodeClearMirror() { RegDeleteKeyA(HKEY_DYN_DATA, kDevnodeMirrorKey); }

namespace internal {
// The lock is released before DevnodeCreate, which takes the same non-recursive mutex itself.
// Removing the root deletes its subtree's mirror keys; clear then drops any parentless nodes
// outside it. next is not reset, so handles keep rising across resets.
void ResetDevnodes(bool makeRoot) {
  {
    Tree& t = TheTree();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.root != 0) RemoveLocked(t, t.root);
    t.nodes.clear();
    t.root = 0;
  }
  if (makeRoot) {
    uint32_t root = DevnodeCreate(0, kDevnodeRootId);
    std::lock_guard<std::mutex> guard(TheTree().lock);
    TheTree().root = root;
  }
}
}  // namespace internal

}  // namespace platform::kernel
