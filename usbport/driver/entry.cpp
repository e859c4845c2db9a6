// The driver's entry, its dispatch of create, close, internal device
// control, Plug and Play and power requests, the arrival of a printer
// (with the re-attachment of one that returns while its old device object
// still exists), its removal, and the synchronous USB request path.
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/log.h"
#include "platform/qzapi.h"
#include "usbport/driver/pnp.h"
#include "usbport/driver/portreg.h"
#include "usbport/driver/usbbidi.h"

namespace usbbidi {

LONG ulNumLogDev = 0;
BOOLEAN BuildInstallTree = FALSE;

void* Allocate(size_t bytes) { return ExAllocatePoolWithTag(NonPagedPool, bytes, kPoolTag); }
void Free(void* block) {
  if (block != nullptr) ExFreePool(block);
}

namespace {

void Lock(PortDeviceExtension* x) { KeWaitForSingleObject(&x->deviceLock, Executive, KernelMode, FALSE, nullptr); }
void Unlock(PortDeviceExtension* x) { KeReleaseMutex(&x->deviceLock, FALSE); }

NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

// Sends the request down and waits until the lower drivers are done with
// it. The completion routine stops the completion, so the request is the
// driver's again afterwards and the caller completes it with its own result.
NTSTATUS ForwardAndWait(PortDeviceExtension* x, IRP* irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, UBD_IrpCompletionSetEvent, &done, TRUE, TRUE, TRUE);
  NTSTATUS status = IoCallDriver(x->lowerDevice, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = irp->IoStatus.Status;
  }
  return status;
}

NTSTATUS PassDown(PortDeviceExtension* x, IRP* irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(x->lowerDevice, irp);
}

bool AppendName(UNICODE_STRING* name, const WCHAR* prefix, const UNICODE_STRING* port) {
  name->Length = 0;
  // Room for a terminating NUL stays.
  return NT_SUCCESS(RtlAppendUnicodeToString(name, prefix)) && NT_SUCCESS(RtlAppendUnicodeStringToString(name, port)) &&
         name->Length + sizeof(WCHAR) <= name->MaximumLength;
}

void FreeNames(PortDeviceExtension* x) {
  Free(x->deviceName.Buffer);
  Free(x->linkName.Buffer);
  x->deviceName = UNICODE_STRING{0, 0, nullptr};
  x->linkName = UNICODE_STRING{0, 0, nullptr};
  Free(x->DeviceKey);
  x->DeviceKey = nullptr;
}

}  // namespace

// ---- the USB request path ----

NTSTATUS UBD_IrpCompletionSetEvent(DEVICE_OBJECT*, IRP* irp, void* context) {
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  KeSetEvent(static_cast<KEVENT*>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS UBD_RejectIrp(DEVICE_OBJECT*, IRP* irp, NTSTATUS status) { return Complete(irp, status); }

NTSTATUS UBD_CallUSBD(DEVICE_OBJECT* device, URB* urb) {
  PortDeviceExtension* x = Extension(device);
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK block{};
  IRP* irp = IoBuildDeviceIoControlRequest(platform::usb::IOCTL_INTERNAL_USB_SUBMIT_URB, x->lowerDevice, nullptr, 0,
                                           nullptr, 0, TRUE, &event, &block);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
  NTSTATUS status = IoCallDriver(x->lowerDevice, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    status = block.Status;
  }
  // Not responding, halted and the data-error status are kept as one.
  uint32_t usb = urb->UrbHeader.Status;
  if (usb == 0xC0000005u || usb == 0xC0000030u || usb == 0xC000009Cu) usb = 0xC000009Cu;
  x->lastUsbStatus = static_cast<NTSTATUS>(usb);
  return status;
}

// ---- objects ----

// The driver's device object named `deviceName` (ignoring case), or null.
DEVICE_OBJECT* UBD_LookForDeviceObject(DRIVER_OBJECT* driver, const UNICODE_STRING* deviceName) {
  for (DEVICE_OBJECT* d = driver->DeviceObject; d != nullptr; d = d->NextDevice) {
    PortDeviceExtension* x = Extension(d);
    if (x->deviceName.Buffer != nullptr && RtlEqualUnicodeString(&x->deviceName, deviceName, TRUE)) return d;
  }
  return nullptr;
}

void FinishRemoveDevice(DEVICE_OBJECT* device) {
  PortDeviceExtension* x = Extension(device);
  UBD_RemoveDeviceConfig(device);
  if (x->lowerDevice != nullptr) IoDetachDevice(x->lowerDevice);
  x->lowerDevice = nullptr;
  x->physicalDevice = nullptr;
  if (x->linkName.Buffer != nullptr) IoDeleteSymbolicLink(&x->linkName);
  FreeNames(x);
  QZ_LOG("usbbidi", "device object deleted");
  IoDeleteDevice(device);
  InterlockedDecrement(&ulNumLogDev);
}

// A new device object for the names (which it takes over), attached to the
// physical device, with its device lock taken; null when it cannot be made.
DEVICE_OBJECT* UBD_CreateDeviceObject(DRIVER_OBJECT* driver, DEVICE_OBJECT* physical, UNICODE_STRING* deviceName,
                                      UNICODE_STRING* linkName, char* deviceKey) {
  DEVICE_OBJECT* device = nullptr;
  if (!NT_SUCCESS(
          IoCreateDevice(driver, sizeof(PortDeviceExtension), deviceName, FILE_DEVICE_UNKNOWN, 0, FALSE, &device))) {
    return nullptr;
  }
  PortDeviceExtension* x = Extension(device);
  device->Flags |= DO_DIRECT_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  x->self = device;
  // A device that never configured stays stopped, without pipes.
  x->stateFlags = kFlagStopped;
  x->outSlot = x->inSlot = kNoSlot;
  x->portMode = 0xFF;
  for (PipeRecord& p : x->pipes) p.pipeIndex = -1;
  KeInitializeSpinLock(&x->pipeLock);
  x->physicalDevice = physical;
  x->lowerDevice = IoAttachDeviceToDeviceStack(device, physical);
  if (x->lowerDevice == nullptr) {
    IoDeleteDevice(device);
    return nullptr;
  }
  KeInitializeMutex(&x->deviceLock, 0);
  Lock(x);
  x->deviceName = *deviceName;
  x->linkName = *linkName;
  x->DeviceKey = deviceKey;
  if (!NT_SUCCESS(IoCreateSymbolicLink(&x->linkName, &x->deviceName))) {
    // The names stay the caller's.
    x->deviceName = x->linkName = UNICODE_STRING{0, 0, nullptr};
    x->DeviceKey = nullptr;
    Unlock(x);
    IoDetachDevice(x->lowerDevice);
    IoDeleteDevice(device);
    return nullptr;
  }
  InterlockedIncrement(&ulNumLogDev);
  return device;
}

// ---- arrival ----

NTSTATUS UBD_PnPAddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* physical) {
  HANDLE devnode = nullptr;
  if (!NT_SUCCESS(IoOpenDeviceRegistryKey(physical, PLUGPLAY_REGKEY_DEVICE, KEY_ALL_ACCESS, &devnode))) {
    return STATUS_UNSUCCESSFUL;
  }
  PortAssignment assignment{};
  NTSTATUS status = UBD_AssignPort(devnode, &assignment);
  if (!NT_SUCCESS(status)) {
    ZwClose(devnode);
    return STATUS_UNSUCCESSFUL;
  }
  UNICODE_STRING deviceName{0, kNameBufferBytes, static_cast<WCHAR*>(Allocate(kNameBufferBytes))};
  UNICODE_STRING linkName{0, kNameBufferBytes, static_cast<WCHAR*>(Allocate(kNameBufferBytes))};
  auto drop = [&]() {
    Free(deviceName.Buffer);
    Free(linkName.Buffer);
    Free(assignment.deviceKey);
    ZwClose(devnode);
  };
  // A name that does not fit its buffer is refused, never cut.
  if (deviceName.Buffer == nullptr || linkName.Buffer == nullptr ||
      !AppendName(&deviceName, u"\\Device\\", &assignment.port) ||
      !AppendName(&linkName, u"\\DosDevices\\", &assignment.port)) {
    drop();
    return STATUS_UNSUCCESSFUL;
  }
  DEVICE_OBJECT* device = UBD_LookForDeviceObject(driver, &deviceName);
  PortDeviceExtension* x = nullptr;
  bool reattached = false;
  if (device != nullptr) {
    x = Extension(device);
    // Only an object whose printer went away takes the new one; a live
    // printer under the same name is left alone.
    if ((Flags(x) & kFlagRemoved) == 0) {
      QZ_LOG("usbbidi", "arrival: the port name is served by a live printer");
      drop();
      return STATUS_UNSUCCESSFUL;
    }
    Lock(x);
    UBD_RemoveDeviceConfig(device);
    IoDetachDevice(x->lowerDevice);
    ClearFlags(x, kFlagRemoved);  // the stopped flag stays until the start
    x->physicalDevice = physical;
    x->lowerDevice = IoAttachDeviceToDeviceStack(device, physical);
    Free(deviceName.Buffer);
    Free(linkName.Buffer);
    if (assignment.deviceKey != nullptr) {
      Free(x->DeviceKey);
      x->DeviceKey = assignment.deviceKey;
    }
    reattached = true;
    QZ_LOG("usbbidi", "arrival: re-attached to the returning printer");
  } else {
    device = UBD_CreateDeviceObject(driver, physical, &deviceName, &linkName, assignment.deviceKey);
    if (device == nullptr) {
      drop();
      return STATUS_UNSUCCESSFUL;
    }
    x = Extension(device);
  }
  status = SetBrelStatus(devnode, true);
  ZwClose(devnode);
  if (!NT_SUCCESS(status)) {
    // The arrival failed: leave nothing attached to the new physical device.
    if (reattached) {
      IoDetachDevice(x->lowerDevice);
      x->lowerDevice = nullptr;
      x->physicalDevice = nullptr;
      SetFlags(x, kFlagRemoved);
      Unlock(x);
    } else {
      // Nobody else knows the new object yet; its storage goes with the delete.
      Unlock(x);
      FinishRemoveDevice(device);
    }
    return status;
  }
  Unlock(x);
  return status;
}

// ---- Plug and Play ----

namespace {

NTSTATUS StartRequest(DEVICE_OBJECT* device, IRP* irp) {
  PortDeviceExtension* x = Extension(device);
  Lock(x);
  NTSTATUS status = ForwardAndWait(x, irp);
  if (NT_SUCCESS(status)) {
    status = UBD_StartDevice(device);
    if (NT_SUCCESS(status)) {
      device->Flags |= DO_DIRECT_IO;
      device->Flags &= ~DO_DEVICE_INITIALIZING;
    }
  }
  QZ_LOG("usbbidi", "start: %08x", static_cast<uint32_t>(status));
  Unlock(x);
  return Complete(irp, status);
}

NTSTATUS RemoveRequest(DEVICE_OBJECT* device, IRP* irp) {
  PortDeviceExtension* x = Extension(device);
  Lock(x);
  if ((Flags(x) & kFlagRemoved) != 0) {
    // The second of a surprise removal and a removal, while the device is
    // still open: the physical object below still gets it, so that the bus
    // can let it go; the driver answers as already removed.
    ForwardAndWait(x, irp);
    Unlock(x);
    return Complete(irp, STATUS_DEVICE_DATA_ERROR);
  }
  SetFlags(x, kFlagStopped | kFlagRemoved);
  irp->IoStatus.Status = STATUS_SUCCESS;
  ForwardAndWait(x, irp);
  ResetStatus(x);
  if ((Flags(x) & kFlagOpen) == 0) {
    FinishRemoveDevice(device);
  } else {
    QZ_LOG("usbbidi", "removal while open: the device object stays until the close");
  }
  Unlock(x);
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS PnpDispatch(DEVICE_OBJECT* device, IRP* irp) {
  PortDeviceExtension* x = Extension(device);
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: return StartRequest(device, irp);
    case IRP_MN_STOP_DEVICE:
      Lock(x);
      UBD_StopDevice(device);
      Unlock(x);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(x, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
      if ((Flags(x) & kFlagOpen) != 0) return Complete(irp, STATUS_UNSUCCESSFUL);
      irp->IoStatus.Status = STATUS_SUCCESS;
      return PassDown(x, irp);
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL: return RemoveRequest(device, irp);
    default: return PassDown(x, irp);
  }
}

NTSTATUS CreateRequest(DEVICE_OBJECT* device, IRP* irp) {
  PortDeviceExtension* x = Extension(device);
  Lock(x);
  if ((Flags(x) & kFlagOpen) != 0) {
    Unlock(x);
    return Complete(irp, STATUS_DEVICE_BUSY);
  }
  if (StoppedOrRemoved(x)) {
    Unlock(x);
    return Complete(irp, STATUS_DEVICE_DATA_ERROR);
  }
  SetFlags(x, kFlagOpen);
  Unlock(x);
  InitLists(x);
  return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS CloseRequest(DEVICE_OBJECT* device, IRP* irp) {
  PortDeviceExtension* x = Extension(device);
  Lock(x);
  ClearFlags(x, kFlagOpen);
  // The open file holds the object, so its storage (and the lock) lives
  // until this request is complete.
  if ((Flags(x) & kFlagRemoved) != 0) FinishRemoveDevice(device);
  Unlock(x);
  return Complete(irp, STATUS_SUCCESS);
}

}  // namespace

NTSTATUS UBD_Dispatch(DEVICE_OBJECT* device, IRP* irp) {
  PortDeviceExtension* x = Extension(device);
  switch (IoGetCurrentIrpStackLocation(irp)->MajorFunction) {
    case IRP_MJ_CREATE: return CreateRequest(device, irp);
    case IRP_MJ_CLOSE: return CloseRequest(device, irp);
    case IRP_MJ_DEVICE_CONTROL: return UBD_ProcessIoctl(device, irp);
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
      if (StoppedOrRemoved(x)) return Complete(irp, STATUS_DEVICE_DATA_ERROR);
      return PassDown(x, irp);
    case IRP_MJ_PNP: return PnpDispatch(device, irp);
    default: return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS UBD_Power(DEVICE_OBJECT* device, IRP* irp) {
  PortDeviceExtension* x = Extension(device);
  PoStartNextPowerIrp(irp);
  IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
  const bool systemSet = location->MinorFunction == IRP_MN_SET_POWER &&
                         location->Parameters.Power.Type == SystemPowerState;
  if (((Flags(x) & kFlagRemoved) != 0 && !systemSet) ||
      (location->MinorFunction == IRP_MN_QUERY_POWER && Outstanding(x) != 0)) {
    return Complete(irp, STATUS_UNSUCCESSFUL);
  }
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(x->lowerDevice, irp);
}

void UBD_Unload(DRIVER_OBJECT*) {}

}  // namespace usbbidi

QZ_EXPORT platform::kernel::NTSTATUS DriverEntry(platform::kernel::DRIVER_OBJECT* driver,
                                                 platform::kernel::UNICODE_STRING*) {
  using namespace usbbidi;
  driver->MajorFunction[IRP_MJ_CREATE] = UBD_Dispatch;
  driver->MajorFunction[IRP_MJ_CLOSE] = UBD_Dispatch;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = UBD_Dispatch;
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = UBD_Dispatch;
  driver->MajorFunction[IRP_MJ_PNP] = UBD_Dispatch;
  driver->MajorFunction[IRP_MJ_READ] = UBD_Read;
  driver->MajorFunction[IRP_MJ_WRITE] = UBD_Write;
  driver->MajorFunction[IRP_MJ_POWER] = UBD_Power;
  driver->DriverExtension->AddDevice = UBD_PnPAddDevice;
  driver->DriverUnload = UBD_Unload;
  ulNumLogDev = 0;
  BuildInstallTree = TRUE;
  return STATUS_SUCCESS;
}
