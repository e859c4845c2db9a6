// What the USB device tree reads of the registry, and nothing else: the
// device nodes the Configuration Manager mirrors in HKEY_DYN_DATA
// "Config Manager\Enum" (one sub key per node, named by its handle as
// eight lower-case hex digits, with "HardWareKey", the device's path below
// HKLM "Enum", and "Parent", the parent's handle), each device's Enum key
// ("DeviceDesc", "Driver") and its driver node's "FriendlyName" (the port).
// With no kernel host running the mirror is empty.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace roster {

struct DevnodeEntry {
  std::string name;         // the sub key's name
  std::string hardwareKey;  // "HardWareKey"
  uint32_t parent = 0;      // "Parent"
  bool hasParent = false;
};

// Every sub key of the mirror with its values, in enumeration order; empty
// when the key does not open. A sub key that does not open is skipped, a
// value that cannot be read stays empty; *enumFault (when given) is set
// when the enumeration answered a fault other than the end of the list.
std::vector<DevnodeEntry> ReadDevnodes(bool* enumFault = nullptr);

// The number of nodes whose "HardWareKey" begins with "USB" (any case); 0
// when the mirror cannot be read or its enumeration answers a fault.
int CountUsbDevices();

// The walk: the root hubs ("USB\ROOT_HUB", any case) in mirror order,
// each followed by its children (nodes whose "HardWareKey" begins with
// "USB" and whose "Parent" as eight lower-case hex digits names the node),
// depth first. `visit` gets the entry and the tree node to put it under
// (`rootNode` for a root hub) and answers the node it added, or a value
// below 1 when it added none: only then are the entry's children walked.
// The depth is bounded by the number of entries, so a loop of "Parent"
// values ends.
void WalkUsbTree(const std::vector<DevnodeEntry>& nodes, int rootNode,
                 const std::function<int(const DevnodeEntry&, int parentNode)>& visit);

// A device's Enum key: its description, and the port of its driver node.
struct DeviceKey {
  bool opened = false;      // HKLM "Enum\<hardware key>" opened
  std::string description;  // "DeviceDesc"
  bool hasDriver = false;   // "Driver" present
  std::string port;         // the driver node's "FriendlyName"; empty when none
};
DeviceKey ReadDeviceKey(const std::string& hardwareKey);

// The name of an installed printer with this driver on this port: the
// "Name" of the first sub key of HKLM "...\Control\Print\Printers" whose
// "Printer Driver" and "Port" equal them (case-sensitive); empty when none.
std::string InstalledPrinterOn(std::string_view driver, std::string_view port);

// The value of the first "MDL" pair of a device ID ("KEY:VALUE;" pairs):
// from after its colon up to the next semicolon; empty when there is no
// such pair or its value has no semicolon.
std::string ModelOfDeviceId(std::string_view id);

}  // namespace roster
