// The USB stack under the drivers: buses with their root hubs, hubs, the
// physical device objects of plugged devices, the transfer blocks they
// serve, and the completion thread of each bus.
//
// Callers (the kernel host, tests, backends) rely on:
// - Bus paths are "B-P[.P...]": bus B (from 1), port P of its root hub, then
//   ports of hubs below; ports run 1 to 8. A plug without a path takes bus 1's
//   first free root port. Buses and hubs on the way are made when first
//   needed (a hub is a built-in device with no driver).
// - A plugged device gets a physical device object, a devnode under its hub's
//   and its Enum key HKLM "Enum\<device id>", with the device id
//   "USB\VID_vvvv&PID_pppp\<instance>" (upper-case hex) and
//   "SymbolicName" = "\\?\" + the id with "\" as "#" + "#" + kUsbInterfaceGuid,
//   with the matching "System\CurrentControlSet\Control\DeviceClasses\{GUID}\..."
//   key; then Plug and Play binds and starts it. The instance name is
//   "<bus>&" + "<port>USB" for each port from the device up to the root,
//   joined by "&", + "&ROOT_HUB" ("1&2USB&ROOT_HUB", "1&4USB&3USB&ROOT_HUB"),
//   unless the plug gives its own.
// - Unplug: transfers in progress end with USBD_STATUS_DEV_NOT_RESPONDING,
//   Plug and Play sends its surprise removal and removal, the devnode goes
//   (the Enum key stays); a request to the old physical object fails the
//   same way until Plug and Play's removal deletes it (then, as for any
//   deleted object, with STATUS_DELETE_PENDING); a hub takes the devices
//   below it along.
// - Statuses of transfer blocks:
//     success                               0           STATUS_SUCCESS
//     bulk endpoint stalled (halted until
//       reset pipe)                         0xC0000030  STATUS_UNSUCCESSFUL
//     control request stalled               0xC0000004  STATUS_UNSUCCESSFUL
//     device unplugged, or transfer in
//       progress at unplug                  0xC0000005  STATUS_DEVICE_NOT_CONNECTED
//     aborted (abort pipe) or cancelled     0xC0010000  STATUS_CANCELLED
//     longer than the pipe's maximum
//       transfer size, or malformed         0x80000300  STATUS_INVALID_PARAMETER
//     a backend's own status                as given    STATUS_UNSUCCESSFUL unless given
//   A malformed block, or one longer than its pipe allows, is refused at
//   once in the caller's thread; it never reaches the device.
// - Control requests complete in the caller's thread, or on the bus's
//   completion thread when UsbSetControlCompletionOnThread(true). Bulk
//   transfers stay pending until the device answers and complete on the
//   bus's completion thread, at DISPATCH_LEVEL; a pending bulk IRP can be
//   cancelled (IoCancelIrp). Abort pipe ends the pipe's transfers and waits
//   for them. The bus never calls a completion routine while it holds a
//   lock of its own.
// - The buses go at KernelStop, their devices unplugged first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb/backend.h"

namespace platform::usb {

// The device-interface class of USB devices in "SymbolicName" (ours).
inline constexpr const char* kUsbInterfaceGuid = "{6F2B1C40-8D3A-4E57-9A1C-3B5D7E9F0A12}";

struct UsbPlugOptions {
  std::string path;          // "" : bus 1, first free root port
  std::string instance;      // "" : the instance-name rule
  std::string description;   // "DeviceDesc" of a new Enum key ("USB Device" when empty)
  NTSTATUS startStatus = 0;  // a failure the physical object gives its START (tests)
};

// Plugs a device; false with a reason when the path is taken or bad, the
// device descriptor cannot be read, or the device id exists already.
bool UsbPlug(const UsbBackendOps* ops, void* device, const UsbPlugOptions& options, std::string* path,
             std::string* error);
bool UsbUnplug(const std::string& path);

struct UsbDeviceInfo {
  std::string path;
  std::string deviceId;
  std::string instance;
  std::string backend;  // the backend's name, "hub" for a hub
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint16_t release = 0;
  uint32_t devnode = 0;
  bool hub = false;
};
// Every plugged device (hubs included), in path order.
std::vector<UsbDeviceInfo> UsbListDevices();

void UsbSetControlCompletionOnThread(bool onThread);
// Sets the status the device's physical object gives its next STARTs.
bool UsbSetStartStatus(const std::string& path, NTSTATUS status);

// The physical device object of a plugged device, referenced (the caller
// dereferences it); null when none. For tests and listings.
kernel::DEVICE_OBJECT* UsbPhysicalDevice(const std::string& path);

// The IRP status that belongs to a USB status.
NTSTATUS UsbIrpStatus(USBD_STATUS status);

}  // namespace platform::usb
