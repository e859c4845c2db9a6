// The Windows 98 printer enumerator: at every start the driver reads the
// printer's IEEE 1284 device ID, computes its Windows 98 identifier
// (idPrinterPNP), writes the port name, description and identifier into the
// USB device's node through the Configuration Manager and registers
// OnEnumerate for that node, which then creates the printer child node
// "LPTENUM\..." that Windows' printer installation looks for.
//
// Its blocks come from the VMM heap (platform/cm/vmm.h), those of the
// driver's shared registry and USB routines from the pool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cm/cm.h"
#include "platform/kernel/io.h"

namespace usbbidi {

using platform::cm::CONFIGFUNC;
using platform::cm::CONFIGRET;
using platform::cm::DEVNODE;
using platform::cm::SUBCONFIGFUNC;

// The identifier: at most 20 characters of the joined manufacturer and
// model, then four hexadecimal digits of its checksum, and a NUL.
inline constexpr size_t kIdPrinterPnpSize = 25;
inline constexpr size_t kIdPrinterPnpPrefix = 20;
// The device ID's values are taken up to 150 characters; the model is
// appended only to a manufacturer of fewer than 149, up to 149 in all.
inline constexpr size_t kFieldMax = 150;
inline constexpr size_t kJoinedMax = 149;
// A description is returned when it is shorter than this.
inline constexpr size_t kDescriptionLimit = 129;
inline constexpr size_t kDescriptionBufferSize = 229;
// "USB\VID_xxxx&PID_xxxx", with room behind it for a backslash and a
// 200-byte device-instance key name (its NUL included).
inline constexpr const char* kUsbIdTemplate = "USB\\VID_xxxx&PID_xxxx";
inline constexpr size_t kUsbIdTemplateLength = 21;
inline constexpr size_t kInstanceNameSize = 200;
inline constexpr size_t kUsbIdBufferSize = kUsbIdTemplateLength + 1 + kInstanceNameSize;
// The longest device-instance name a printer child is made for.
inline constexpr size_t kChildInstanceMax = 100;
// OnEnumerate's own buffers.
inline constexpr int kEnumBufferCount = 10;
inline constexpr size_t kEnumBufferSize = 256;
// How long the enumeration waits for the printer's port key.
inline constexpr int kPortKeyChecks = 10;
inline constexpr uint32_t kPortKeyWaitMs = 200;
// Power capabilities given to a started printer child.
inline constexpr uint32_t kChildPowerCapabilities = 15;

// True when the enumerator was registered for the printer's device node.
platform::kernel::BOOLEAN UBD_AddPrinterDevice(platform::kernel::DEVICE_OBJECT* device);

// The identifier (kIdPrinterPnpSize bytes) and, when the device ID has one
// shorter than kDescriptionLimit characters, the description (at least
// kDescriptionLimit bytes; left as it was otherwise) from a device ID text.
// STATUS_UNSUCCESSFUL when the manufacturer or the model is missing or a
// block cannot be allocated.
platform::kernel::NTSTATUS UBD_GetIdPrinterPNP(char* identifier, char* description, const char* deviceIdText);
// CRC-16 of the text's bytes through the two nibble tables; 0 for "".
uint16_t UBD_GetPnPChecksum(const char* text);

// Finds the printer's USB device node, writes "PortName", "DeviceDesc" and
// "idPrinterPNP" into it; `usbId` (kUsbIdBufferSize bytes) receives the
// node's full identifier. A Configuration Manager result.
CONFIGRET GetDeviceID(platform::kernel::DEVICE_OBJECT* device, const char* description, char* usbId, DEVNODE* node);
// Fills the template in `buffer` with the two identifiers as four
// upper-case hexadecimal digits each and ends the text after them.
void BuildDeviceID(uint16_t vendor, uint16_t product, char* buffer);
// Copies the driver node's string value `driverNodeName` to the device
// node's value `devnodeName`; STATUS_SUCCESS or STATUS_UNSUCCESSFUL.
platform::kernel::NTSTATUS FieldDrivernodeToDevnode(platform::kernel::DEVICE_OBJECT* device, DEVNODE node,
                                                    const char16_t* driverNodeName, const char* devnodeName);
// The enumerator registered for the printer's USB device node.
CONFIGRET OnEnumerate(CONFIGFUNC function, SUBCONFIGFUNC subFunction, DEVNODE toDevNode, DEVNODE aboutDevNode,
                      uint32_t flags);

// Compares up to n characters, letters a to z folded to upper case; stops
// only where both texts end together, so it never reads past either. 0 when
// equal, else the difference of the first differing pair (as unsigned bytes).
int mystrnicmp(const char* a, const char* b, size_t n);
// The first `c` in `text`, replaced by a NUL; null when there is none.
char* findchar(char* text, char c);

// The printer child's identifier, "LPTENUM\" + id + "\" + id + "USB&" +
// "VID_xxxx&PID_xxxx" + the device-instance name, from the identifier and
// the USB node's full identifier; false (and nothing written) when the
// node's identifier has no instance name, the name is longer than
// kChildInstanceMax, or the result does not fit `size` bytes.
bool FormChildIdentifier(const char* idPrinterPnp, const char* usbNodeId, char* out, size_t size);

// A dump of the Configuration Manager's node tree to the kernel debugger,
// from the node `startId`, with the two values of each node; only while
// bBB is set, which nothing does.
void WalkDevnodeTree(const char* startId, const char* valueName1, const char* valueName2);
extern platform::kernel::BOOLEAN bBB;

}  // namespace usbbidi
