// Seams between the kernel layer's sources (not for drivers or callers).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/io.h"
#include "platform/module.h"

namespace platform::kernel::internal {

// The kernel's part of a device object.
struct DeviceState {
  std::atomic<long> refs{1};       // the creation reference, dropped by IoDeleteDevice
  bool deleted = false;            // under ObjectLock
  std::u16string name;             // "" for an unnamed object
  DEVICE_OBJECT* lower = nullptr;  // the object this one is attached to (under ObjectLock)
  // Physical device objects reported by a bus, with their device id (the
  // path below HKLM "Enum").
  bool physical = false;
  std::string deviceId;
  // Called when the storage goes (the bus frees what its object describes).
  void (*freeHook)(void* context) = nullptr;
  void* freeContext = nullptr;
};

// The kernel's part of a driver object.
struct DriverState {
  std::string name;      // the file name, or the built-in driver's name
  std::string nodePath;  // the driver node below HKLM, "" for a built-in driver
  std::u16string registryPath;
  HMODULE module = nullptr;  // null for a built-in driver
  long liveObjects = 0;      // device objects not yet freed (under ObjectLock)
  bool unloadPending = false;
  DRIVER_EXTENSION extension{};
};

inline DeviceState* StateOf(DEVICE_OBJECT* device) { return reinterpret_cast<DeviceState*>(device->Kernel); }
inline DriverState* StateOf(DRIVER_OBJECT* driver) { return reinterpret_cast<DriverState*>(driver->Kernel); }

// Guards the driver list, the name and link tables and the stack links.
std::recursive_mutex& ObjectLock();

bool IsLiveDevice(DEVICE_OBJECT* device);
bool IsDeleted(DEVICE_OBJECT* device);
DEVICE_OBJECT* FindNamedDevice(const std::u16string& name);
// The physical object at the bottom of `device`'s stack.
DEVICE_OBJECT* BottomOf(DEVICE_OBJECT* device);
// The top of the stack, or the physical object alone when an object above
// it was deleted; referenced.
DEVICE_OBJECT* RequestTarget(DEVICE_OBJECT* physical);

// The device object a full name leads to ("\DosDevices\X" through the link
// table, "\Device\Y" by name), referenced; null when none.
DEVICE_OBJECT* LookupDeviceByName(const std::u16string& name);
// Marks a driver loaded from a file for unloading when it has no objects.
void MarkUnloadIfIdle(DRIVER_OBJECT* driver);

// Runs the unloads of drivers whose last device object went; only at
// points where no driver code is on the stack.
void RunPendingUnloads();

// The allocator names of the layer's objects in the memory service.
inline constexpr const char* kObjectAllocator = "kobject";
inline constexpr const char* kIrpAllocator = "irp";

// IRP building for the layer's own requests: an IRP for `device`'s stack
// whose completion at the top calls `owner`.
IRP* AllocateLayerIrp(CCHAR stackSize, IrpOwner owner);
// Frees a layer-built IRP (its system buffer and MDL too).
void ReleaseLayerIrp(IRP* irp);
// A zero-filled system buffer, owned by the IRP it is attached to.
void* AllocateSystemBuffer(size_t bytes);
void AttachSystemBuffer(IRP* irp, void* buffer);
// An MDL of the caller's buffer, owned by the IRP.
bool AttachMdl(IRP* irp, void* address, ULONG length);
inline constexpr uint32_t kStartNextCalled = 0x10;

// Sends a Plug and Play or power IRP built here and waits for it; returns
// the completed IoStatus.Status.
NTSTATUS SendAndWait(DEVICE_OBJECT* target, UCHAR major, UCHAR minor, const IO_STACK_LOCATION* parameters,
                     bool* startedNext = nullptr);

// The I/O manager's part of KernelStop: closes every open file.
void CloseAllFiles();
// Plug and Play's part of KernelStop: forgets every stack.
void ForgetStacks();
// The devnode tree's part of KernelStart and KernelStop.
void ResetDevnodes(bool makeRoot);
// The device face of this process opens the names of the kernel's link
// table directly while the kernel runs.
void ServeFaceFromKernel(bool on);
// Power bookkeeping.
void CountPowerStartNext(IRP* irp);

}  // namespace platform::kernel::internal
