// The driver's registry routines: value records, the driver node of a
// printer, and the port assignment at arrival.
#pragma once

#include "platform/handle.h"
#include "platform/kernel/zw.h"
#include "usbport/driver/usbbidi.h"

namespace usbbidi {

// The full record of a value, allocated from the pool (the caller frees it
// with Free). The first try uses a 24-byte record; a value that does not
// fit is asked again with the size the registry reports plus 256 bytes.
// Any other failure gives STATUS_UNSUCCESSFUL and no record.
NTSTATUS GetValueEntry(HANDLE key, const WCHAR* name, KEY_VALUE_FULL_INFORMATION** record);
// Copies the value's text, without its terminating NUL, into `string`;
// STATUS_BUFFER_TOO_SMALL (and `string` unchanged) when it does not fit.
NTSTATUS GetDataField_1(const KEY_VALUE_FULL_INFORMATION* record, UNICODE_STRING* string);
// The 32-bit value (0 when the record holds fewer than 4 bytes).
ULONG GetDwordField(const KEY_VALUE_FULL_INFORMATION* record);

// Opens "System\CurrentControlSet\Services\Class\" + the devnode key's
// "Driver" value; null when there is none. `path`, when given (a buffer of
// at least 255 wide characters), receives the node's path below HKLM.
HANDLE OpenDriverNode(HANDLE devnodeKey, UNICODE_STRING* path);

// Opens a key by its full kernel name or relative to `root`; null on failure.
HANDLE OpenKey(const UNICODE_STRING* name, HANDLE root, ACCESS_MASK access);
// A string value into a pool buffer of `chars` wide characters (counted,
// no terminator; the caller frees Buffer); STATUS_UNSUCCESSFUL when missing,
// not text or longer than the buffer.
NTSTATUS ReadString(HANDLE key, const WCHAR* name, USHORT chars, UNICODE_STRING* out);

// Counted strings of one routine, allocated and freed in one step.
struct StringSlot {
  UNICODE_STRING* string;
  USHORT chars;
};
// Allocates every buffer (empty strings); on a failure frees them all and
// returns false.
bool InitStrings(StringSlot* slots, int count);
void DestroyStrings(StringSlot* slots, int count);
bool IsNum(WCHAR c);

// The rebuild of the device-assignment keys from the assigned driver nodes.
NTSTATUS BuildDeviceInstallTree(HANDLE devnodeKey);
// The name of the device-instance key under "Enum\USB\" + `id` whose
// "Driver" is the devnode key's (when given) or else the driver node's.
NTSTATUS GetInstallNodeKey(HANDLE devnodeKey, HANDLE driverNode, const UNICODE_STRING* id, UNICODE_STRING* instance);
// The topology string of an instance name.
void ConstructUsbTopologyString(const UNICODE_STRING* instance, UNICODE_STRING* topology);
// Drops the port name from the user's recent-ports list.
void CleanRecentPorts(const UNICODE_STRING* port);

// What the port assignment gives the arrival.
struct PortAssignment {
  WCHAR portName[kNameBufferBytes / sizeof(WCHAR)];
  UNICODE_STRING port;  // over portName
  char* deviceKey;      // pool copy of the device-instance key's name, or null
};

// The port name of the printer whose devnode key is open, with the
// registry updates that go with it; STATUS_UNSUCCESSFUL when it cannot be
// determined.
NTSTATUS UBD_AssignPort(HANDLE devnodeKey, PortAssignment* assignment);

// "BrelStatus" of the devnode key: bit 0 set (arrival) or cleared (removal).
NTSTATUS SetBrelStatus(HANDLE devnodeKey, bool set);
// Clears bit 0 of the physical device's "BrelStatus".
void ResetStatus(PortDeviceExtension* x);

}  // namespace usbbidi
