// The driver model's objects and requests: driver and device objects,
// symbolic links, reference counts, IRPs with their stack locations,
// completion routines, pending, cancel, and the internal requests drivers
// build. What drivers call, under the Windows names.
//
// Callers rely on:
// - Driver objects carry a dispatch table (IRP_MJ_*) and the AddDevice and
//   unload entries; an entry left empty completes its requests with
//   STATUS_INVALID_DEVICE_REQUEST.
// - IoCreateDevice makes a device object with a zero-filled extension,
//   stack size 1 and DO_DEVICE_INITIALIZING set, named (unique, compared
//   ignoring ASCII case) or not, and puts it on its driver's list.
//   IoAttachDeviceToDeviceStack puts it on top of a stack and sets its stack
//   size to the lower object's plus 1. IoDeleteDevice takes the object off
//   its driver's list and out of the name table at once; the storage lives
//   until its last reference goes (ObReferenceObject/ObDereferenceObject):
//   open handles, Plug and Play requests in progress and the object above
//   in a stack hold references.
// - Symbolic links ("\DosDevices\X" -> "\Device\Y") live in one table,
//   compared ignoring ASCII case; creating one that exists fails with
//   STATUS_OBJECT_NAME_COLLISION.
// - An IRP has exactly StackCount stack locations. IoCallDriver moves to
//   the next lower location and calls the target's dispatch routine; going
//   below the last location, or reaching a device object whose driver
//   deleted it, is a fault or a failure (STATUS_DELETE_PENDING, nothing
//   dispatched), never a write outside the IRP.
// - IoCompleteRequest walks up the locations, calling each completion
//   routine set for the outcome (success, error, cancel); a routine that
//   returns STATUS_MORE_PROCESSING_REQUIRED stops the walk (the request is
//   the driver's again and is completed later by another IoCompleteRequest).
//   Where no routine runs, a location that returned pending marks the one
//   above. When the walk reaches the top, an IRP that the layer built (the
//   I/O manager's, Plug and Play's, power's, IoBuildDeviceIoControlRequest's)
//   is handed back to its builder and freed at once: a driver that touches
//   it afterwards uses freed memory (AddressSanitizer reports it). An IRP
//   from IoAllocateIrp must be stopped by its owner's completion routine and
//   freed with IoFreeIrp; reaching the top with it is a fault. Completing an
//   IRP that still has a cancel routine, or completing twice, is a fault.
// - IoCancelIrp sets Cancel and calls the cancel routine (with the cancel
//   spin lock held; the routine releases it with IoReleaseCancelSpinLock
//   and Irp->CancelIrql); without a routine it only sets Cancel.
// - IoBuildDeviceIoControlRequest builds an IRP for the target's stack:
//   METHOD_BUFFERED codes get a system buffer of max(input, output) bytes
//   (output copied back at completion), METHOD_NEITHER passes the caller's
//   pointers, the direct methods describe the output with an MDL. At
//   completion the status block is written and the event set.
// - The memory descriptor of direct I/O describes the caller's buffer
//   itself (no copy); MmGetSystemAddressForMdlSafe gives its address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handle.h"
#include "platform/kernel/ke.h"
#include "platform/kernel/ntdef.h"

namespace platform::kernel {

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;
struct FILE_OBJECT;
struct MDL;

// The kernel's own parts of its objects (not for drivers).
struct DeviceKernelPart;
struct DriverKernelPart;

// ---- request codes (the layer's own numbering) ----

inline constexpr UCHAR IRP_MJ_CREATE = 0;
inline constexpr UCHAR IRP_MJ_CLOSE = 1;
inline constexpr UCHAR IRP_MJ_READ = 2;
inline constexpr UCHAR IRP_MJ_WRITE = 3;
inline constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 4;
inline constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 5;
inline constexpr UCHAR IRP_MJ_CLEANUP = 6;
inline constexpr UCHAR IRP_MJ_POWER = 7;
inline constexpr UCHAR IRP_MJ_PNP = 8;
inline constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 9;
inline constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 9;

inline constexpr UCHAR IRP_MN_START_DEVICE = 0;
inline constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 1;
inline constexpr UCHAR IRP_MN_REMOVE_DEVICE = 2;
inline constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 3;
inline constexpr UCHAR IRP_MN_STOP_DEVICE = 4;
inline constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 5;
inline constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 6;
inline constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 7;
inline constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 8;

inline constexpr UCHAR IRP_MN_WAIT_WAKE = 0;
inline constexpr UCHAR IRP_MN_POWER_SEQUENCE = 1;
inline constexpr UCHAR IRP_MN_SET_POWER = 2;
inline constexpr UCHAR IRP_MN_QUERY_POWER = 3;

// Device-control codes: (type << 16) | (access << 14) | (function << 2) | method.
inline constexpr ULONG METHOD_BUFFERED = 0;
inline constexpr ULONG METHOD_IN_DIRECT = 1;
inline constexpr ULONG METHOD_OUT_DIRECT = 2;
inline constexpr ULONG METHOD_NEITHER = 3;
inline constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

using DEVICE_TYPE = ULONG;
inline constexpr DEVICE_TYPE FILE_DEVICE_BUS_EXTENDER = 0x2A;
inline constexpr DEVICE_TYPE FILE_DEVICE_PARALLEL_PORT = 0x16;
inline constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x22;
inline constexpr DEVICE_TYPE FILE_DEVICE_USB = 0x22;

// Device object flags.
inline constexpr ULONG DO_BUFFERED_IO = 0x4;
inline constexpr ULONG DO_DIRECT_IO = 0x10;
inline constexpr ULONG DO_DEVICE_INITIALIZING = 0x80;
inline constexpr ULONG DO_POWER_PAGABLE = 0x2000;

// Stack location control bits.
inline constexpr UCHAR SL_PENDING_RETURNED = 0x01;
inline constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

inline constexpr CCHAR IO_NO_INCREMENT = 0;

// ---- power ----

enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };
enum SYSTEM_POWER_STATE {
  PowerSystemUnspecified = 0,
  PowerSystemWorking = 1,
  PowerSystemSleeping1 = 2,
  PowerSystemSleeping2 = 3,
  PowerSystemSleeping3 = 4,
  PowerSystemHibernate = 5,
  PowerSystemShutdown = 6,
};
enum DEVICE_POWER_STATE {
  PowerDeviceUnspecified = 0,
  PowerDeviceD0 = 1,
  PowerDeviceD1 = 2,
  PowerDeviceD2 = 3,
  PowerDeviceD3 = 4,
};
union POWER_STATE {
  SYSTEM_POWER_STATE SystemState;
  DEVICE_POWER_STATE DeviceState;
};
enum POWER_ACTION { PowerActionNone = 0, PowerActionSleep = 2, PowerActionShutdown = 4 };

// ---- lists ----

struct LIST_ENTRY {
  LIST_ENTRY* Flink;
  LIST_ENTRY* Blink;
};
inline void InitializeListHead(LIST_ENTRY* head) { head->Flink = head->Blink = head; }
inline bool IsListEmpty(const LIST_ENTRY* head) { return head->Flink == head; }
inline void InsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry) {
  entry->Flink = head;
  entry->Blink = head->Blink;
  head->Blink->Flink = entry;
  head->Blink = entry;
}
inline void InsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry) {
  entry->Flink = head->Flink;
  entry->Blink = head;
  head->Flink->Blink = entry;
  head->Flink = entry;
}
inline bool RemoveEntryList(LIST_ENTRY* entry) {
  LIST_ENTRY* next = entry->Flink;
  LIST_ENTRY* prev = entry->Blink;
  prev->Flink = next;
  next->Blink = prev;
  return next == prev;
}
inline LIST_ENTRY* RemoveHeadList(LIST_ENTRY* head) {
  LIST_ENTRY* entry = head->Flink;
  RemoveEntryList(entry);
  return entry;
}
#define CONTAINING_RECORD(address, type, field) \
  (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

// ---- entry points ----

using DRIVER_INITIALIZE = NTSTATUS(DRIVER_OBJECT* driver, UNICODE_STRING* registryPath);
using DRIVER_ADD_DEVICE = NTSTATUS(DRIVER_OBJECT* driver, DEVICE_OBJECT* physicalDevice);
using DRIVER_UNLOAD = void(DRIVER_OBJECT* driver);
using DRIVER_DISPATCH = NTSTATUS(DEVICE_OBJECT* device, IRP* irp);
using DRIVER_CANCEL = void(DEVICE_OBJECT* device, IRP* irp);
using IO_COMPLETION_ROUTINE = NTSTATUS(DEVICE_OBJECT* device, IRP* irp, void* context);

// ---- objects ----

struct DRIVER_EXTENSION {
  DRIVER_OBJECT* DriverObject;
  DRIVER_ADD_DEVICE* AddDevice;
};

struct DRIVER_OBJECT {
  int16_t Type;
  uint16_t Size;
  DEVICE_OBJECT* DeviceObject;  // the driver's device objects, through NextDevice
  ULONG Flags;
  DRIVER_EXTENSION* DriverExtension;
  UNICODE_STRING DriverName;
  DRIVER_INITIALIZE* DriverInit;
  DRIVER_UNLOAD* DriverUnload;
  DRIVER_DISPATCH* MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
  DriverKernelPart* Kernel;  // the layer's own
};

struct DEVICE_OBJECT {
  int16_t Type;
  uint16_t Size;
  DRIVER_OBJECT* DriverObject;
  DEVICE_OBJECT* NextDevice;      // next object of the same driver
  DEVICE_OBJECT* AttachedDevice;  // the object above this one in its stack
  IRP* CurrentIrp;
  ULONG Flags;
  ULONG Characteristics;
  void* DeviceExtension;
  DEVICE_TYPE DeviceType;
  CCHAR StackSize;
  ULONG AlignmentRequirement;
  DeviceKernelPart* Kernel;  // the layer's own
};

struct FILE_OBJECT {
  int16_t Type;
  uint16_t Size;
  DEVICE_OBJECT* DeviceObject;
  void* FsContext;
  void* FsContext2;
  UNICODE_STRING FileName;
  ULONG Flags;
};

struct MDL {
  MDL* Next;
  uint16_t Size;
  uint16_t MdlFlags;
  void* MappedSystemVa;
  void* StartVa;
  ULONG ByteCount;
  ULONG ByteOffset;
};

struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};

// Parameters of one stack location. Every member of the device-control
// parameters sits in a pointer-sized slot, so that Others.Argument1 (the
// transfer block of an internal request) and DeviceIoControl.IoControlCode
// can be used together.
struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      ULONG Options;
      USHORT FileAttributes;
      USHORT ShareAccess;
    } Create;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Read;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Write;
    struct {
      alignas(void*) ULONG OutputBufferLength;
      alignas(void*) ULONG InputBufferLength;
      alignas(void*) ULONG IoControlCode;
      void* Type3InputBuffer;
    } DeviceIoControl;
    struct {
      ULONG SystemContext;
      POWER_STATE_TYPE Type;
      POWER_STATE State;
      POWER_ACTION ShutdownType;
    } Power;
    struct {
      void* Argument1;
      void* Argument2;
      void* Argument3;
      void* Argument4;
    } Others;
  } Parameters;
  DEVICE_OBJECT* DeviceObject;
  FILE_OBJECT* FileObject;
  IO_COMPLETION_ROUTINE* CompletionRoutine;
  void* Context;
};

// What happens when the completion of a layer-built IRP reaches the top.
struct IrpOwner {
  void (*complete)(IRP* irp, void* context);  // frees the IRP (IoReleaseLayerIrp)
  void* context;
};

struct IRP {
  int16_t Type;
  uint16_t Size;  // bytes, stack locations included
  MDL* MdlAddress;
  ULONG Flags;
  union {
    IRP* MasterIrp;
    void* SystemBuffer;
  } AssociatedIrp;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  CCHAR StackCount;
  CCHAR CurrentLocation;
  BOOLEAN Cancel;
  KIRQL CancelIrql;
  DRIVER_CANCEL* CancelRoutine;  // exchanged atomically
  void* UserBuffer;
  KEVENT* UserEvent;
  IO_STATUS_BLOCK* UserIosb;
  struct {
    struct {
      void* DriverContext[4];
      IO_STACK_LOCATION* CurrentStackLocation;
      FILE_OBJECT* OriginalFileObject;
      LIST_ENTRY ListEntry;
    } Overlay;
  } Tail;
  // the layer's own
  IrpOwner Owner;
  uint32_t LayerFlags;
};

// ---- objects ----

NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extensionSize, UNICODE_STRING* name, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, DEVICE_OBJECT** device);
void IoDeleteDevice(DEVICE_OBJECT* device);
// Attaches `source` on top of the stack that `target` belongs to; returns
// the object it was attached to (the former top), or null.
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target);
// Detaches whatever is attached on top of `lower`.
void IoDetachDevice(DEVICE_OBJECT* lower);
DEVICE_OBJECT* IoGetAttachedDevice(DEVICE_OBJECT* device);
DEVICE_OBJECT* IoGetAttachedDeviceReference(DEVICE_OBJECT* device);
void ObReferenceObject(void* object);  // a device or driver object
void ObDereferenceObject(void* object);

NTSTATUS IoCreateSymbolicLink(UNICODE_STRING* link, UNICODE_STRING* target);
NTSTATUS IoDeleteSymbolicLink(UNICODE_STRING* link);

// ---- requests ----

IRP* IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
void IoFreeIrp(IRP* irp);
// Makes a completed or fresh IRP from IoAllocateIrp usable again.
void IoReuseIrp(IRP* irp, NTSTATUS status);

NTSTATUS IoCallDriver(DEVICE_OBJECT* device, IRP* irp);
void IoCompleteRequest(IRP* irp, CCHAR priorityBoost);

inline IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(IRP* irp) { return irp->Tail.Overlay.CurrentStackLocation; }
// The location below the current one; a fault when there is none.
IO_STACK_LOCATION* IoGetNextIrpStackLocation(IRP* irp);
void IoCopyCurrentIrpStackLocationToNext(IRP* irp);
void IoSkipCurrentIrpStackLocation(IRP* irp);
void IoSetNextIrpStackLocation(IRP* irp);
void IoMarkIrpPending(IRP* irp);
void IoSetCompletionRoutine(IRP* irp, IO_COMPLETION_ROUTINE* routine, void* context, BOOLEAN onSuccess, BOOLEAN onError,
                            BOOLEAN onCancel);

DRIVER_CANCEL* IoSetCancelRoutine(IRP* irp, DRIVER_CANCEL* routine);
BOOLEAN IoCancelIrp(IRP* irp);
void IoAcquireCancelSpinLock(KIRQL* irql);
void IoReleaseCancelSpinLock(KIRQL irql);

IRP* IoBuildDeviceIoControlRequest(ULONG code, DEVICE_OBJECT* device, void* input, ULONG inputLength, void* output,
                                   ULONG outputLength, BOOLEAN internal, KEVENT* event, IO_STATUS_BLOCK* status);

// ---- memory descriptors ----

enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };
MDL* IoAllocateMdl(void* address, ULONG length, BOOLEAN secondary, BOOLEAN chargeQuota, IRP* irp);
void IoFreeMdl(MDL* mdl);
void MmBuildMdlForNonPagedPool(MDL* mdl);
inline void* MmGetSystemAddressForMdlSafe(MDL* mdl, MM_PAGE_PRIORITY) {
  return mdl != nullptr ? mdl->MappedSystemVa : nullptr;
}
inline void* MmGetMdlVirtualAddress(MDL* mdl) { return mdl->StartVa; }
inline ULONG MmGetMdlByteCount(MDL* mdl) { return mdl->ByteCount; }

// ---- device registry keys ----

inline constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;  // the device's Enum key
inline constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;  // its driver node
// `device` must be a physical device object the bus reported.
NTSTATUS IoOpenDeviceRegistryKey(DEVICE_OBJECT* device, ULONG keyType, ACCESS_MASK access, HANDLE* key);

// ---- power requests ----

NTSTATUS PoCallDriver(DEVICE_OBJECT* device, IRP* irp);
void PoStartNextPowerIrp(IRP* irp);

}  // namespace platform::kernel
