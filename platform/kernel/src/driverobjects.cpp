// Driver and device objects, the name and link tables, references, driver
// loading and unloading, and the kernel's life in the process.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/kernel/devnode.h"
#include "platform/kernel/iomanager.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/src/internal.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "platform/root.h"

namespace platform::kernel {

using namespace internal;

namespace {

// Values of the Type field that ObReferenceObject and ObDereferenceObject use to tell device
// objects from driver objects.
constexpr int16_t kTypeDevice = 3;
constexpr int16_t kTypeDriver = 4;
constexpr ULONG kObjectTag = PoolTag("Obj ");

// Upper-cases ASCII letters only; every other code unit is left as it is. The name and link tables
// are keyed by this form, so lookups ignore ASCII case.
std::u16string Fold(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return out;
}

// Length counts bytes, so Length 12 gives six UTF-16 units; a null string or buffer gives empty
// text.
std::u16string TextOf(const UNICODE_STRING* s) {
  if (s == nullptr || s->Buffer == nullptr) return {};
  return std::u16string(s->Buffer, s->Length / 2);
}

struct Link {
  std::u16string name;
  std::u16string target;
};

// The layer's shared tables, all under ObjectLock. names maps folded device names to objects,
// links holds each link's name and target as given, and liveDevices counts device objects created
// and not yet freed.
struct KernelState {
  bool running = false;
  std::vector<DRIVER_OBJECT*> drivers;
  std::map<std::u16string, DEVICE_OBJECT*> names;  // folded name -> object
  std::map<std::u16string, Link> links;            // folded link name -> link
  std::vector<std::pair<KernelStopHook, void*>> stopHooks;
  long liveDevices = 0;
  LinkObserver observer = nullptr;
  void* observerContext = nullptr;
};

// Allocated once and never destroyed, so it stays usable until the process ends.
KernelState& State() {
  static auto* s = new KernelState;
  return *s;
}

// Upper-case because it is compared against folded text.
const std::u16string kDosPrefix = u"\\DOSDEVICES\\";

// The default for every major function of a new driver: it completes the IRP itself with
// STATUS_INVALID_DEVICE_REQUEST and no data.
NTSTATUS InvalidRequest(DEVICE_OBJECT*, IRP* irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

// The DriverState is reached through the object's Kernel field and holds the driver extension. A
// nodePath such as "System\X" gives the registry path "\Registry\Machine\System\X"; an empty one
// gives an empty path.
DRIVER_OBJECT* NewDriver(const std::string& name, const std::string& nodePath) {
  auto* driver = static_cast<DRIVER_OBJECT*>(AllocateTagged(kObjectAllocator, kObjectTag, sizeof(DRIVER_OBJECT)));
  if (driver == nullptr) return nullptr;
  auto* state = new DriverState;
  state->name = name;
  state->nodePath = nodePath;
  state->registryPath = nodePath.empty() ? std::u16string() : Widen("\\Registry\\Machine\\" + nodePath);
  state->extension.DriverObject = driver;
  driver->Type = kTypeDriver;
  driver->Size = sizeof(DRIVER_OBJECT);
  driver->DriverExtension = &state->extension;
  for (auto& entry : driver->MajorFunction) entry = InvalidRequest;
  driver->Kernel = reinterpret_cast<DriverKernelPart*>(state);
  return driver;
}

// Frees both halves made by NewDriver; the module is left to the caller.
void FreeDriver(DRIVER_OBJECT* driver) {
  delete StateOf(driver);
  FreeTagged(kObjectAllocator, driver);
}

// The last reference went: the storage goes, and a driver loaded from a file
// whose objects are all gone is marked for unloading.
void FreeDevice(DEVICE_OBJECT* device) {
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    DriverState* driver = StateOf(device->DriverObject);
    if (--driver->liveObjects == 0 && driver->module != nullptr && device->DriverObject->DeviceObject == nullptr) {
      driver->unloadPending = true;
    }
    // The unload mark is set only for a driver loaded from a file whose last object went and whose
    // device list is empty.
    --State().liveDevices;
  }
  QZ_LOG("kernel", "device object %p freed", static_cast<void*>(device));
  // The free hook runs outside ObjectLock and before the device's state is deleted.
  if (StateOf(device)->freeHook != nullptr) StateOf(device)->freeHook(StateOf(device)->freeContext);
  delete StateOf(device);
  FreeTagged(kObjectAllocator, device);
}

void Notify(const std::u16string& link, bool created) {
  LinkObserver observer;
  void* context;
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    observer = State().observer;
    context = State().observerContext;
  }
  std::u16string folded = Fold(link);
  if (observer == nullptr || folded.compare(0, kDosPrefix.size(), kDosPrefix) != 0) return;
  observer(context, Narrow(std::u16string_view(link).substr(kDosPrefix.size())), created);
}

// DriverUnload runs before the storage goes, and the module is kept aside because FreeDriver
// deletes the state that holds it; FreeLibrary comes last, after the driver's code has run for the
// last time.
void UnloadDriver(DRIVER_OBJECT* driver) {
  DriverState* state = StateOf(driver);
  QZ_LOG("kernel", "unloading driver %s", state->name.c_str());
  if (driver->DriverUnload != nullptr) driver->DriverUnload(driver);
  HMODULE module = state->module;
  FreeDriver(driver);
  if (module != nullptr) FreeLibrary(module);
}

}  // namespace

namespace internal {

// Recursive because functions that hold it call others that take it again, for example
// IoGetAttachedDeviceReference calling IoGetAttachedDevice and ObReferenceObject.
std::recursive_mutex& ObjectLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

bool IsDeleted(DEVICE_OBJECT* device) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  return StateOf(device)->deleted;
}

DEVICE_OBJECT* FindNamedDevice(const std::u16string& name) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  auto it = State().names.find(Fold(name));
  return it == State().names.end() ? nullptr : it->second;
}

DEVICE_OBJECT* BottomOf(DEVICE_OBJECT* device) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  while (StateOf(device)->lower != nullptr) device = StateOf(device)->lower;
  return device;
}

// For a stack PDO, FDO (deleted), filter, the walk sees the deleted FDO and returns the PDO; with
// nothing deleted it returns the filter. The reference is taken while the lock still holds the
// stack steady.
DEVICE_OBJECT* RequestTarget(DEVICE_OBJECT* physical) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  DEVICE_OBJECT* top = physical;
  bool deletedAbove = false;
  while (top->AttachedDevice != nullptr) {
    top = top->AttachedDevice;
    if (StateOf(top)->deleted) deletedAbove = true;
  }
  DEVICE_OBJECT* target = deletedAbove ? physical : top;
  if (deletedAbove)
    QZ_LOG("kernel", "an object above %p was deleted: the request goes to it alone", static_cast<void*>(physical));
  ObReferenceObject(target);
  return target;
}

// Takes at most one driver per lock hold, removes it from the list, and unloads it outside the
// lock, since its DriverUnload may call back into the layer. The scan restarts after each unload
// until no driver qualifies.
void RunPendingUnloads() {
  for (;;) {
    DRIVER_OBJECT* victim = nullptr;
    {
      std::lock_guard<std::recursive_mutex> guard(ObjectLock());
      auto& drivers = State().drivers;
      for (auto it = drivers.begin(); it != drivers.end(); ++it) {
        DriverState* s = StateOf(*it);
        if (s->unloadPending && s->liveObjects == 0 && (*it)->DeviceObject == nullptr) {
          victim = *it;
          drivers.erase(it);
          break;
        }
      }
    }
    if (victim == nullptr) return;
    UnloadDriver(victim);
  }
}

// Built-in drivers (no module) are never marked.
void MarkUnloadIfIdle(DRIVER_OBJECT* driver) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  DriverState* s = StateOf(driver);
  if (s->module != nullptr && s->liveObjects == 0 && driver->DeviceObject == nullptr) s->unloadPending = true;
}

}  // namespace internal

// ---- devices ----

NTSTATUS IoCreateDevice(DRIVER_OBJECT* driver, ULONG extensionSize, UNICODE_STRING* name, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN, DEVICE_OBJECT** device) {
  // The unnamed BOOLEAN argument does not enter into the result.
  if (driver == nullptr || device == nullptr) return STATUS_INVALID_PARAMETER;
  *device = nullptr;
  std::u16string text = TextOf(name);
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  // The collision check and the insertion below happen under one hold of the lock, so two creators
  // cannot both take a name.
  if (!text.empty() && State().names.count(Fold(text)) != 0) return STATUS_OBJECT_NAME_COLLISION;
  // The extension follows the object, aligned for any native field.
  size_t head = (sizeof(DEVICE_OBJECT) + 15) & ~static_cast<size_t>(15);
  auto* object = static_cast<DEVICE_OBJECT*>(AllocateTagged(kObjectAllocator, kObjectTag, head + extensionSize));
  if (object == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto* state = new DeviceState;
  state->name = text;
  object->Type = kTypeDevice;
  object->Size = static_cast<uint16_t>(sizeof(DEVICE_OBJECT));
  object->DriverObject = driver;
  object->Flags = DO_DEVICE_INITIALIZING;
  object->Characteristics = characteristics;
  object->DeviceExtension = extensionSize != 0 ? reinterpret_cast<char*>(object) + head : nullptr;
  object->DeviceType = type;
  // A new object starts alone on its stack with one stack location, holds the creation reference
  // from DeviceState, and goes to the front of its driver's device list.
  object->StackSize = 1;
  object->Kernel = reinterpret_cast<DeviceKernelPart*>(state);
  object->NextDevice = driver->DeviceObject;
  driver->DeviceObject = object;
  ++StateOf(driver)->liveObjects;
  ++State().liveDevices;
  if (!text.empty()) State().names[Fold(text)] = object;
  QZ_LOG("kernel", "device object %p \"%s\" created by %s", static_cast<void*>(object), Narrow(text).c_str(),
         StateOf(driver)->name.c_str());
  *device = object;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(DEVICE_OBJECT* device) {
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    DeviceState* state = StateOf(device);
    // A second delete of the same object is a fault.
    if (state->deleted) KernelFault("IoDeleteDevice of device object %p, deleted already", static_cast<void*>(device));
    state->deleted = true;
    // The name leaves the table at once, so it can be taken again while the storage still lives.
    if (!state->name.empty()) State().names.erase(Fold(state->name));
    DEVICE_OBJECT** link = &device->DriverObject->DeviceObject;
    while (*link != nullptr && *link != device) link = &(*link)->NextDevice;
    if (*link == device) *link = device->NextDevice;
    device->NextDevice = nullptr;
    QZ_LOG("kernel", "device object %p \"%s\" deleted", static_cast<void*>(device), Narrow(state->name).c_str());
  }
  // Dropped outside the lock; the storage goes now, or when the last other reference goes.
  ObDereferenceObject(device);
}

// The source goes above the current top of target's stack, not necessarily target itself: with A
// already on target, the source lands on A and A is returned. Null when that top or the source is
// deleted.
DEVICE_OBJECT* IoAttachDeviceToDeviceStack(DEVICE_OBJECT* source, DEVICE_OBJECT* target) {
  if (source == nullptr || target == nullptr) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  DEVICE_OBJECT* top = target;
  while (top->AttachedDevice != nullptr) top = top->AttachedDevice;
  if (StateOf(top)->deleted || StateOf(source)->deleted) return nullptr;
  if (StateOf(source)->lower != nullptr) KernelFault("device object %p attached twice", static_cast<void*>(source));
  top->AttachedDevice = source;
  StateOf(source)->lower = top;
  source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  // IoDetachDevice drops this reference.
  ObReferenceObject(top);  // the object above keeps the one below
  return top;
}

// Takes the lower object and undoes whatever is attached directly above it; having nothing
// attached is a fault.
void IoDetachDevice(DEVICE_OBJECT* lower) {
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    DEVICE_OBJECT* upper = lower->AttachedDevice;
    if (upper == nullptr) KernelFault("IoDetachDevice of %p with nothing attached", static_cast<void*>(lower));
    StateOf(upper)->lower = nullptr;
    lower->AttachedDevice = nullptr;
  }
  ObDereferenceObject(lower);
}

DEVICE_OBJECT* IoGetAttachedDevice(DEVICE_OBJECT* device) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
  return device;
}

DEVICE_OBJECT* IoGetAttachedDeviceReference(DEVICE_OBJECT* device) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  DEVICE_OBJECT* top = IoGetAttachedDevice(device);
  ObReferenceObject(top);
  return top;
}

// Driver objects are not counted.
void ObReferenceObject(void* object) {
  auto* header = static_cast<DEVICE_OBJECT*>(object);
  if (header->Type == kTypeDriver) return;  // drivers live until their unload
  if (header->Type != kTypeDevice) KernelFault("ObReferenceObject of %p, which is no object of the layer", object);
  StateOf(header)->refs.fetch_add(1, std::memory_order_relaxed);
}

void ObDereferenceObject(void* object) {
  auto* device = static_cast<DEVICE_OBJECT*>(object);
  if (device->Type == kTypeDriver) return;
  if (device->Type != kTypeDevice) KernelFault("ObDereferenceObject of %p, which is no object of the layer", object);
  // acq_rel, so the thread that reaches zero sees the other holders' writes before it frees.
  long left = StateOf(device)->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left < 0) KernelFault("device object %p dereferenced below zero", object);
  if (left == 0) {
    // The creation reference is dropped only by IoDeleteDevice, so reaching zero on an object not
    // yet deleted is a fault.
    if (!IsDeleted(device)) KernelFault("the last reference of device object %p went before IoDeleteDevice", object);
    FreeDevice(device);
  }
}

void IoSetObjectFreeHook(DEVICE_OBJECT* device, void (*hook)(void* context), void* context) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  StateOf(device)->freeHook = hook;
  StateOf(device)->freeContext = context;
}

// ---- links ----

NTSTATUS IoCreateSymbolicLink(UNICODE_STRING* link, UNICODE_STRING* target) {
  std::u16string name = TextOf(link);
  std::u16string to = TextOf(target);
  // The key is folded but the name and target are kept as given; the observer is told after the
  // lock is released.
  if (name.empty() || to.empty()) return STATUS_OBJECT_NAME_INVALID;
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    auto key = Fold(name);
    if (State().links.count(key) != 0) return STATUS_OBJECT_NAME_COLLISION;
    State().links[key] = Link{name, to};
  }
  QZ_LOG("kernel", "link %s -> %s", Narrow(name).c_str(), Narrow(to).c_str());
  Notify(name, true);
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(UNICODE_STRING* link) {
  std::u16string name = TextOf(link);
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    // Matching ignores ASCII case.
    if (State().links.erase(Fold(name)) == 0) return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  QZ_LOG("kernel", "link %s deleted", Narrow(name).c_str());
  Notify(name, false);
  return STATUS_SUCCESS;
}

// "COM1" is looked up as "\DosDevices\COM1"; empty when there is no such link.
std::string IoResolveLink(const std::string& dosName) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  auto it = State().links.find(Fold(Widen("\\DosDevices\\" + dosName)));
  return it == State().links.end() ? std::string() : Narrow(it->second.target);
}

void IoSetLinkObserver(LinkObserver observer, void* context) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  State().observer = observer;
  State().observerContext = context;
}

namespace internal {
// The device object a full name leads to ("\DosDevices\X" through the link
// table, "\Device\Y" by name), referenced; null when none.
DEVICE_OBJECT* LookupDeviceByName(const std::u16string& name) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  std::u16string key = Fold(name);
  auto link = State().links.find(key);
  // Only one link is followed; a target that is itself a link name is looked up in names as it
  // stands.
  if (link != State().links.end()) key = Fold(link->second.target);
  auto it = State().names.find(key);
  if (it == State().names.end()) return nullptr;
  ObReferenceObject(it->second);
  return it->second;
}
}  // namespace internal

// ---- drivers ----

DRIVER_OBJECT* KernelLoadDriver(const std::string& fileName, const std::string& nodePath) {
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    for (DRIVER_OBJECT* d : State().drivers) {
      DriverState* s = StateOf(d);
      // A driver already loaded under the same file name (ignoring case) is returned as it is, its
      // pending unload cancelled and its DriverEntry not run again.
      if (s->module != nullptr && strcasecmp(s->name.c_str(), fileName.c_str()) == 0) {
        s->unloadPending = false;
        return d;
      }
    }
  }
  HMODULE module = LoadLibraryA(fileName.c_str());
  if (module == nullptr) {
    QZ_LOG("kernel", "driver %s: cannot load it from the system directory", fileName.c_str());
    return nullptr;
  }
  auto* entry = reinterpret_cast<DRIVER_INITIALIZE*>(GetProcAddress(module, "DriverEntry"));
  if (entry == nullptr) {
    QZ_LOG("kernel", "driver %s has no DriverEntry", fileName.c_str());
    FreeLibrary(module);
    return nullptr;
  }
  DRIVER_OBJECT* driver = NewDriver(fileName, nodePath);
  if (driver == nullptr) {
    FreeLibrary(module);
    return nullptr;
  }
  DriverState* state = StateOf(driver);
  state->module = module;
  // UNICODE_STRING lengths count bytes, hence size * 2.
  UNICODE_STRING path{static_cast<USHORT>(state->registryPath.size() * 2),
                      static_cast<USHORT>(state->registryPath.size() * 2), state->registryPath.data()};
  driver->DriverInit = entry;
  // DriverEntry runs outside ObjectLock, and the driver joins the list only once it succeeds.
  NTSTATUS status = entry(driver, &path);
  if (!NT_SUCCESS(status)) {
    QZ_LOG("kernel", "driver %s: DriverEntry failed with %08x", fileName.c_str(), static_cast<uint32_t>(status));
    FreeDriver(driver);
    FreeLibrary(module);
    return nullptr;
  }
  QZ_LOG("kernel", "driver %s loaded", fileName.c_str());
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  State().drivers.push_back(driver);
  return driver;
}

// A built-in driver: no module, so it is never marked for unload, and an empty registry path; a
// null entry counts as success.
NTSTATUS IoCreateDriver(const std::string& name, DRIVER_INITIALIZE* entry, DRIVER_OBJECT** out) {
  DRIVER_OBJECT* driver = NewDriver(name, "");
  if (driver == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  driver->DriverInit = entry;
  UNICODE_STRING empty{0, 0, nullptr};
  NTSTATUS status = entry != nullptr ? entry(driver, &empty) : STATUS_SUCCESS;
  if (!NT_SUCCESS(status)) {
    FreeDriver(driver);
    return status;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    State().drivers.push_back(driver);
  }
  if (out != nullptr) *out = driver;
  return STATUS_SUCCESS;
}

// Hooks run once, at the next KernelStop, last added first.
void KernelAddStopHook(KernelStopHook hook, void* context) {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  State().stopHooks.emplace_back(hook, context);
}

// ---- the kernel's life ----

bool KernelStart() {
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    // The flag is set before anything else, so a second start returns false.
    if (State().running) return false;
    State().running = true;
  }
  // The mirror is cleared before the new root is created and mirrored.
  DevnodeClearMirror();
  ResetDevnodes(true);
  ServeFaceFromKernel(true);
  QZ_LOG("kernel", "started");
  return true;
}

bool KernelRunning() {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  return State().running;
}

// The order matters: the face stops serving first, then the stop hooks run, then every open file
// closes (cancelling and waiting for its requests), the stacks are forgotten, and only then are
// idle drivers unloaded and the rest handled. The tables and the running flag are cleared last.
void KernelStop() {
  std::vector<std::pair<KernelStopHook, void*>> hooks;
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    if (!State().running) return;
    // Swapping out the hooks empties the list, so a later stop does not run them again.
    hooks.swap(State().stopHooks);
  }
  ServeFaceFromKernel(false);
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) it->first(it->second);
  CloseAllFiles();
  ForgetStacks();
  RunPendingUnloads();
  std::vector<DRIVER_OBJECT*> drivers;
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    drivers.swap(State().drivers);
    if (State().liveDevices != 0) {
      QZ_LOG("kernel", "stop: %ld device objects still live", State().liveDevices);
    }
  }
  for (DRIVER_OBJECT* d : drivers) {
    if (StateOf(d)->liveObjects != 0) {
      // Objects still referenced keep their driver's storage; its code goes.
      QZ_LOG("kernel", "stop: driver %s still has %ld objects", StateOf(d)->name.c_str(), StateOf(d)->liveObjects);
      // The driver's storage stays allocated and its module is not freed here.
      if (d->DriverUnload != nullptr) d->DriverUnload(d);
      continue;
    }
    UnloadDriver(d);
  }
  // false leaves the tree with no root after the old one's subtree is removed.
  ResetDevnodes(false);
  DevnodeClearMirror();
  {
    std::lock_guard<std::recursive_mutex> guard(ObjectLock());
    State().links.clear();
    State().names.clear();
    State().observer = nullptr;
    State().running = false;
  }
  QZ_LOG("kernel", "stopped");
}

namespace hooks {
// Only drivers loaded from a file are listed, not built-in ones.
std::vector<std::string> LoadedDrivers() {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  std::vector<std::string> names;
  for (DRIVER_OBJECT* d : State().drivers) {
    if (StateOf(d)->module != nullptr) names.push_back(StateOf(d)->name);
  }
  return names;
}
long LiveDeviceObjects() {
  std::lock_guard<std::recursive_mutex> guard(ObjectLock());
  return State().liveDevices;
}
}  // namespace hooks

}  // namespace platform::kernel
