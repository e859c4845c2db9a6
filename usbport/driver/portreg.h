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
