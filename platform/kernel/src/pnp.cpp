// The Plug and Play and power managers.
#include "platform/kernel/pnp.h"

#include <strings.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/kernel/devnode.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/src/internal.h"
#include "platform/kernel/zw.h"
#include "platform/log.h"
#include "platform/registry.h"

namespace platform::kernel {

using namespace internal;

namespace {

// Relative to HKEY_LOCAL_MACHINE; the Enum key's Driver value is appended to it to name the driver
// node.
const char kClassRoot[] = "System\\CurrentControlSet\\Services\\Class\\";

// One record per physical device that has arrived and has not been removed or forgotten; state
// follows the Bind, start, stop and remove steps below.
struct Stack {
  DEVICE_OBJECT* physical = nullptr;  // referenced while the stack is known
  PnpDeviceIds ids;
  // lastStatus is set only on failures, so a later success leaves the earlier failure code in
  // place.
  PnpState state = PnpState::NoDriver;
  NTSTATUS lastStatus = STATUS_SUCCESS;
  DRIVER_OBJECT* driver = nullptr;
  std::string driverFile;
};

struct Manager {
  // Held for a whole operation, including the synchronous requests it sends; it is recursive so
  // the same thread can take it again.
  std::recursive_mutex operation;  // one Plug and Play operation at a time
  // Guards only the stacks vector; lookups hand out shared_ptr copies so a record stays valid
  // after this lock is released.
  std::mutex lock;                 // the list
  std::vector<std::shared_ptr<Stack>> stacks;
};
Manager& Pnp() {
  // Allocated once and never deleted, so the manager stays valid during static destruction.
  static auto* m = new Manager;
  return *m;
}

// Counts CountPowerStartNext calls; ForgetStacks resets it and hooks::PowerStartNextCalls reads
// it.
std::atomic<long> g_startNextCalls{0};

// Lives on SendAndWait's stack; it stays valid for LayerRequestDone because SendAndWait waits on
// done before returning.
struct Pending {
  KEVENT done;
  NTSTATUS status = STATUS_SUCCESS;
  bool startedNext = false;
};

void LayerRequestDone(IRP* irp, void* context) {
  auto* p = static_cast<Pending*>(context);
  // Status and flag are copied out before the IRP is released, since the IRP may not be read
  // afterwards.
  p->status = irp->IoStatus.Status;
  p->startedNext = (irp->LayerFlags & kStartNextCalled) != 0;
  ReleaseLayerIrp(irp);
  // Signalled last, because the waiter may return and drop its Pending as soon as the event is
  // set.
  KeSetEvent(&p->done, IO_NO_INCREMENT, FALSE);
}

std::shared_ptr<Stack> Find(const std::string& deviceId) {
  std::lock_guard<std::mutex> guard(Pnp().lock);
  for (auto& s : Pnp().stacks) {
    // Device ids match without regard to case, and the first match wins.
    if (strcasecmp(s->ids.deviceId.c_str(), deviceId.c_str()) == 0) return s;
  }
  return nullptr;
}

std::shared_ptr<Stack> FindByObject(DEVICE_OBJECT* physical) {
  std::lock_guard<std::mutex> guard(Pnp().lock);
  for (auto& s : Pnp().stacks) {
    if (s->physical == physical) return s;
  }
  return nullptr;
}

bool ReadString(HKEY key, const char* name, std::string* out) {
  uint32_t type = 0;
  uint32_t size = 0;
  // The first call only fetches the type and size; values that are not string types count as
  // absent.
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != 0 || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  std::string data(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(data.data()), &size) != 0) return false;
  // Trailing zeros are stripped, so a stored "abc\0" reads as "abc".
  data.resize(size);
  while (!data.empty() && data.back() == '\0') data.pop_back();
  *out = data;
  return true;
}

void SetStringIfMissing(HKEY key, const char* name, const std::string& value) {
  uint32_t size = 0;
  // Any successful query, whatever the type, counts as present and leaves the existing value
  // alone.
  if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == 0) return;
  // The size includes the terminating zero.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                 static_cast<uint32_t>(value.size() + 1));
}

NTSTATUS Send(Stack& stack, UCHAR major, UCHAR minor, const IO_STACK_LOCATION* parameters = nullptr,
              bool* startedNext = nullptr) {
  DEVICE_OBJECT* target = RequestTarget(stack.physical);
  NTSTATUS status = SendAndWait(target, major, minor, parameters, startedNext);
  // The target from RequestTarget is dropped once the request has completed, so it is expected to
  // come back referenced.
  ObDereferenceObject(target);
  return status;
}

NTSTATUS Start(Stack& stack) {
  NTSTATUS status = Send(stack, IRP_MJ_PNP, IRP_MN_START_DEVICE);
  // A failed start still leaves the driver bound; PnpStart can retry it from StartFailed.
  stack.state = NT_SUCCESS(status) ? PnpState::Started : PnpState::StartFailed;
  if (!NT_SUCCESS(status)) stack.lastStatus = status;
  QZ_LOG("kernel", "pnp: start of %s: %08x", stack.ids.deviceId.c_str(), static_cast<uint32_t>(status));
  return status;
}

// Finds the stack's driver through its Enum key and driver node, loads it,
// calls AddDevice and starts the stack.
NTSTATUS Bind(Stack& stack) {
  const std::string enumPath = "HKEY_LOCAL_MACHINE\\Enum\\" + stack.ids.deviceId;
  HKEY key = nullptr;
  std::string driverValue;
  if (RegOpenPath(enumPath, false, &key) != 0) {
    // A missing Enum key is created so the device's identifiers can be recorded in it below.
    if (RegOpenPath(enumPath, true, &key) != 0) {
      stack.state = PnpState::NoDriver;
      return STATUS_UNSUCCESSFUL;
    }
  }
  bool haveDriver = ReadString(key, "Driver", &driverValue) && !driverValue.empty();
  if (!haveDriver) {
    // Only missing values are written, so identifiers edited in the registry survive later
    // arrivals.
    SetStringIfMissing(key, "HardwareID", stack.ids.hardwareId);
    SetStringIfMissing(key, "DeviceDesc", stack.ids.description);
    SetStringIfMissing(key, "Class", stack.ids.className);
  }
  RegCloseKey(key);
  if (!haveDriver) {
    QZ_LOG("kernel", "pnp: %s has no driver", stack.ids.deviceId.c_str());
    stack.state = PnpState::NoDriver;
    // No driver is not an error: the stack stays NoDriver and PnpStart can bind it once a Driver
    // value exists.
    return STATUS_SUCCESS;
  }
  const std::string nodePath = kClassRoot + driverValue;
  std::string file;
  HKEY node = nullptr;
  bool haveFile = RegOpenPath("HKEY_LOCAL_MACHINE\\" + nodePath, false, &node) == 0;
  if (haveFile) {
    // The driver node must name a file in NTMPDriver; an empty value counts as absent.
    haveFile = ReadString(node, "NTMPDriver", &file) && !file.empty();
    RegCloseKey(node);
  }
  if (!haveFile) {
    QZ_LOG("kernel", "pnp: %s: the driver node %s names no driver", stack.ids.deviceId.c_str(), nodePath.c_str());
    stack.state = PnpState::NoDriver;
    return STATUS_SUCCESS;
  }
  stack.driverFile = file;
  DRIVER_OBJECT* driver = KernelLoadDriver(file, nodePath);
  if (driver == nullptr) {
    stack.state = PnpState::AddFailed;
    stack.lastStatus = STATUS_UNSUCCESSFUL;
    return STATUS_UNSUCCESSFUL;
  }
  NTSTATUS status = driver->DriverExtension->AddDevice != nullptr
                        ? driver->DriverExtension->AddDevice(driver, stack.physical)
                        : STATUS_INVALID_DEVICE_REQUEST;
  if (!NT_SUCCESS(status)) {
    QZ_LOG("kernel", "pnp: AddDevice of %s for %s failed with %08x", file.c_str(), stack.ids.deviceId.c_str(),
           static_cast<uint32_t>(status));
    stack.state = PnpState::AddFailed;
    stack.lastStatus = status;
    // The driver was loaded for this call only, so it is marked for unloading if nothing else uses
    // it.
    MarkUnloadIfIdle(driver);
    return status;
  }
  stack.driver = driver;
  stack.state = PnpState::Added;
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    for (DEVICE_OBJECT* d = stack.physical->AttachedDevice; d != nullptr; d = d->AttachedDevice) {
      // This only logs; the flag stays set on objects that AddDevice left initializing.
      if ((d->Flags & DO_DEVICE_INITIALIZING) != 0) {
        QZ_LOG("kernel", "pnp: AddDevice left DO_DEVICE_INITIALIZING set on %p", static_cast<void*>(d));
      }
    }
  }
  // The status of the whole bind is the start's status once AddDevice has succeeded.
  return Start(stack);
}

bool HasDriver(const Stack& s) {
  // The states reached only after a successful AddDevice; the removal paths use this to decide
  // whether a driver must be told.
  return s.state == PnpState::Added || s.state == PnpState::Started || s.state == PnpState::StartFailed ||
         s.state == PnpState::Stopped;
}

PowerResult Power(const std::string& deviceId, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state) {
  std::lock_guard<std::recursive_mutex> op(Pnp().operation);
  PowerResult result;
  auto stack = Find(deviceId);
  if (!stack) {
    result.status = STATUS_NO_SUCH_DEVICE;
    return result;
  }
  IO_STACK_LOCATION parameters{};
  parameters.Parameters.Power.Type = type;
  parameters.Parameters.Power.State = state;
  // Only the state type and value come from the caller; the shutdown type is always none.
  parameters.Parameters.Power.ShutdownType = PowerActionNone;
  result.status = Send(*stack, IRP_MJ_POWER, minor, &parameters, &result.startedNext);
  QZ_LOG("kernel", "power: %s of %s: %08x", minor == IRP_MN_QUERY_POWER ? "query" : "set", deviceId.c_str(),
         static_cast<uint32_t>(result.status));
  return result;
}

}  // namespace

namespace internal {

NTSTATUS SendAndWait(DEVICE_OBJECT* target, UCHAR major, UCHAR minor, const IO_STACK_LOCATION* parameters,
                     bool* startedNext) {
  Pending pending;
  KeInitializeEvent(&pending.done, NotificationEvent, FALSE);
  IRP* irp = AllocateLayerIrp(target->StackSize, IrpOwner{LayerRequestDone, &pending});
  // Fails before any object is referenced, so there is nothing to undo.
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // Plug and Play requests start out "not supported", as a stack that
  // handles nothing leaves them.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
  // Only the Parameters union is copied from the caller; the function codes are set here.
  if (parameters != nullptr) next->Parameters = parameters->Parameters;
  next->MajorFunction = major;
  next->MinorFunction = minor;
  // Every object of the stack stays while the request is in progress, so a
  // driver that deletes its object during it runs on valid storage.
  std::vector<DEVICE_OBJECT*> held;
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    // Walks down through each object's lower link, taking a reference to every object from the
    // target to the bottom.
    for (DEVICE_OBJECT* d = target; d != nullptr; d = StateOf(d)->lower) {
      ObReferenceObject(d);
      held.push_back(d);
    }
  }
  IoCallDriver(target, irp);  // the result is the completed IRP's status alone
  // Waits for LayerRequestDone, which runs whether the stack completes the IRP at once or later.
  KeWaitForSingleObject(&pending.done, Executive, KernelMode, FALSE, nullptr);
  for (DEVICE_OBJECT* d : held) ObDereferenceObject(d);
  if (startedNext != nullptr) *startedNext = pending.startedNext;
  return pending.status;
}

void CountPowerStartNext(IRP* irp) {
  // Counts calls even without an IRP; the flag on an IRP is what LayerRequestDone turns into
  // startedNext.
  g_startNextCalls.fetch_add(1);
  if (irp != nullptr) irp->LayerFlags |= kStartNextCalled;
}

void ForgetStacks() {
  std::vector<std::shared_ptr<Stack>> stacks;
  {
    std::lock_guard<std::mutex> guard(Pnp().lock);
    // The list is taken out under the lock, and references are dropped after it is released; no
    // remove request is sent to the stacks.
    stacks.swap(Pnp().stacks);
  }
  for (auto& s : stacks) ObDereferenceObject(s->physical);
  g_startNextCalls = 0;
}

}  // namespace internal

const char* PnpStateName(PnpState state) {
  switch (state) {
    case PnpState::NoDriver: return "no-driver";
    case PnpState::AddFailed: return "add-failed";
    case PnpState::Added: return "added";
    case PnpState::Started: return "started";
    case PnpState::StartFailed: return "start-failed";
    case PnpState::Stopped: return "stopped";
    case PnpState::Removed: return "removed";
  }
  // Reached only for a value outside the enumerators listed.
  return "?";
}

void PnpDeviceArrived(DEVICE_OBJECT* physical, const PnpDeviceIds& ids) {
  std::lock_guard<std::recursive_mutex> op(Pnp().operation);
  auto stack = std::make_shared<Stack>();
  stack->physical = physical;
  stack->ids = ids;
  // This reference is held until PnpDeviceRemoved or ForgetStacks drops it.
  ObReferenceObject(physical);
  StateOf(physical)->physical = true;
  StateOf(physical)->deviceId = ids.deviceId;
  // The physical object is ready before any driver attaches above it.
  physical->Flags &= ~DO_DEVICE_INITIALIZING;
  {
    std::lock_guard<std::mutex> guard(Pnp().lock);
    // Added before Bind, so the stack can be looked up while its driver is being added and
    // started.
    Pnp().stacks.push_back(stack);
  }
  QZ_LOG("kernel", "pnp: %s arrived", ids.deviceId.c_str());
  // The result is not returned; the stack's state and lastStatus record it.
  Bind(*stack);
  // Runs after Bind, so a driver marked idle by a failed AddDevice can be unloaded.
  RunPendingUnloads();
}

void PnpDeviceRemoved(DEVICE_OBJECT* physical) {
  std::lock_guard<std::recursive_mutex> op(Pnp().operation);
  auto stack = FindByObject(physical);
  // An object that never arrived, or was already removed or forgotten, is ignored.
  if (!stack) return;
  QZ_LOG("kernel", "pnp: %s removed", stack->ids.deviceId.c_str());
  // The node goes with its device: the children an enumerator made below it
  // go first, while the enumerator's driver is still there to hear of it.
  DevnodeGoing(stack->ids.devnode);
  // A stack whose driver never got through AddDevice gets only the remove request.
  if (HasDriver(*stack)) Send(*stack, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL);
  Send(*stack, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
  stack->state = PnpState::Removed;
  {
    std::lock_guard<std::mutex> guard(Pnp().lock);
    auto& list = Pnp().stacks;
    for (auto it = list.begin(); it != list.end(); ++it) {
      // Removal compares record identity, not device id, so another stack with the same id stays.
      if (it->get() == stack.get()) {
        list.erase(it);
        break;
      }
    }
  }
  // Drops the reference taken when the device arrived.
  ObDereferenceObject(physical);
  RunPendingUnloads();
}

std::vector<PnpStackInfo> PnpListStacks() {
  std::vector<std::shared_ptr<Stack>> stacks;
  {
    std::lock_guard<std::mutex> guard(Pnp().lock);
    // Copies the shared_ptrs so the objects can be walked without holding the list lock.
    stacks = Pnp().stacks;
  }
  std::vector<PnpStackInfo> out;
  for (auto& s : stacks) {
    PnpStackInfo info;
    info.deviceId = s->ids.deviceId;
    info.devnode = s->ids.devnode;
    info.state = s->state;
    info.lastStatus = s->lastStatus;
    info.driver = s->driverFile;
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    DEVICE_OBJECT* top = s->physical;
    while (top->AttachedDevice != nullptr) top = top->AttachedDevice;
    for (DEVICE_OBJECT* d = top; d != nullptr; d = StateOf(d)->lower) {
      std::string name = StateOf(d)->name.empty() ? "(unnamed)" : Narrow(StateOf(d)->name);
      // Each entry is the driver's name followed by the object's name, or "(unnamed)".
      info.objects.push_back(StateOf(d->DriverObject)->name + " " + name);
    }
    out.push_back(info);
  }
  return out;
}

bool PnpFindStack(const std::string& deviceId, PnpStackInfo* info) {
  // Builds the full list for each lookup and matches ids without regard to case.
  for (auto& s : PnpListStacks()) {
    if (strcasecmp(s.deviceId.c_str(), deviceId.c_str()) == 0) {
      if (info != nullptr) *info = s;
      return true;
    }
  }
  return false;
}

NTSTATUS PnpStop(const std::string& deviceId) {
  std::lock_guard<std::recursive_mutex> op(Pnp().operation);
  auto stack = Find(deviceId);
  if (!stack) return STATUS_NO_SUCH_DEVICE;
  // Only a started stack can be stopped.
  if (stack->state != PnpState::Started) return STATUS_INVALID_DEVICE_STATE;
  NTSTATUS status = Send(*stack, IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE);
  if (!NT_SUCCESS(status)) {
    // A refused query is cancelled so the stack returns to running.
    Send(*stack, IRP_MJ_PNP, IRP_MN_CANCEL_STOP_DEVICE);
    return status;
  }
  status = Send(*stack, IRP_MJ_PNP, IRP_MN_STOP_DEVICE);
  // The stack counts as stopped even when the stop request fails; the failure goes to lastStatus.
  stack->state = PnpState::Stopped;
  if (!NT_SUCCESS(status)) stack->lastStatus = status;
  return status;
}

NTSTATUS PnpStart(const std::string& deviceId) {
  NTSTATUS status;
  {
    std::lock_guard<std::recursive_mutex> op(Pnp().operation);
    auto stack = Find(deviceId);
    if (!stack) return STATUS_NO_SUCH_DEVICE;
    switch (stack->state) {
      case PnpState::Stopped:
      case PnpState::StartFailed:
      // A driver is already bound in these states, so only the start is sent again.
      case PnpState::Added: status = Start(*stack); break;
      case PnpState::NoDriver:
      case PnpState::AddFailed:
      // Without a bound driver, the whole bind runs again, including the Enum and driver-node
      // lookups.
      case PnpState::Removed: status = Bind(*stack); break;
      // A stack that is already started is refused.
      default: status = STATUS_INVALID_DEVICE_STATE;
    }
  }
  // Runs after the operation lock is released.
  RunPendingUnloads();
  return status;
}

NTSTATUS PnpStopAndStart(const std::string& deviceId) {
  // Stop and start are separate operations, so another operation may run between them.
  NTSTATUS status = PnpStop(deviceId);
  if (!NT_SUCCESS(status)) return status;
  return PnpStart(deviceId);
}

NTSTATUS PnpRemove(const std::string& deviceId) {
  NTSTATUS status;
  {
    std::lock_guard<std::recursive_mutex> op(Pnp().operation);
    auto stack = Find(deviceId);
    if (!stack) return STATUS_NO_SUCH_DEVICE;
    // A stack with no bound driver cannot be removed.
    if (!HasDriver(*stack)) return STATUS_INVALID_DEVICE_STATE;
    status = Send(*stack, IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE);
    if (!NT_SUCCESS(status)) {
      Send(*stack, IRP_MJ_PNP, IRP_MN_CANCEL_REMOVE_DEVICE);
      return status;
    }
    status = Send(*stack, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    // The record and its physical reference stay in the list, so PnpStart can bind the stack
    // again.
    stack->state = PnpState::Removed;
    stack->driver = nullptr;
  }
  RunPendingUnloads();
  return status;
}

PowerResult PnpQueryPower(const std::string& deviceId, POWER_STATE_TYPE type, POWER_STATE state) {
  return Power(deviceId, IRP_MN_QUERY_POWER, type, state);
}

PowerResult PnpSetPower(const std::string& deviceId, POWER_STATE_TYPE type, POWER_STATE state) {
  return Power(deviceId, IRP_MN_SET_POWER, type, state);
}

NTSTATUS IoOpenDeviceRegistryKey(DEVICE_OBJECT* device, ULONG keyType, ACCESS_MASK, HANDLE* key) {
  if (device == nullptr || key == nullptr) return STATUS_INVALID_PARAMETER;
  *key = nullptr;
  std::string deviceId;
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    // Only physical objects carry a device id; objects attached above them are refused.
    if (!StateOf(device)->physical) return STATUS_INVALID_DEVICE_REQUEST;
    deviceId = StateOf(device)->deviceId;
  }
  const std::string enumPath = "HKEY_LOCAL_MACHINE\\Enum\\" + deviceId;
  // The device key is the Enum key itself; the access mask is not used.
  if (keyType == PLUGPLAY_REGKEY_DEVICE) return ZwOpenPath(enumPath, false, key);
  if (keyType != PLUGPLAY_REGKEY_DRIVER) return STATUS_INVALID_PARAMETER;
  HKEY enumKey = nullptr;
  std::string driver;
  if (RegOpenPath(enumPath, false, &enumKey) != 0) return STATUS_OBJECT_NAME_NOT_FOUND;
  bool found = ReadString(enumKey, "Driver", &driver);
  RegCloseKey(enumKey);
  if (!found) return STATUS_OBJECT_NAME_NOT_FOUND;
  // The driver key is the class node that the Enum key's Driver value names.
  return ZwOpenPath(std::string("HKEY_LOCAL_MACHINE\\") + kClassRoot + driver, false, key);
}

namespace hooks {
// Reads the counter that CountPowerStartNext increments.
long PowerStartNextCalls() { return g_startNextCalls.load(); }
}  // namespace hooks

}  // namespace platform::kernel
