// TOYPASS.SYS, a toy function driver for the kernel and USB tests: it starts
// and removes its device synchronously, forwards reads and writes as bulk
// transfers with completion routines, and offers a few codes that exercise
// the layer's strict parts.
#include "platform/kernel/tests/toypass.h"

#include <atomic>
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"
#include "platform/qzapi.h"
#include "platform/sync.h"
#include "platform/usb/usbdi.h"

using namespace platform::kernel;
using namespace platform::usb;

namespace {

// Tag for the per-transfer blocks that ReadWrite allocates and TransferDone frees.
constexpr ULONG kTag = PoolTag("Wdm ");

// Per-device state kept in the device extension and set up by AddDevice. link points at
// linkBuffer; mutex serializes the start sequence and is used by kMutex; spin is used by
// kWaitUnderSpinLock; in and out are the bulk pipe handles found by StartDevice; removed makes
// later reads and writes fail; open admits one handle at a time.
struct Extension {
  DEVICE_OBJECT* self;
  DEVICE_OBJECT* lower;
  UNICODE_STRING link;
  WCHAR linkBuffer[32];
  KMUTEX mutex;
  KSPIN_LOCK spin;
  USBD_PIPE_HANDLE out;
  USBD_PIPE_HANDLE in;
  bool removed;
  std::atomic<bool> open;
};

// g_count numbers devices for their names; the other counters are the statistics returned by
// kStats. DriverEntry zeroes them all on each load.
std::atomic<uint32_t> g_count{0};
std::atomic<uint32_t> g_inline{0}, g_thread{0}, g_irql{0}, g_starts{0}, g_removes{0}, g_reads{0}, g_writes{0};

// Counts a completion as inline when it runs on the thread that submitted the request and as
// threaded otherwise, and keeps the IRQL of the latest one.
void CountCompletion(uint32_t sender) {
  if (platform::GetCurrentThreadId() == sender) {
    ++g_inline;
  } else {
    ++g_thread;
  }
  g_irql = KeGetCurrentIrql();
}

// Returning STATUS_MORE_PROCESSING_REQUIRED stops completion here, so the IRP stays with the toy
// and the toy must complete it again.
NTSTATUS SignalAndHold(DEVICE_OBJECT*, IRP*, void* context) {
  KeSetEvent(static_cast<KEVENT*>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends the IRP down and waits until the lower drivers are done with it;
// the IRP is the toy's again afterwards.
NTSTATUS ForwardAndWait(Extension* x, IRP* irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  // The next stack location gets a copy of this one so the lower driver sees the same request.
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, SignalAndHold, &done, TRUE, TRUE, TRUE);
  // A return other than STATUS_PENDING means the lower drivers already completed the IRP and the
  // routine has run, so the wait is skipped; done lives on this stack, so a pending IRP must be
  // waited for.
  if (IoCallDriver(x->lower, irp) == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  }
  return irp->IoStatus.Status;
}

// Fills IoStatus and completes the IRP, returning status so a dispatch routine can return it
// directly; the IRP must not be touched afterwards.
NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information = 0) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

struct UrbWait {
  KEVENT done;
  uint32_t sender;
};

// Runs before the built IRP's own completion finishes; it records where it ran, then signals
// w.done.
NTSTATUS UrbDone(DEVICE_OBJECT*, IRP*, void* context) {
  auto* w = static_cast<UrbWait*>(context);
  CountCompletion(w->sender);
  KeSetEvent(&w->done, IO_NO_INCREMENT, FALSE);
  return STATUS_SUCCESS;  // the built IRP goes on to its top and is freed there
}

// One transfer block, synchronously, through an IRP the toy builds.
NTSTATUS CallUsb(Extension* x, URB* urb) {
  UrbWait w;
  KeInitializeEvent(&w.done, NotificationEvent, FALSE);
  w.sender = platform::GetCurrentThreadId();
  IO_STATUS_BLOCK block{};
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  // An internal request aimed at lower; event and block are filled when this IRP finishes
  // completing.
  IRP* irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, x->lower, nullptr, 0, nullptr, 0, TRUE,
                                           &event, &block);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  // The URB reaches the lower driver through Argument1 of its stack location.
  next->Parameters.Others.Argument1 = urb;
  IoSetCompletionRoutine(irp, UrbDone, &w, TRUE, TRUE, TRUE);
  IoCallDriver(x->lower, irp);
  // Both waits are needed before returning: event means block holds the final status, and w.done
  // means UrbDone has finished with w. All three live on this stack.
  KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
  KeWaitForSingleObject(&w.done, Executive, KernelMode, FALSE, nullptr);
  return block.Status;
}

// Reads the device descriptor, then the configuration descriptor into a 64-byte buffer, selects
// interface 0 and stores the bulk pipe handles; the first failing step's status is returned.
NTSTATUS StartDevice(Extension* x) {
  USB_DEVICE_DESCRIPTOR device{};
  URB urb{};
  UsbBuildGetDescriptorRequest(&urb, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, &device, nullptr, sizeof device);
  NTSTATUS status = CallUsb(x, &urb);
  if (!NT_SUCCESS(status)) return status;
  uint8_t config[64] = {};
  UsbBuildGetDescriptorRequest(&urb, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, config, nullptr, sizeof config);
  status = CallUsb(x, &urb);
  if (!NT_SUCCESS(status)) return status;
  auto* c = reinterpret_cast<USB_CONFIGURATION_DESCRIPTOR*>(config);
  // A configuration longer than the buffer was only partly read, so it is refused.
  if (c->wTotalLength > sizeof config) return STATUS_UNSUCCESSFUL;
  // The second, zeroed entry ends the interface list.
  USBD_INTERFACE_LIST_ENTRY list[2] = {};
  // Interface 0; the -1 arguments accept any alternate setting, class, subclass and protocol.
  list[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, 0, -1, -1, -1, -1);
  if (list[0].InterfaceDescriptor == nullptr) return STATUS_UNSUCCESSFUL;
  URB* select = USBD_CreateConfigurationRequestEx(c, list);
  if (select == nullptr) return STATUS_NO_MEMORY;
  status = CallUsb(x, select);
  if (NT_SUCCESS(status)) {
    // After a successful select, list[0].Interface describes the chosen pipes. A bulk pipe with
    // the top bit of its endpoint address set is IN, otherwise OUT, and a later pipe of the same
    // direction replaces an earlier one.
    USBD_INTERFACE_INFORMATION* info = list[0].Interface;
    for (ULONG i = 0; i < info->NumberOfPipes; ++i) {
      if (info->Pipes[i].PipeType != UsbdPipeTypeBulk) continue;
      if ((info->Pipes[i].EndpointAddress & 0x80) != 0) {
        x->in = info->Pipes[i].PipeHandle;
      } else {
        x->out = info->Pipes[i].PipeHandle;
      }
    }
  }
  // Freed on success and failure alike; info points into this URB, so the free must follow the
  // loop.
  ExFreePool(select);
  return status;
}

NTSTATUS Pnp(DEVICE_OBJECT* device, IRP* irp) {
  auto* x = static_cast<Extension*>(device->DeviceExtension);
  IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
  switch (location->MinorFunction) {
    // The start goes to the lower drivers first, and the toy configures only after they succeed,
    // with the mutex holding the sequence together. SignalAndHold hands the IRP back, so it is
    // completed here.
    case IRP_MN_START_DEVICE: {
      ++g_starts;
      KeWaitForSingleObject(&x->mutex, Executive, KernelMode, FALSE, nullptr);
      NTSTATUS status = ForwardAndWait(x, irp);
      if (NT_SUCCESS(status)) status = StartDevice(x);
      KeReleaseMutex(&x->mutex, FALSE);
      return Complete(irp, status);
    }
    // Marks the device removed so later reads and writes fail, then passes the IRP down unchanged.
    case IRP_MN_SURPRISE_REMOVAL:
      x->removed = true;
      irp->IoStatus.Status = STATUS_SUCCESS;
      IoSkipCurrentIrpStackLocation(irp);
      return IoCallDriver(x->lower, irp);
    // The remove is sent down and finished below before the link, the attachment and the device
    // object are torn down; x is not used after IoDeleteDevice, and the IRP is completed last.
    case IRP_MN_REMOVE_DEVICE: {
      ++g_removes;
      x->removed = true;
      irp->IoStatus.Status = STATUS_SUCCESS;
      ForwardAndWait(x, irp);
      IoDeleteSymbolicLink(&x->link);
      IoDetachDevice(x->lower);
      IoDeleteDevice(device);
      return Complete(irp, STATUS_SUCCESS);
    }
    default:
      // Every other minor code is passed down with success set, except query capabilities, whose
      // status is left as it arrived.
      if (location->MinorFunction != IRP_MN_QUERY_CAPABILITIES) irp->IoStatus.Status = STATUS_SUCCESS;
      IoSkipCurrentIrpStackLocation(irp);
      return IoCallDriver(x->lower, irp);
  }
}

// The next power IRP is allowed before this one is passed down unchanged.
NTSTATUS Power(DEVICE_OBJECT* device, IRP* irp) {
  auto* x = static_cast<Extension*>(device->DeviceExtension);
  PoStartNextPowerIrp(irp);
  IoSkipCurrentIrpStackLocation(irp);
  return PoCallDriver(x->lower, irp);
}

// One open at a time, so a test sees when a handle lets go of the device.
NTSTATUS CreateClose(DEVICE_OBJECT* device, IRP* irp) {
  auto* x = static_cast<Extension*>(device->DeviceExtension);
  // A close always frees the single open slot.
  if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CLOSE) {
    x->open = false;
    return Complete(irp, STATUS_SUCCESS);
  }
  bool expected = false;
  // Only the open that flips open from false to true succeeds; any later open gets
  // STATUS_DEVICE_BUSY until a close.
  return Complete(irp, x->open.compare_exchange_strong(expected, true) ? STATUS_SUCCESS : STATUS_DEVICE_BUSY);
}

// Pool block holding the URB for one read or write and the submitting thread's ID; TransferDone
// frees it.
struct Transfer {
  URB urb;
  uint32_t sender;
};

// On success Information reports the URB's transfer length, which after the transfer is the byte
// count moved; on failure it is 0. Returning STATUS_SUCCESS lets completion go on to the caller.
NTSTATUS TransferDone(DEVICE_OBJECT*, IRP* irp, void* context) {
  auto* t = static_cast<Transfer*>(context);
  CountCompletion(t->sender);
  irp->IoStatus.Information = NT_SUCCESS(irp->IoStatus.Status) ? t->urb.UrbBulkOrInterruptTransfer.TransferBufferLength
                                                               : 0;
  ExFreePool(t);
  return STATUS_SUCCESS;
}

NTSTATUS ReadWrite(DEVICE_OBJECT* device, IRP* irp) {
  auto* x = static_cast<Extension*>(device->DeviceExtension);
  IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
  const bool read = location->MajorFunction == IRP_MJ_READ;
  ++(read ? g_reads : g_writes);
  // A removed device refuses I/O; a request with no MDL has no buffer and completes as success
  // with nothing transferred.
  if (x->removed) return Complete(irp, STATUS_DEVICE_NOT_CONNECTED);
  if (irp->MdlAddress == nullptr) return Complete(irp, STATUS_SUCCESS);
  auto* t = static_cast<Transfer*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Transfer), kTag));
  if (t == nullptr) return Complete(irp, STATUS_NO_MEMORY);
  t->sender = platform::GetCurrentThreadId();
  // Reads use the IN pipe and writes the OUT pipe; short transfers are accepted.
  UsbBuildInterruptOrBulkTransferRequest(&t->urb, read ? x->in : x->out, nullptr, irp->MdlAddress,
                                         MmGetMdlByteCount(irp->MdlAddress),
                                         (read ? USBD_TRANSFER_DIRECTION_IN : 0) | USBD_SHORT_TRANSFER_OK);
  // Marked pending before the call, because this routine returns STATUS_PENDING in every case and
  // the IRP may be completed and gone once IoCallDriver returns.
  IoMarkIrpPending(irp);
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  // The next location is filled by hand rather than copied, since the lower driver receives an
  // internal URB request, not a read or write.
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = &t->urb;
  IoSetCompletionRoutine(irp, TransferDone, t, TRUE, TRUE, TRUE);
  IoCallDriver(x->lower, irp);
  return STATUS_PENDING;
}

NTSTATUS Control(DEVICE_OBJECT* device, IRP* irp) {
  auto* x = static_cast<Extension*>(device->DeviceExtension);
  IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = location->Parameters.DeviceIoControl.IoControlCode;
  const ULONG inLength = location->Parameters.DeviceIoControl.InputBufferLength;
  const ULONG outLength = location->Parameters.DeviceIoControl.OutputBufferLength;
  auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
  switch (code) {
    case toypass::kStats: {
      // The counters are copied into the system buffer; an output buffer shorter than Stats is
      // refused.
      if (outLength < sizeof(toypass::Stats)) return Complete(irp, STATUS_INVALID_PARAMETER);
      toypass::Stats s{g_inline, g_thread, g_irql, g_starts, g_removes, g_reads, g_writes};
      std::memcpy(buffer, &s, sizeof s);
      return Complete(irp, STATUS_SUCCESS, sizeof s);
    }
    case toypass::kVendor: {
      // Input byte 0 is the vendor request code; the same system buffer then receives a reply of
      // up to outLength bytes, and Information is the length the device actually returned.
      if (inLength < 1 || outLength == 0) return Complete(irp, STATUS_INVALID_PARAMETER);
      URB urb{};
      UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_INTERFACE, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0,
                            buffer[0], 0, 0, buffer, nullptr, outLength);
      NTSTATUS status = CallUsb(x, &urb);
      return Complete(irp, status, NT_SUCCESS(status) ? urb.UrbControlVendorClassRequest.TransferBufferLength : 0);
    }
    // Sends the caller's own IRP down with a vendor request; SignalAndHold stops its completion,
    // so the toy completes it once more with its own Information.
    case toypass::kHold: {
      if (outLength == 0) return Complete(irp, STATUS_INVALID_PARAMETER);
      URB urb{};
      UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_INTERFACE, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, 0,
                            1, 0, 0, buffer, nullptr, outLength);
      // urb and done live on this stack, so the wait must end before the case returns; a return
      // other than STATUS_PENDING means the routine already ran.
      KEVENT done;
      KeInitializeEvent(&done, NotificationEvent, FALSE);
      IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
      next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
      next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
      next->Parameters.Others.Argument1 = &urb;
      IoSetCompletionRoutine(irp, SignalAndHold, &done, TRUE, TRUE, TRUE);
      if (IoCallDriver(x->lower, irp) == STATUS_PENDING) {
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
      }
      // Still the toy's: the completion stopped at its routine.
      return Complete(irp, irp->IoStatus.Status, 0x1234);
    }
    case toypass::kTouchAfterComplete: {
      Complete(irp, STATUS_SUCCESS);
      return irp->IoStatus.Status;  // the IRP is gone: this read uses freed memory
    }
    // This thread takes the mutex twice, then releases it once and again; the two readings, which
    // the sync tests expect to be 0 and then 1, go back as 8 bytes.
    case toypass::kMutex: {
      if (outLength < 8) return Complete(irp, STATUS_INVALID_PARAMETER);
      KeWaitForSingleObject(&x->mutex, Executive, KernelMode, FALSE, nullptr);
      KeWaitForSingleObject(&x->mutex, Executive, KernelMode, FALSE, nullptr);
      KeReleaseMutex(&x->mutex, FALSE);
      int32_t first = KeReadStateMutex(&x->mutex);
      KeReleaseMutex(&x->mutex, FALSE);
      int32_t second = KeReadStateMutex(&x->mutex);
      std::memcpy(buffer, &first, 4);
      std::memcpy(buffer + 4, &second, 4);
      return Complete(irp, STATUS_SUCCESS, 8);
    }
    // Input is a time-out in milliseconds, made relative in 100 ns units, so 5 becomes -50,000.
    // The event is never set; the wait's own status goes back in the 4-byte buffer, while the
    // request itself succeeds.
    case toypass::kTimedWait: {
      if (inLength < 4 || outLength < 4) return Complete(irp, STATUS_INVALID_PARAMETER);
      uint32_t ms;
      std::memcpy(&ms, buffer, 4);
      KEVENT never;
      KeInitializeEvent(&never, NotificationEvent, FALSE);
      LARGE_INTEGER timeout;
      timeout.QuadPart = -static_cast<int64_t>(ms) * 10000;
      NTSTATUS status = KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout);
      std::memcpy(buffer, &status, 4);
      return Complete(irp, STATUS_SUCCESS, 4);
    }
    case toypass::kWaitUnderSpinLock: {
      KIRQL old;
      KeAcquireSpinLock(&x->spin, &old);
      KEVENT never;
      KeInitializeEvent(&never, NotificationEvent, FALSE);
      LARGE_INTEGER timeout;
      timeout.QuadPart = -10000;
      KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &timeout);
      KeReleaseSpinLock(&x->spin, old);
      return Complete(irp, STATUS_SUCCESS);
    }
    // Input holds a count and a status. The whole output buffer is then overwritten with 0xA5, and
    // the request completes with that status and the count as Information, whatever the buffer
    // length.
    case toypass::kFill: {
      if (inLength < 8) return Complete(irp, STATUS_INVALID_PARAMETER);
      uint32_t count;
      int32_t status;
      std::memcpy(&count, buffer, 4);
      std::memcpy(&status, buffer + 4, 4);
      std::memset(buffer, 0xA5, outLength);
      return Complete(irp, status, count);
    }
    default: return Complete(irp, STATUS_INVALID_PARAMETER);
  }
}

// Devices are numbered from 1 on each driver load, so the first is \Device\Toy1 with link
// \DosDevices\TOY1; UNICODE_STRING lengths are in bytes, hence size times 2.
NTSTATUS AddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* physical) {
  uint32_t n = ++g_count;
  std::u16string name = u"\\Device\\Toy" + Widen(std::to_string(n));
  UNICODE_STRING text{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2), name.data()};
  DEVICE_OBJECT* device = nullptr;
  NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), &text, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
  if (!NT_SUCCESS(status)) return status;
  auto* x = static_cast<Extension*>(device->DeviceExtension);
  x->self = device;
  KeInitializeMutex(&x->mutex, 0);
  KeInitializeSpinLock(&x->spin);
  // The link is built in linkBuffer: its 32 WCHARs hold the 15-character prefix plus at most 10
  // digits of a 32-bit count.
  x->link = UNICODE_STRING{0, sizeof x->linkBuffer, x->linkBuffer};
  RtlAppendUnicodeToString(&x->link, u"\\DosDevices\\TOY");
  std::u16string digits = Widen(std::to_string(n));
  RtlAppendUnicodeToString(&x->link, digits.c_str());
  // On each failure the steps already done are undone in reverse order before returning.
  x->lower = IoAttachDeviceToDeviceStack(device, physical);
  if (x->lower == nullptr) {
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  status = IoCreateSymbolicLink(&x->link, &text);
  if (!NT_SUCCESS(status)) {
    IoDetachDevice(x->lower);
    IoDeleteDevice(device);
    return status;
  }
  // Reads and writes arrive with MDLs; clearing DO_DEVICE_INITIALIZING last lets the device
  // receive requests.
  device->Flags |= DO_DIRECT_IO;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  return STATUS_SUCCESS;
}

// Nothing to free here: each device is deleted by its own remove.
void Unload(DRIVER_OBJECT*) {}

}  // namespace

// Resets all counters so each load starts at zero, then installs the dispatch routines; create and
// close share one routine, as do read and write.
QZ_EXPORT NTSTATUS DriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  g_count = 0;
  g_inline = g_thread = g_irql = g_starts = g_removes = g_reads = g_writes = 0;
  driver->MajorFunction[IRP_MJ_CREATE] = CreateClose;
  driver->MajorFunction[IRP_MJ_CLOSE] = CreateClose;
  driver->MajorFunction[IRP_MJ_READ] = ReadWrite;
  driver->MajorFunction[IRP_MJ_WRITE] = ReadWrite;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = Control;
  driver->MajorFunction[IRP_MJ_PNP] = Pnp;
  driver->MajorFunction[IRP_MJ_POWER] = Power;
  driver->DriverExtension->AddDevice = AddDevice;
  driver->DriverUnload = Unload;
  return STATUS_SUCCESS;
}
