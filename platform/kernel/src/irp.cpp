// IRPs: allocation, stack locations, the call down, the completion walk up,
// cancel, and the internal device-control requests drivers build.
#include <cstring>

#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/src/internal.h"
#include "platform/log.h"
#include "platform/memory.h"

namespace platform::kernel {

using namespace internal;

namespace {

// Type value stamped into every IRP that NewIrp or IoReuseIrp sets up; IoFreeIrp, IoCallDriver and
// IoCompleteRequest fault on an IRP that carries any other value.
constexpr int16_t kTypeIrp = 6;
constexpr ULONG kIrpTag = PoolTag("Irp ");
constexpr ULONG kBufferTag = PoolTag("IoBf");
constexpr ULONG kMdlTag = PoolTag("Mdl ");

// LayerFlags bits: kLayerBuilt marks IRPs from AllocateLayerIrp, which IoFreeIrp refuses and whose
// Owner.complete runs at the top of completion; the two Owns bits make ReleaseLayerIrp free what
// was attached; kCopyBackOutput makes BuiltRequestDone copy the system buffer out.
constexpr uint32_t kLayerBuilt = 0x1;
constexpr uint32_t kOwnsSystemBuffer = 0x4;
constexpr uint32_t kOwnsMdl = 0x8;
constexpr uint32_t kCopyBackOutput = 0x20;

// Header size rounded up to the stack-location alignment, so the location array placed right after
// the IRP is aligned; with an alignment of 8, a 204-byte IRP gives (204 + 7) & ~7 = 208.
constexpr size_t kIrpHead = (sizeof(IRP) + alignof(IO_STACK_LOCATION) - 1) & ~(alignof(IO_STACK_LOCATION) - 1);

// The one lock behind IoAcquireCancelSpinLock; IoCancelIrp takes it, and the driver's cancel
// routine is the one that releases it.
KSPIN_LOCK g_cancelLock = 0;

// Locations run bottom-up: index 0 belongs to the lowest driver, and index StackCount - 1 is the
// top slot, which the first IoCallDriver uses.
IO_STACK_LOCATION* Locations(IRP* irp) {
  return reinterpret_cast<IO_STACK_LOCATION*>(reinterpret_cast<char*>(irp) + kIrpHead);
}

// CurrentLocation starts at stackSize + 1, with the location pointer one past the array, meaning
// no driver holds the IRP yet. For stackSize 3, CurrentLocation is 4 and IoGetNextIrpStackLocation
// yields index 2.
IRP* NewIrp(CCHAR stackSize) {
  // A stack size below 1 faults; only allocation failure returns null.
  if (stackSize < 1) KernelFault("an IRP of %d stack locations", stackSize);
  size_t bytes = kIrpHead + static_cast<size_t>(stackSize) * sizeof(IO_STACK_LOCATION);
  auto* irp = static_cast<IRP*>(AllocateTagged(kIrpAllocator, kIrpTag, bytes));
  if (irp == nullptr) return nullptr;
  irp->Type = kTypeIrp;
  // Size is kept so that IoReuseIrp clears exactly the allocated block.
  irp->Size = static_cast<uint16_t>(bytes);
  irp->StackCount = stackSize;
  irp->CurrentLocation = static_cast<CCHAR>(stackSize + 1);
  irp->Tail.Overlay.CurrentStackLocation = Locations(irp) + stackSize;
  InitializeListHead(&irp->Tail.Overlay.ListEntry);
  return irp;
}

// IoCompleteRequest calls this on each location it passes, so that a routine runs at most once per
// send.
void ClearLocation(IO_STACK_LOCATION* location) {
  location->Control = 0;
  location->CompletionRoutine = nullptr;
  location->Context = nullptr;
}

// Completion of IoBuildDeviceIoControlRequest's IRPs at the top: the output
// goes back, the status block is written, the event set, the IRP freed.
void BuiltRequestDone(IRP* irp, void*) {
  // The builder's top location, where IoBuildDeviceIoControlRequest stored the output length.
  IO_STACK_LOCATION* first = Locations(irp) + (irp->StackCount - 1);
  if ((irp->LayerFlags & kCopyBackOutput) != 0 && irp->UserBuffer != nullptr) {
    std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, first->Parameters.DeviceIoControl.OutputBufferLength);
  }
  // These are copied out first because ReleaseLayerIrp frees the IRP. The event is set last, so a
  // waiter woken by it finds the status block already written.
  IO_STATUS_BLOCK* block = irp->UserIosb;
  KEVENT* event = irp->UserEvent;
  IO_STATUS_BLOCK result = irp->IoStatus;
  ReleaseLayerIrp(irp);
  if (block != nullptr) *block = result;
  if (event != nullptr) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

}  // namespace

namespace internal {

// The layer's own IRPs: kLayerBuilt plus an owner lets IoCompleteRequest hand them to
// owner.complete at the top instead of faulting.
IRP* AllocateLayerIrp(CCHAR stackSize, IrpOwner owner) {
  IRP* irp = NewIrp(stackSize);
  if (irp == nullptr) return nullptr;
  irp->Owner = owner;
  irp->LayerFlags = kLayerBuilt;
  return irp;
}

// Only a buffer or MDL whose Owns bit is set is freed; the IRP must not be touched afterwards.
void ReleaseLayerIrp(IRP* irp) {
  if ((irp->LayerFlags & kOwnsSystemBuffer) != 0 && irp->AssociatedIrp.SystemBuffer != nullptr) {
    FreeTagged(kIrpAllocator, irp->AssociatedIrp.SystemBuffer);
  }
  if ((irp->LayerFlags & kOwnsMdl) != 0 && irp->MdlAddress != nullptr) FreeTagged(kIrpAllocator, irp->MdlAddress);
  FreeTagged(kIrpAllocator, irp);
}

void* AllocateSystemBuffer(size_t bytes) { return AllocateTagged(kIrpAllocator, kBufferTag, bytes); }

// The buffer now belongs to the IRP and is freed by ReleaseLayerIrp.
void AttachSystemBuffer(IRP* irp, void* buffer) {
  irp->AssociatedIrp.SystemBuffer = buffer;
  irp->LayerFlags |= kOwnsSystemBuffer;
}

// Describes the caller's buffer in place, with the start and mapped addresses equal. On allocation
// failure it returns false and leaves the IRP unchanged.
bool AttachMdl(IRP* irp, void* address, ULONG length) {
  auto* mdl = static_cast<MDL*>(AllocateTagged(kIrpAllocator, kMdlTag, sizeof(MDL)));
  if (mdl == nullptr) return false;
  mdl->MappedSystemVa = mdl->StartVa = address;
  mdl->ByteCount = length;
  mdl->Size = sizeof(MDL);
  irp->MdlAddress = mdl;
  irp->LayerFlags |= kOwnsMdl;
  return true;
}

}  // namespace internal

// No kLayerBuilt here, so the creator's completion routine must stop the walk with
// STATUS_MORE_PROCESSING_REQUIRED and then free the IRP with IoFreeIrp.
IRP* IoAllocateIrp(CCHAR stackSize, BOOLEAN) { return NewIrp(stackSize); }

void IoFreeIrp(IRP* irp) {
  if (irp == nullptr) KernelFault("IoFreeIrp of a null IRP");
  // The pointer must be a live block of the IRP allocator and carry the IRP type.
  if (!TaggedBlockInfo(kIrpAllocator, irp, nullptr, nullptr) || irp->Type != kTypeIrp) {
    KernelFault("IoFreeIrp of %p, which is no live IRP", static_cast<void*>(irp));
  }
  if ((irp->LayerFlags & kLayerBuilt) != 0) {
    KernelFault("IoFreeIrp of an IRP that the layer built (its completion frees it)");
  }
  if (__atomic_load_n(&irp->CancelRoutine, __ATOMIC_ACQUIRE) != nullptr) {
    KernelFault("IoFreeIrp of an IRP that still has a cancel routine");
  }
  FreeTagged(kIrpAllocator, irp);
}

// Wipes Size bytes and restores only the geometry, the status, the kLayerBuilt bit and the owner;
// the Owns and copy-back bits and all buffer pointers are not kept. The stack is left back at
// CurrentLocation StackCount + 1, as NewIrp leaves it.
void IoReuseIrp(IRP* irp, NTSTATUS status) {
  CCHAR count = irp->StackCount;
  uint16_t size = irp->Size;
  uint32_t flags = irp->LayerFlags;
  IrpOwner owner = irp->Owner;
  std::memset(irp, 0, size);
  irp->Type = kTypeIrp;
  irp->Size = size;
  irp->StackCount = count;
  irp->CurrentLocation = static_cast<CCHAR>(count + 1);
  irp->Tail.Overlay.CurrentStackLocation = Locations(irp) + count;
  irp->IoStatus.Status = status;
  irp->LayerFlags = flags & kLayerBuilt;
  irp->Owner = owner;
  InitializeListHead(&irp->Tail.Overlay.ListEntry);
}

IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp) {
  // CurrentLocation 1 is the lowest slot, so there is nothing below it; before the first send this
  // yields the top slot.
  if (irp->CurrentLocation <= 1) {
    KernelFault("no stack location below the current one (the IRP has %d)", irp->StackCount);
  }
  return irp->Tail.Overlay.CurrentStackLocation - 1;
}

void IoCopyCurrentIrpStackLocationToNext(IRP* irp) {
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  // Only the fields laid out before CompletionRoutine are copied; the completion state is then
  // cleared, so the lower driver does not inherit this driver's routine.
  std::memcpy(next, irp->Tail.Overlay.CurrentStackLocation, offsetof(IO_STACK_LOCATION, CompletionRoutine));
  next->Control = 0;
  next->CompletionRoutine = nullptr;
  next->Context = nullptr;
}

// Moving up one slot makes the next IoCallDriver hand the lower driver this same location, with
// its parameters and no completion routine of this driver's.
void IoSkipCurrentIrpStackLocation(IRP* irp) {
  if (irp->CurrentLocation > irp->StackCount) KernelFault("IoSkipCurrentIrpStackLocation above the top location");
  ++irp->CurrentLocation;
  ++irp->Tail.Overlay.CurrentStackLocation;
}

void IoSetNextIrpStackLocation(IRP* irp) {
  if (irp->CurrentLocation <= 1) KernelFault("IoSetNextIrpStackLocation below the last location");
  --irp->CurrentLocation;
  --irp->Tail.Overlay.CurrentStackLocation;
}

// The mark goes on the current location; IoCompleteRequest reads it into PendingReturned when the
// walk passes that location.
void IoMarkIrpPending(IRP* irp) {
  if (irp->CurrentLocation < 1 || irp->CurrentLocation > irp->StackCount) {
    KernelFault("IoMarkIrpPending outside the IRP's stack locations");
  }
  irp->Tail.Overlay.CurrentStackLocation->Control |= SL_PENDING_RETURNED;
}

// The routine is stored on the location the lower driver will get, so it runs when completion
// climbs past it. Control is overwritten, which also drops any SL_PENDING_RETURNED already on that
// location.
void IoSetCompletionRoutine(IRP* irp, IO_COMPLETION_ROUTINE* routine, void* context, BOOLEAN onSuccess, BOOLEAN onError,
                            BOOLEAN onCancel) {
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = routine;
  next->Context = context;
  next->Control = 0;
  if (onSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (onError) next->Control |= SL_INVOKE_ON_ERROR;
  if (onCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp) {
  if (device == nullptr || irp == nullptr) KernelFault("IoCallDriver without a device or an IRP");
  if (irp->Type != kTypeIrp) KernelFault("IoCallDriver with %p, which is no IRP", static_cast<void*>(irp));
  if (irp->CurrentLocation <= 1) {
    KernelFault("IoCallDriver to %p with no stack location left (the IRP has %d)", static_cast<void*>(device),
                irp->StackCount);
  }
  // The IRP moves down one slot and records the target device there, before dispatch.
  --irp->CurrentLocation;
  IO_STACK_LOCATION* location = --irp->Tail.Overlay.CurrentStackLocation;
  location->DeviceObject = device;
  // MajorFunction indexes the driver's dispatch table, so a value out of range faults before it is
  // used.
  if (location->MajorFunction > IRP_MJ_MAXIMUM_FUNCTION) {
    KernelFault("an IRP with the major function %u", location->MajorFunction);
  }
  if (IsDeleted(device)) {
    // The object's driver deleted it: the request never reaches it.
    QZ_LOG("kernel", "request %u to deleted device object %p refused", location->MajorFunction,
           static_cast<void*>(device));
    irp->IoStatus.Status = STATUS_DELETE_PENDING;
    irp->IoStatus.Information = 0;
    // Completion starts from the location just taken, so completion routines set by the caller
    // still run.
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_DELETE_PENDING;
  }
  // The driver's status is returned as is; the IRP is the driver's until it completes it.
  return device->DriverObject->MajorFunction[location->MajorFunction](device, irp);
}

void IoCompleteRequest(IRP* irp, CCHAR) {
  if (irp == nullptr || irp->Type != kTypeIrp)
    KernelFault("IoCompleteRequest of %p, which is no IRP", static_cast<void*>(irp));
  // A CurrentLocation above StackCount means no driver holds the IRP.
  if (irp->CurrentLocation > irp->StackCount) {
    KernelFault("IoCompleteRequest of an IRP that is not with a driver (completed twice, or never sent)");
  }
  if (irp->IoStatus.Status == STATUS_PENDING) KernelFault("IoCompleteRequest with the status STATUS_PENDING");
  if (__atomic_load_n(&irp->CancelRoutine, __ATOMIC_ACQUIRE) != nullptr) {
    KernelFault("IoCompleteRequest of an IRP that still has a cancel routine");
  }
  // location is the slot being left; the counters are advanced first so that, inside the loop,
  // they name the slot above it, which belongs to the driver that set location's routine.
  IO_STACK_LOCATION* location = irp->Tail.Overlay.CurrentStackLocation;
  ++irp->CurrentLocation;
  ++irp->Tail.Overlay.CurrentStackLocation;
  // For StackCount 2, completing at CurrentLocation 1: index 0 is visited with CurrentLocation 2,
  // then index 1 with 3, and the loop ends at 4.
  for (; irp->CurrentLocation <= irp->StackCount + 1;
       ++location, ++irp->CurrentLocation, ++irp->Tail.Overlay.CurrentStackLocation) {
    irp->PendingReturned = (location->Control & SL_PENDING_RETURNED) != 0;
    const NTSTATUS status = irp->IoStatus.Status;
    const bool cancelled = __atomic_load_n(&irp->Cancel, __ATOMIC_ACQUIRE) != 0;
    // The success and error flags are chosen by NT_SUCCESS of the status; the cancel flag fires
    // whenever Cancel is set, whatever the status.
    const bool invoke = location->CompletionRoutine != nullptr &&
                        ((NT_SUCCESS(status) && (location->Control & SL_INVOKE_ON_SUCCESS) != 0) ||
                         (!NT_SUCCESS(status) && (location->Control & SL_INVOKE_ON_ERROR) != 0) ||
                         (cancelled && (location->Control & SL_INVOKE_ON_CANCEL) != 0));
    if (invoke) {
      IO_COMPLETION_ROUTINE* routine = location->CompletionRoutine;
      void* context = location->Context;
      // The routine gets the object of the driver that set it: the one at
      // the location above; none for the routine of the IRP's own builder.
      DEVICE_OBJECT* owner = irp->CurrentLocation == irp->StackCount + 1
                                 ? nullptr
                                 : irp->Tail.Overlay.CurrentStackLocation->DeviceObject;
      // The slot is cleared before the call, so a routine that reuses or re-sends the IRP finds it
      // clean.
      ClearLocation(location);
      // STATUS_MORE_PROCESSING_REQUIRED ends the walk with the counters left where they are; the
      // routine then owns the IRP.
      if (routine(owner, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else {
      // With no routine to run, a pending mark passes up to the next location; past the top there
      // is no slot to mark.
      if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
        irp->Tail.Overlay.CurrentStackLocation->Control |= SL_PENDING_RETURNED;
      }
      ClearLocation(location);
    }
  }
  // Reaching the top is allowed only for layer-built IRPs that have an owner callback.
  if ((irp->LayerFlags & kLayerBuilt) == 0 || irp->Owner.complete == nullptr) {
    KernelFault(
        "an IRP from IoAllocateIrp completed to the top: its owner's completion routine must stop it "
        "with STATUS_MORE_PROCESSING_REQUIRED and free it");
  }
  irp->Owner.complete(irp, irp->Owner.context);
}

DRIVER_CANCEL* IoSetCancelRoutine(IRP* irp, DRIVER_CANCEL* routine) {
  // The previous routine is returned atomically; IoCancelIrp treats null as a race lost to a
  // driver that already cleared it.
  return __atomic_exchange_n(&irp->CancelRoutine, routine, __ATOMIC_ACQ_REL);
}

void IoAcquireCancelSpinLock(KIRQL* irql) { KeAcquireSpinLock(&g_cancelLock, irql); }
void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&g_cancelLock, irql); }

BOOLEAN IoCancelIrp(IRP* irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // Cancel is set before the routine is taken, so the completion walk sees it even when no routine
  // is installed.
  __atomic_store_n(&irp->Cancel, TRUE, __ATOMIC_RELEASE);
  DRIVER_CANCEL* routine = IoSetCancelRoutine(irp, nullptr);
  if (routine == nullptr) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  // The routine passes this level to IoReleaseCancelSpinLock.
  irp->CancelIrql = irql;
  // A device is found only while some driver holds the IRP.
  DEVICE_OBJECT* device = (irp->CurrentLocation >= 1 && irp->CurrentLocation <= irp->StackCount)
                              ? irp->Tail.Overlay.CurrentStackLocation->DeviceObject
                              : nullptr;
  routine(device, irp);  // releases the cancel lock
  return TRUE;
}

IRP* IoBuildDeviceIoControlRequest(ULONG code, DEVICE_OBJECT* device, void* input, ULONG inputLength, void* output,
                                   ULONG outputLength, BOOLEAN internal, KEVENT* event, IO_STATUS_BLOCK* status) {
  if (device == nullptr) return nullptr;
  // The IRP has device->StackSize locations; only the top location is filled, and the caller sends
  // it with IoCallDriver.
  IRP* irp = AllocateLayerIrp(device->StackSize, IrpOwner{BuiltRequestDone, nullptr});
  if (irp == nullptr) return nullptr;
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = code;
  next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
  next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
  // The low two bits of the code select the transfer method.
  const ULONG method = code & 3;
  if (method == METHOD_NEITHER) {
    next->Parameters.DeviceIoControl.Type3InputBuffer = input;
    irp->UserBuffer = output;
  } else {
    // For buffered requests, one buffer serves both directions: input 16 and output 64 gives 64
    // bytes. For the direct methods, only the input is buffered and the output is described by an
    // MDL.
    size_t bytes = method == METHOD_BUFFERED ? (inputLength > outputLength ? inputLength : outputLength) : inputLength;
    // With zero bytes, no system buffer is attached.
    if (bytes != 0) {
      void* buffer = AllocateSystemBuffer(bytes);
      if (buffer == nullptr) {
        ReleaseLayerIrp(irp);
        return nullptr;
      }
      if (input != nullptr && inputLength != 0) std::memcpy(buffer, input, inputLength);
      AttachSystemBuffer(irp, buffer);
    }
    if (method == METHOD_BUFFERED) {
      irp->UserBuffer = output;
      // The copy back happens in BuiltRequestDone, once the request has completed.
      if (outputLength != 0 && output != nullptr) irp->LayerFlags |= kCopyBackOutput;
    } else if (outputLength != 0 && !AttachMdl(irp, output, outputLength)) {
      ReleaseLayerIrp(irp);
      return nullptr;
    }
  }
  // BuiltRequestDone reads these after completion.
  irp->UserEvent = event;
  irp->UserIosb = status;
  return irp;
}

MDL* IoAllocateMdl(void* address, ULONG length, BOOLEAN secondary, BOOLEAN, IRP* irp) {
  auto* mdl = static_cast<MDL*>(AllocateTagged(kIrpAllocator, kMdlTag, sizeof(MDL)));
  if (mdl == nullptr) return nullptr;
  mdl->MappedSystemVa = mdl->StartVa = address;
  mdl->ByteCount = length;
  mdl->Size = sizeof(MDL);
  // The IRP holds this MDL without kOwnsMdl, so ReleaseLayerIrp never frees it; a secondary MDL is
  // not attached at all.
  if (irp != nullptr && !secondary) irp->MdlAddress = mdl;
  return mdl;
}

void IoFreeMdl(MDL* mdl) {
  // FreeTagged reports a pointer that is not a live block, and that case faults.
  if (!FreeTagged(kIrpAllocator, mdl)) KernelFault("IoFreeMdl of %p, which is no live MDL", static_cast<void*>(mdl));
}

// Nothing to do: every MDL made here already has its mapped address equal to its start.
void MmBuildMdlForNonPagedPool(MDL*) {}

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp) { return IoCallDriver(device, irp); }

void PoStartNextPowerIrp(IRP* irp) { CountPowerStartNext(irp); }

namespace hooks {
// Counts only blocks carrying the IRP tag, so system buffers and MDLs are not included.
long LiveIrps() { return platform::hooks::LiveBlocksOf(kIrpAllocator, kIrpTag); }
}  // namespace hooks

}  // namespace platform::kernel
