/*
 * Reads the dynamic device-node mirror under HKEY_DYN_DATA, turning each subkey into an entry with
 * its hardware key and optional Parent value. WalkUsbTree starts at root hubs and descends to USB
 * nodes whose Parent, written as eight hex digits, equals a node's key name. The visitor's return
 * value becomes the parent handle passed for that node's children. ReadDeviceKey follows a
 * hardware key to its Enum entry and then its driver's class key for the port name;
 * InstalledPrinterOn finds the printer with a given driver and port; ModelOfDeviceId picks the MDL
 * value out of a device ID.
 */
#include "status/roster/devnodes.h"

#include <cstdio>

#include "common/text.h"
#include "platform/registry.h"
#include "status/shared/regpaths.h"

namespace roster {

using namespace platform;

namespace {

// More sub keys than any machine has: the enumeration ends here whatever
// the registry answers.
constexpr uint32_t kMaxMirrorEntries = 100000;

// The size passed is one less than the buffer, so the last byte stays NUL. A failed query or a
// value that is not REG_SZ gives nullopt.
std::optional<std::string> ReadString(HKEY key, const char* name) {
  char value[1024] = {0};
  uint32_t size = sizeof value - 1, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(value), &size) != 0) return std::nullopt;
  if (type != REG_SZ) return std::nullopt;
  return std::string(common::BufferText(value, sizeof value));
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && common::EqualNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

// Lowercase and zero-padded, so 0x1A2B becomes "00001a2b"; the comparison with node names ignores
// case anyway.
std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

void WalkChildren(const std::vector<DevnodeEntry>& nodes, const DevnodeEntry& of, int node,
                  const std::function<int(const DevnodeEntry&, int)>& visit, size_t depth) {
  // Depth never exceeds the number of nodes, so a cycle in the Parent values still ends.
  if (depth > nodes.size()) return;
  for (const DevnodeEntry& n : nodes) {
    if (!n.hasParent || !StartsNoCase(n.hardwareKey, "USB")) continue;
    if (!common::EqualNoCaseAscii(Hex8(n.parent), of.name)) continue;
    const int added = visit(n, node);
    // A visitor that returns less than 1 skips that node's children.
    if (added >= 1) WalkChildren(nodes, n, added, visit, depth + 1);
  }
}

}  // namespace

std::vector<DevnodeEntry> ReadDevnodes(bool* enumFault) {
  std::vector<DevnodeEntry> out;
  if (enumFault != nullptr) *enumFault = false;
  HKEY mirror = nullptr;
  // A missing mirror key gives an empty list and does not set enumFault.
  if (RegOpenKeyExA(HKEY_DYN_DATA, qzstatus::regpath::kDynEnum, 0, KEY_READ, &mirror) != 0) return out;
  // Bounded: an index past the end ends the list; any other fault skips
  // the index (and is reported).
  for (uint32_t i = 0; i < kMaxMirrorEntries; ++i) {
    char name[256] = {0};
    uint32_t size = sizeof name;
    const LONG rc = RegEnumKeyExA(mirror, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != 0) {
      if (enumFault != nullptr) *enumFault = true;
      continue;
    }
    HKEY node = nullptr;
    // A subkey that cannot be opened is dropped without setting the fault flag.
    if (RegOpenKeyExA(mirror, name, 0, KEY_READ, &node) != 0) continue;  // skipped
    DevnodeEntry e;
    e.name = std::string(common::BufferText(name, sizeof name));
    e.hardwareKey = ReadString(node, "HardWareKey").value_or("");
    // Parent is kept only as a 4-byte REG_DWORD. Without it, the node can never be a child in
    // WalkChildren.
    uint32_t parent = 0, psize = 4, type = 0;
    if (RegQueryValueExA(node, "Parent", nullptr, &type, reinterpret_cast<uint8_t*>(&parent), &psize) == 0 &&
        type == REG_DWORD && psize == 4) {
      e.parent = parent;
      e.hasParent = true;
    }
    RegCloseKey(node);
    out.push_back(std::move(e));
  }
  RegCloseKey(mirror);
  return out;
}

int CountUsbDevices() {
  bool fault = false;
  const std::vector<DevnodeEntry> nodes = ReadDevnodes(&fault);
  // Any enumeration fault gives 0 rather than a partial count.
  if (fault) return 0;
  int count = 0;
  for (const DevnodeEntry& e : nodes) count += StartsNoCase(e.hardwareKey, "USB") ? 1 : 0;
  return count;
}

void WalkUsbTree(const std::vector<DevnodeEntry>& nodes, int rootNode,
                 const std::function<int(const DevnodeEntry&, int parentNode)>& visit) {
  for (const DevnodeEntry& n : nodes) {
    // Only root hubs start the walk, each visited with rootNode as its parent handle.
    if (!StartsNoCase(n.hardwareKey, "USB\\ROOT_HUB")) continue;
    const int added = visit(n, rootNode);
    if (added >= 1) WalkChildren(nodes, n, added, visit, 1);
  }
}

DeviceKey ReadDeviceKey(const std::string& hardwareKey) {
  DeviceKey d;
  HKEY key = nullptr;
  const std::string path = std::string(qzstatus::regpath::kEnum) + "\\" + hardwareKey;
  // opened stays false when the Enum key is missing. hasDriver and port are filled only by the
  // later steps.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return d;
  d.opened = true;
  d.description = ReadString(key, "DeviceDesc").value_or("");
  std::optional<std::string> driver = ReadString(key, "Driver");
  RegCloseKey(key);
  if (!driver) return d;
  d.hasDriver = true;
  HKEY node = nullptr;
  const std::string nodePath = std::string(qzstatus::regpath::kServiceClass) + "\\" + *driver;
  // When the driver's class key is missing, hasDriver stays true and port stays empty.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, nodePath.c_str(), 0, KEY_READ, &node) != 0) return d;
  d.port = ReadString(node, "FriendlyName").value_or("");
  RegCloseKey(node);
  return d;
}

std::string InstalledPrinterOn(std::string_view driver, std::string_view port) {
  HKEY printers = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, qzstatus::regpath::kPrinters, 0, KEY_READ, &printers) != 0) return {};
  std::string found;
  // Stops at the first matching printer. Comparing nullopt with a string gives false, so a printer
  // lacking either value never matches; the comparisons are case-sensitive.
  for (uint32_t i = 0; i < kMaxMirrorEntries && found.empty(); ++i) {
    char name[256] = {0};
    uint32_t size = sizeof name;
    const LONG rc = RegEnumKeyExA(printers, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    HKEY printer = nullptr;
    if (rc != 0 || RegOpenKeyExA(printers, name, 0, KEY_READ, &printer) != 0) continue;
    if (ReadString(printer, "Printer Driver") == std::string(driver) &&
        ReadString(printer, "Port") == std::string(port)) {
      found = ReadString(printer, "Name").value_or("");
    }
    RegCloseKey(printer);
  }
  RegCloseKey(printers);
  return found;
}

// Walks key:value; pairs, so "MFG:X;MDL:KV7;" gives "KV7". A key only has to begin with "MDL",
// compared case-sensitively. A missing colon, or a missing semicolon after a value, ends the
// search with empty text.
std::string ModelOfDeviceId(std::string_view id) {
  size_t pos = 0;
  while (pos < id.size()) {
    const size_t colon = id.find(':', pos);
    if (colon == std::string_view::npos) return std::string();
    const std::string_view key = id.substr(pos, colon - pos);
    const size_t semicolon = id.find(';', colon + 1);
    if (key.substr(0, 3) == "MDL") {
      if (semicolon == std::string_view::npos) return std::string();
      return std::string(id.substr(colon + 1, semicolon - colon - 1));
    }
    if (semicolon == std::string_view::npos) return std::string();
    pos = semicolon + 1;
  }
  return std::string();
}

}  // namespace roster
