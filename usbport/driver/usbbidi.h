// usbbidi's own records and the routines its parts share: the per-device
// record kept in each device object, the pipe records and queue entries,
// the driver-wide values, and the synchronous USB request path.
//
// The records hold native pointers; nothing of them is stored or sent.
#pragma once

#include <cstdint>

#include "platform/kernel/io.h"
#include "platform/kernel/ntdef.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usbdi.h"

namespace usbbidi {

using namespace platform::kernel;
using platform::usb::URB;
using platform::usb::USB_CONFIGURATION_DESCRIPTOR;
using platform::usb::USB_DEVICE_DESCRIPTOR;
using platform::usb::USBD_INTERFACE_INFORMATION;
using platform::usb::USBD_PIPE_HANDLE;

// Every block the driver takes from the pool carries this tag.
inline constexpr ULONG kPoolTag = PoolTag("Wdm ");

// The one vendor identifier the driver serves (the build's QZ_USB_VENDOR_ID).
#ifndef QZ_USB_VENDOR_ID
#define QZ_USB_VENDOR_ID 0x1A2B
#endif
inline constexpr USHORT kVendorId = QZ_USB_VENDOR_ID;

inline constexpr int kMaxInterfaces = 8;
inline constexpr int kMaxPipes = 8;
inline constexpr UCHAR kNoSlot = 0xFF;
// Both name buffers hold 128 bytes of wide characters, prefix included.
inline constexpr USHORT kNameBufferBytes = 128;

// State flags.
inline constexpr USHORT kFlagOpen = 0x1;
inline constexpr USHORT kFlagStopped = 0x2;
inline constexpr USHORT kFlagRemoved = 0x4;

// Transfer flags of a pipe record and a queue entry.
inline constexpr ULONG kTransferIn = 0x1;
inline constexpr ULONG kTransferShortOk = 0x2;

struct PortDeviceExtension;

// A waiting read or write request.
struct PsrEntry {
  PsrEntry* next;
  IRP* request;
  ULONG transferFlags;
};

// One pipe of the configuration, with the queue of its waiting requests.
struct PipeRecord {
  PsrEntry* queueHead;
  PsrEntry* queueTail;
  LONG pipeIndex;  // into the first interface's pipe list; -1 while the record is free
  IRP* currentRequest;
  URB* currentUrb;
  PortDeviceExtension* device;
  ULONG transferFlags;
};

struct PortDeviceExtension {
  DEVICE_OBJECT* physicalDevice;
  DEVICE_OBJECT* lowerDevice;
  USB_DEVICE_DESCRIPTOR* deviceDescriptor;
  USB_CONFIGURATION_DESCRIPTOR* configurationDescriptor;
  USBD_INTERFACE_INFORMATION* interfaceInformation[kMaxInterfaces];
  KMUTEX deviceLock;
  USHORT stateFlags;            // changed atomically (claim and release run without the lock)
  USHORT outstandingTransfers;  // changed atomically
  USHORT bulkOutPacketSize;
  PipeRecord pipes[kMaxPipes];
  UCHAR outSlot;
  UCHAR inSlot;
  UNICODE_STRING deviceName;  // "\Device\" + port name
  UNICODE_STRING linkName;    // "\DosDevices\" + port name
  UCHAR portMode;
  NTSTATUS lastUsbStatus;
  char idPrinterPNP[25];
  char* DeviceKey;  // pool copy, or null
  // Beside the listed fields: the pipe lock (queues and current transfers)
  // and the device object itself.
  KSPIN_LOCK pipeLock;
  DEVICE_OBJECT* self;
};

// Driver-wide values.
extern LONG ulNumLogDev;
extern BOOLEAN BuildInstallTree;

// ---- the state flags, read and changed atomically ----
inline USHORT Flags(const PortDeviceExtension* x) { return __atomic_load_n(&x->stateFlags, __ATOMIC_SEQ_CST); }
inline void SetFlags(PortDeviceExtension* x, USHORT bits) { __atomic_fetch_or(&x->stateFlags, bits, __ATOMIC_SEQ_CST); }
inline void ClearFlags(PortDeviceExtension* x, USHORT bits) {
  __atomic_fetch_and(&x->stateFlags, static_cast<USHORT>(~bits), __ATOMIC_SEQ_CST);
}
inline bool StoppedOrRemoved(const PortDeviceExtension* x) { return (Flags(x) & (kFlagStopped | kFlagRemoved)) != 0; }
inline USHORT Outstanding(const PortDeviceExtension* x) {
  return __atomic_load_n(&x->outstandingTransfers, __ATOMIC_SEQ_CST);
}

inline PortDeviceExtension* Extension(DEVICE_OBJECT* device) {
  return static_cast<PortDeviceExtension*>(device->DeviceExtension);
}

// Pool blocks of the driver.
void* Allocate(size_t bytes);
void Free(void* block);  // null is allowed

// ---- the synchronous USB request path and its neighbours ----

// Sends one transfer block to the lower device and waits for it; the
// request's status. The block's own status is kept as the last USB status.
NTSTATUS UBD_CallUSBD(DEVICE_OBJECT* device, URB* urb);
// Completes the request with the status and 0 bytes.
NTSTATUS UBD_RejectIrp(DEVICE_OBJECT* device, IRP* irp, NTSTATUS status);
NTSTATUS UBD_IrpCompletionSetEvent(DEVICE_OBJECT* device, IRP* irp, void* context);

// Start, configuration and stop.
NTSTATUS UBD_StartDevice(DEVICE_OBJECT* device);
NTSTATUS UBD_ConfigureDevice(DEVICE_OBJECT* device);
NTSTATUS UBD_SelectInterfaces(DEVICE_OBJECT* device, USB_CONFIGURATION_DESCRIPTOR* config);
NTSTATUS UBD_StopDevice(DEVICE_OBJECT* device);
void UBD_RemoveDeviceConfig(DEVICE_OBJECT* device);
void InitLists(PortDeviceExtension* x);
// The pipe handle of a slot (interface 0's list at the record's index), or null.
USBD_PIPE_HANDLE PipeHandle(PortDeviceExtension* x, UCHAR slot);

// ---- the device interface ----
NTSTATUS UBD_ProcessIoctl(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS UBD_SendReset(DEVICE_OBJECT* device);
// Reads the device ID (its length word first) into buffer[0..outputLength).
NTSTATUS UBD_GetCapabilities(DEVICE_OBJECT* device, UCHAR* buffer, ULONG outputLength, ULONG* transferred);
// Reads the device ID's two length bytes into buffer[0..2).
NTSTATUS UBD_GetDeviceIdSize(DEVICE_OBJECT* device, UCHAR* buffer, ULONG outputLength);

// ---- reads and writes ----
NTSTATUS UBD_Read(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS UBD_Write(DEVICE_OBJECT* device, IRP* irp);

}  // namespace usbbidi
