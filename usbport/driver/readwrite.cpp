// Reads and writes: each request becomes one bulk transfer of its whole
// buffer on the IN or OUT pipe; requests that come while their pipe is busy
// wait in the pipe's first-in first-out queue. The queue, the current
// request and the current transfer block of every pipe are guarded by the
// device's pipe lock; the transfer is handed down outside it.
//
// Waiting requests carry a cancel routine (a cancel, a close or a dying
// client ends them with STATUS_CANCELLED); the queue's taker clears it
// before it takes a request, and leaves one whose cancel has begun to its
// cancel routine. The request in transfer is the one handed down, so a
// cancel reaches the USB stack, which ends the transfer.
#include "platform/log.h"
#include "usbport/driver/usbbidi.h"

namespace usbbidi {

using namespace platform::usb;

namespace {

NTSTATUS Complete(IRP* irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

void AddOutstanding(PortDeviceExtension* x, int delta) {
  if (delta > 0) {
    __atomic_fetch_add(&x->outstandingTransfers, static_cast<USHORT>(1), __ATOMIC_SEQ_CST);
  } else {
    __atomic_fetch_sub(&x->outstandingTransfers, static_cast<USHORT>(1), __ATOMIC_SEQ_CST);
  }
}

// Unlinks `entry` (found after `previous`, or at the head) from the queue.
void Unlink(PipeRecord* pipe, PsrEntry* previous, PsrEntry* entry) {
  if (previous == nullptr) {
    pipe->queueHead = entry->next;
  } else {
    previous->next = entry->next;
  }
  if (pipe->queueTail == entry) pipe->queueTail = previous;
}

// Cancel routine of a waiting request.
void CancelQueued(DEVICE_OBJECT* device, IRP* irp) {
  IoReleaseCancelSpinLock(irp->CancelIrql);
  PortDeviceExtension* x = Extension(device);
  PsrEntry* found = nullptr;
  KIRQL irql;
  KeAcquireSpinLock(&x->pipeLock, &irql);
  for (PipeRecord& pipe : x->pipes) {
    PsrEntry* previous = nullptr;
    for (PsrEntry* e = pipe.queueHead; e != nullptr; previous = e, e = e->next) {
      if (e->request == irp) {
        Unlink(&pipe, previous, e);
        found = e;
        break;
      }
    }
    if (found != nullptr) break;
  }
  KeReleaseSpinLock(&x->pipeLock, irql);
  if (found == nullptr) return;  // taken already: no longer ours to end
  Free(found);
  QZ_LOG("usbbidi", "a waiting request cancelled");
  Complete(irp, STATUS_CANCELLED, 0);
}

void StartOrFail(DEVICE_OBJECT* device, PipeRecord* pipe);

NTSTATUS OutputCompRtnThunk(DEVICE_OBJECT* device, IRP* irp, void* context);

}  // namespace

void EnqueuePsr(PipeRecord* pipe, PsrEntry* entry) {
  entry->next = nullptr;
  if (pipe->queueTail == nullptr) {
    pipe->queueHead = entry;
  } else {
    pipe->queueTail->next = entry;
  }
  pipe->queueTail = entry;
}

// Called under the pipe lock.
BOOLEAN GetNewPsr(PipeRecord* pipe) {
  PsrEntry* previous = nullptr;
  for (PsrEntry* e = pipe->queueHead; e != nullptr; previous = e, e = e->next) {
    // One whose cancel has begun stays for its cancel routine.
    if (IoSetCancelRoutine(e->request, nullptr) == nullptr) continue;
    Unlink(pipe, previous, e);
    pipe->currentRequest = e->request;
    pipe->transferFlags = e->transferFlags;
    Free(e);
    return TRUE;
  }
  pipe->currentRequest = nullptr;
  return FALSE;
}

// Hands the pipe's current request down as one bulk transfer; the status of
// the hand-down. Without a transfer block nothing is handed down
// (*handedDown false) and the result is STATUS_UNSUCCESSFUL.
NTSTATUS StartTransmit(DEVICE_OBJECT* device, PipeRecord* pipe, bool* handedDown) {
  PortDeviceExtension* x = Extension(device);
  IRP* irp = pipe->currentRequest;
  *handedDown = false;
  auto* urb = static_cast<URB*>(Allocate(sizeof(URB_BULK_OR_INTERRUPT_TRANSFER)));
  if (urb == nullptr) return STATUS_UNSUCCESSFUL;
  *handedDown = true;
  const UCHAR slot = static_cast<UCHAR>(pipe - x->pipes);
  UsbBuildInterruptOrBulkTransferRequest(urb, PipeHandle(x, slot), nullptr, irp->MdlAddress,
                                         MmGetMdlByteCount(irp->MdlAddress), pipe->transferFlags);
  KIRQL irql;
  KeAcquireSpinLock(&x->pipeLock, &irql);
  pipe->currentUrb = urb;
  pipe->device = x;
  KeReleaseSpinLock(&x->pipeLock, irql);
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = urb;
  IoSetCompletionRoutine(irp, OutputCompRtnThunk, pipe, TRUE, TRUE, TRUE);
  AddOutstanding(x, +1);
  return IoCallDriver(x->lowerDevice, irp);
}

namespace {

// Starts the pipe's current request; a request whose transfer block cannot
// be made fails, and the next waiting one is tried.
void StartOrFail(DEVICE_OBJECT* device, PipeRecord* pipe) {
  PortDeviceExtension* x = Extension(device);
  for (;;) {
    IRP* irp = pipe->currentRequest;
    if (irp == nullptr) return;
    bool handedDown = false;
    StartTransmit(device, pipe, &handedDown);
    // Handed down, whatever the lower driver answered: its completion goes on.
    if (handedDown) return;
    QZ_LOG("usbbidi", "no transfer block for a request");
    KIRQL irql;
    KeAcquireSpinLock(&x->pipeLock, &irql);
    GetNewPsr(pipe);
    KeReleaseSpinLock(&x->pipeLock, irql);
    Complete(irp, STATUS_UNSUCCESSFUL, 0);
  }
}

}  // namespace

NTSTATUS OutputCompRtn(DEVICE_OBJECT* device, IRP* irp, PipeRecord* pipe) {
  PortDeviceExtension* x = pipe->device;
  (void)device;
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  AddOutstanding(x, -1);
  KIRQL irql;
  KeAcquireSpinLock(&x->pipeLock, &irql);
  URB* urb = pipe->currentUrb;
  pipe->currentUrb = nullptr;
  KeReleaseSpinLock(&x->pipeLock, irql);
  const USBD_STATUS usb = urb->UrbHeader.Status;
  if (NT_SUCCESS(irp->IoStatus.Status) && USBD_SUCCESS(usb)) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
  } else {
    // Not responding, halted and data errors reach the caller as one.
    if (usb == 0xC0000005u || usb == 0xC0000030u || usb == 0xC000009Cu) {
      irp->IoStatus.Status = STATUS_DEVICE_DATA_ERROR;
    } else {
      irp->IoStatus.Status = usb != 0 ? static_cast<NTSTATUS>(usb) : irp->IoStatus.Status;
    }
    irp->IoStatus.Information = 0;
  }
  Free(urb);
  // The next waiting request starts now, after a success and after a failure.
  KeAcquireSpinLock(&x->pipeLock, &irql);
  const bool more = GetNewPsr(pipe);
  KeReleaseSpinLock(&x->pipeLock, irql);
  if (more) StartOrFail(x->self, pipe);
  return STATUS_SUCCESS;
}

namespace {
NTSTATUS OutputCompRtnThunk(DEVICE_OBJECT* device, IRP* irp, void* context) {
  return OutputCompRtn(device, irp, static_cast<PipeRecord*>(context));
}
}  // namespace

NTSTATUS ReadWriteCommon(DEVICE_OBJECT* device, IRP* irp, UCHAR slot, ULONG flags) {
  PortDeviceExtension* x = Extension(device);
  flags |= kTransferShortOk;
  if (slot == kNoSlot || slot >= kMaxPipes) return Complete(irp, STATUS_UNSUCCESSFUL, 0);
  // Without a buffer (0 bytes) there is nothing to transfer.
  if (irp->MdlAddress == nullptr || MmGetMdlByteCount(irp->MdlAddress) == 0) {
    return Complete(irp, STATUS_SUCCESS, 0);
  }
  PipeRecord* pipe = &x->pipes[slot];
  IoMarkIrpPending(irp);
  irp->IoStatus.Information = MmGetMdlByteCount(irp->MdlAddress);
  bool start = false;
  bool noMemory = false;
  bool cancelled = false;
  KIRQL irql;
  KeAcquireSpinLock(&x->pipeLock, &irql);
  if (pipe->currentRequest != nullptr) {
    auto* entry = static_cast<PsrEntry*>(Allocate(sizeof(PsrEntry)));
    if (entry == nullptr) {
      noMemory = true;
    } else {
      entry->request = irp;
      entry->transferFlags = flags;
      IoSetCancelRoutine(irp, CancelQueued);
      EnqueuePsr(pipe, entry);
      // Cancelled before the routine was in place: ended here, unless the
      // routine has been called (it then finds the entry).
      if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        PsrEntry* previous = nullptr;
        for (PsrEntry* e = pipe->queueHead; e != nullptr; previous = e, e = e->next) {
          if (e == entry) {
            Unlink(pipe, previous, e);
            break;
          }
        }
        Free(entry);
        cancelled = true;
      }
    }
  } else {
    pipe->currentRequest = irp;
    pipe->transferFlags = flags;
    start = true;
  }
  KeReleaseSpinLock(&x->pipeLock, irql);
  if (noMemory) {
    Complete(irp, STATUS_NO_MEMORY, 0);
  } else if (cancelled) {
    Complete(irp, STATUS_CANCELLED, 0);
  } else if (start) {
    StartOrFail(device, pipe);
  }
  return STATUS_PENDING;
}

namespace {
bool Usable(PortDeviceExtension* x) {
  const USHORT f = Flags(x);
  return (f & kFlagOpen) != 0 && (f & (kFlagStopped | kFlagRemoved)) == 0;
}
}  // namespace

NTSTATUS UBD_Read(DEVICE_OBJECT* device, IRP* irp) {
  PortDeviceExtension* x = Extension(device);
  if (!Usable(x)) return Complete(irp, STATUS_DEVICE_DATA_ERROR, 0);
  return ReadWriteCommon(device, irp, x->inSlot, kTransferIn);
}

NTSTATUS UBD_Write(DEVICE_OBJECT* device, IRP* irp) {
  PortDeviceExtension* x = Extension(device);
  if (!Usable(x)) return Complete(irp, STATUS_DEVICE_DATA_ERROR, 0);
  return ReadWriteCommon(device, irp, x->outSlot, 0);
}

}  // namespace usbbidi
