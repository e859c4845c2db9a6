// Buses, hubs and plugged devices: the topology with plug and unplug, each
// device's physical device object and the Enum keys of the registry.
#include "platform/usb/bus.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "common/bytes.h"
#include "platform/kernel/devnode.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pnp.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/sync.h"
#include "platform/usb/buspath.h"
#include "platform/usb/src/busstate.h"

namespace platform::usb {

using namespace kernel;

// Made on first call and never deleted, so the state is still there for the stop hook and for any
// late caller.
UsbState& TheBus() {
  static auto* s = new UsbState;
  return *s;
}

namespace {

// ---- the physical device objects ----

void ReleaseDevice(Device* d) {
  // The last step for a device: it runs only once both the unplug has finished and the physical
  // object has been freed, and it lets the backend drop its context before the Device goes.
  QZ_LOG("usb", "%s released", d->path.c_str());
  if (d->ops != nullptr && d->ops->release != nullptr) d->ops->release(d->context);
  delete d;
}

// The free hook of the physical object. Each of this hook and UsbUnplug sets its own flag under
// the bus lock and reads the other's, so whichever comes second calls ReleaseDevice, and it does
// so exactly once.
void PdoFreed(void* context) {
  auto* d = static_cast<Device*>(context);
  bool release;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    d->pdoFreed = true;
    release = d->unplugDone;
  }
  if (release) ReleaseDevice(d);
}

// Every major function of the physical objects comes here (see BusDriverEntry). Transfer blocks go
// to HandleUrb; Plug and Play and power requests are answered at once.
NTSTATUS PdoDispatch(DEVICE_OBJECT* pdo, IRP* irp) {
  Device* d = static_cast<PdoExtension*>(pdo->DeviceExtension)->device;
  IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
  switch (location->MajorFunction) {
    case IRP_MJ_INTERNAL_DEVICE_CONTROL: return HandleUrb(d, irp);
    case IRP_MJ_PNP: {
      NTSTATUS status = irp->IoStatus.Status;
      switch (location->MinorFunction) {
        // A startStatus of 0 means success; UsbPlugOptions or UsbSetStartStatus can set a failure
        // for the STARTs that follow.
        case IRP_MN_START_DEVICE: status = d->startStatus != 0 ? d->startStatus : STATUS_SUCCESS; break;
        // gone is set under the bus lock by UsbUnplug, so it is read under it too. A removal while
        // still plugged leaves the object in place, and a later START can reach it.
        case IRP_MN_REMOVE_DEVICE: {
          bool gone;
          {
            std::lock_guard<std::mutex> guard(TheBus().lock);
            gone = d->gone;
          }
          status = STATUS_SUCCESS;
          if (gone) {
            QZ_LOG("usb", "%s: physical object deleted", d->path.c_str());
            IoDeleteDevice(pdo);
          }
          break;
        }
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL: status = STATUS_SUCCESS; break;
        // Minor codes not handled here keep the status already in the IRP.
        default: break;
      }
      irp->IoStatus.Status = status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
    case IRP_MJ_POWER: {
      // Called before the IRP is completed.
      PoStartNextPowerIrp(irp);
      NTSTATUS status = irp->IoStatus.Status;
      if (location->MinorFunction == IRP_MN_SET_POWER || location->MinorFunction == IRP_MN_QUERY_POWER) {
        status = STATUS_SUCCESS;
      }
      irp->IoStatus.Status = status;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return status;
    }
    default:
      irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
      IoCompleteRequest(irp, IO_NO_INCREMENT);
      return STATUS_INVALID_DEVICE_REQUEST;
  }
}

NTSTATUS BusDriverEntry(DRIVER_OBJECT* driver, UNICODE_STRING*) {
  // Routes every major function to PdoDispatch, which answers those it does not know with
  // STATUS_INVALID_DEVICE_REQUEST.
  for (auto& entry : driver->MajorFunction) entry = PdoDispatch;
  return STATUS_SUCCESS;
}

// ---- registry ----

void SetString(HKEY key, const char* name, const std::string& value, bool overwrite) {
  uint32_t size = 0;
  // With overwrite false, the query only checks that the value exists, and an existing value is
  // kept. The Enum key outlives an unplug, so its values carry over to later plugs.
  if (!overwrite && RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == 0) return;
  // The size counts the terminating NUL.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                 static_cast<uint32_t>(value.size() + 1));
}

void WriteEnumKey(const std::string& deviceId, const std::string& hardwareId, const std::string& description,
                  const std::string& className) {
  HKEY key = nullptr;
  if (RegOpenPath("HKEY_LOCAL_MACHINE\\Enum\\" + deviceId, true, &key) != 0) return;
  SetString(key, "HardwareID", hardwareId, false);
  SetString(key, "DeviceDesc", description, false);
  SetString(key, "Class", className, false);
  RegCloseKey(key);
}

void WriteInterface(const std::string& deviceId) {
  // For example, "USB\VID_1234&PID_5678\1&2USB&ROOT_HUB" becomes
  // "USB#VID_1234&PID_5678#1&2USB&ROOT_HUB", and the symbolic name becomes "\\?\" + that + "#" +
  // the GUID.
  std::string munged = deviceId;
  std::replace(munged.begin(), munged.end(), '\\', '#');
  const std::string symbolic = "\\\\?\\" + munged + "#" + kUsbInterfaceGuid;
  HKEY key = nullptr;
  if (RegOpenPath("HKEY_LOCAL_MACHINE\\Enum\\" + deviceId, true, &key) == 0) {
    SetString(key, "SymbolicName", symbolic, true);
    RegCloseKey(key);
  }
  // The class key uses the same munged id with the prefix "##?#". Both interface values are
  // rewritten on each plug.
  const std::string classKey = std::string("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\DeviceClasses\\") +
                               kUsbInterfaceGuid + "\\##?#" + munged + "#" + kUsbInterfaceGuid;
  if (RegOpenPath(classKey, true, &key) == 0) {
    SetString(key, "DeviceInstance", deviceId, true);
    RegCloseKey(key);
  }
}

void StopHook(void*);

// The bus with its root hub, made at first use (bus lock held).
Bus* BusLocked(uint32_t number) {
  // The first bus also makes the "USBHUB" driver object and registers the stop hook. StopHook
  // clears the driver, so a later run of the kernel registers the hook again. Each bus gets a
  // root-hub devnode under the root, its Enum key and its completion thread. The result is null
  // only when the driver cannot be made.
  UsbState& u = TheBus();
  auto it = u.buses.find(number);
  if (it != u.buses.end()) return it->second;
  if (u.driver == nullptr) {
    if (!NT_SUCCESS(IoCreateDriver("USBHUB", BusDriverEntry, &u.driver))) return nullptr;
    KernelAddStopHook(StopHook, nullptr);
  }
  auto* bus = new Bus;
  bus->number = number;
  bus->deviceId = "USB\\ROOT_HUB\\" + std::to_string(number);
  bus->devnode = DevnodeCreate(DevnodeRoot(), bus->deviceId);
  WriteEnumKey(bus->deviceId, "USB\\ROOT_HUB", "USB Root Hub", "USB");
  bus->thread = CreateThread(nullptr, 0, CompletionThread, bus, 0, nullptr);
  u.buses[number] = bus;
  QZ_LOG("usb", "bus %u made", number);
  return bus;
}

uint32_t ParentDevnode(Bus* bus, const std::vector<int>& ports, size_t depth) {
  // Depth 0 is the root hub. Otherwise the parent is the device at the first depth ports: for
  // ports {3,4} and depth 1 that is "1-3" on bus 1. The result is 0 when nothing is there.
  if (depth == 0) return bus->devnode;
  auto it = TheBus().devices.find(BusPathOf(bus->number, ports, depth));
  return it == TheBus().devices.end() ? 0 : it->second->devnode;
}

// Hubs on the way to a port, made when missing (bus lock held).
bool MakeHubs(Bus* bus, const std::vector<int>& ports) {
  // Walks each prefix except the full path. For "1-3.4.2" it makes hubs "1-3" and "1-3.4" when
  // they are missing. A plain device on the way makes the plug fail, since nothing can hang below
  // it.
  for (size_t depth = 1; depth < ports.size(); ++depth) {
    std::string path = BusPathOf(bus->number, ports, depth);
    auto it = TheBus().devices.find(path);
    if (it != TheBus().devices.end()) {
      if (!it->second->hub) return false;
      continue;
    }
    auto* hub = new Device;
    hub->bus = bus;
    hub->path = path;
    hub->ports.assign(ports.begin(), ports.begin() + static_cast<ptrdiff_t>(depth));
    hub->hub = true;
    hub->instance = InstanceNameOf(bus->number, hub->ports);
    // For example, a hub on port 3 gets "USB\HUB\1&3USB&ROOT_HUB". Hubs have no ops and no
    // physical object.
    hub->deviceId = "USB\\HUB\\" + hub->instance;
    hub->devnode = DevnodeCreate(ParentDevnode(bus, ports, depth - 1), hub->deviceId);
    WriteEnumKey(hub->deviceId, "USB\\HUB", "USB Hub", "USB");
    TheBus().devices[path] = hub;
    QZ_LOG("usb", "hub %s made", path.c_str());
  }
  return true;
}

std::vector<std::string> PathsBelow(const std::string& path) {
  std::vector<std::string> below;
  for (const auto& [p, d] : TheBus().devices) {
    // Requiring '.' right after the prefix keeps the path itself out and matches only devices
    // below it.
    if (p.size() > path.size() && p.compare(0, path.size(), path) == 0 && p[path.size()] == '.') below.push_back(p);
  }
  // Longest first, so deeper devices are unplugged before the hubs above them.
  std::sort(below.begin(), below.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return below;
}

void StopHook(void*) {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    // The paths are copied under the lock, and the unplugs run without it because UsbUnplug takes
    // the lock itself. A path already taken along by its hub's unplug just returns false.
    for (const auto& [p, d] : TheBus().devices) paths.push_back(p);
  }
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& p : paths) UsbUnplug(p);
  std::map<uint32_t, Bus*> buses;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    // The table is emptied and the driver cleared under the lock. Each completion thread is then
    // told to stop under its queue lock, woken and joined before its bus is freed.
    buses.swap(TheBus().buses);
    TheBus().driver = nullptr;
  }
  for (auto& [n, bus] : buses) {
    {
      std::lock_guard<std::mutex> guard(bus->queueLock);
      bus->stopping = true;
    }
    bus->queueChanged.notify_all();
    WaitForSingleObject(bus->thread, INFINITE);
    CloseHandle(bus->thread);
    DevnodeRemove(bus->devnode);
    delete bus;
  }
}

}  // namespace

bool UsbPlug(const UsbBackendOps* ops, void* context, const UsbPlugOptions& options, std::string* pathOut,
             std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  // Only these three operations are required; the others may be null.
  if (ops == nullptr || ops->control == nullptr || ops->submit_bulk == nullptr || ops->cancel == nullptr) {
    return fail("incomplete backend");
  }
  if (!KernelRunning()) return fail("no kernel");
  // The device descriptor names the device.
  uint8_t descriptor[18] = {};
  // A standard GET_DESCRIPTOR request (device-to-host, descriptor type 1, index 0) for all 18
  // bytes.
  UsbResult r = ops->control(context, UsbSetup{0x80, 6, 0x0100, 0, 18}, descriptor);
  // At least 14 bytes are needed so that bytes 8 to 13 (vendor, product, release) are present.
  if (!USBD_SUCCESS(r.usbStatus) || r.transferred < 14) return fail("the device descriptor cannot be read");
  common::Bytes bytes(descriptor, r.transferred);
  auto* d = new Device;
  d->ops = ops;
  d->context = context;
  d->vendor = common::LoadLe16(common::First<2>(bytes, 8));
  d->product = common::LoadLe16(common::First<2>(bytes, 10));
  d->release = common::LoadLe16(common::First<2>(bytes, 12));
  d->startStatus = options.startStatus;
  char id[32];
  // Upper-case four-digit hex: vendor 0x1a2b gives "VID_1A2B".
  std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X", d->vendor, d->product);
  const std::string hardwareId = id;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    uint32_t busNumber = 1;
    std::vector<int> ports;
    if (options.path.empty()) {
      int port = 1;
      while (port <= kPortsPerHub && TheBus().devices.count(BusPathOf(1, {port}, 1)) != 0) ++port;
      if (port > kPortsPerHub) {
        delete d;
        return fail("no free port on bus 1");
      }
      ports = {port};
    } else if (!ParseBusPath(options.path, &busNumber, &ports)) {
      delete d;
      return fail("bad bus path " + options.path);
    }
    // Rebuilt from the parsed numbers, so "01-2" is stored as "1-2".
    d->path = BusPathOf(busNumber, ports, ports.size());
    if (TheBus().devices.count(d->path) != 0) {
      std::string taken = d->path;
      delete d;
      return fail("port " + taken + " is taken");
    }
    Bus* bus = BusLocked(busNumber);
    if (bus == nullptr || !MakeHubs(bus, ports)) {
      delete d;
      return fail("no hub at " + options.path);
    }
    d->bus = bus;
    d->ports = ports;
    d->instance = options.instance.empty() ? InstanceNameOf(busNumber, ports) : options.instance;
    d->deviceId = hardwareId + "\\" + d->instance;
    // A devnode of 0 is taken to mean that the device id is already in use.
    d->devnode = DevnodeCreate(ParentDevnode(bus, ports, ports.size() - 1), d->deviceId);
    if (d->devnode == 0) {
      delete d;
      return fail("the device id exists already");
    }
    char name[48];
    // The counter only grows, so no two physical objects share a name.
    std::snprintf(name, sizeof name, "\\Device\\USBPDO-%u", TheBus().pdoCount++);
    std::u16string wide = Widen(name);
    // The lengths are in bytes. wide outlives the IoCreateDevice call that reads it.
    UNICODE_STRING text{static_cast<USHORT>(wide.size() * 2), static_cast<USHORT>(wide.size() * 2), wide.data()};
    if (!NT_SUCCESS(
            IoCreateDevice(TheBus().driver, sizeof(PdoExtension), &text, FILE_DEVICE_UNKNOWN, 0, FALSE, &d->pdo))) {
      DevnodeRemove(d->devnode);
      delete d;
      return fail("no physical device object");
    }
    // Links the object back to its Device, which is how PdoDispatch finds it.
    static_cast<PdoExtension*>(d->pdo->DeviceExtension)->device = d;
    IoSetObjectFreeHook(d->pdo, PdoFreed, d);
    // The device joins the table only once its physical object is ready.
    TheBus().devices[d->path] = d;
  }
  // Done after the lock is let go: PnpDeviceArrived can send START and other IRPs to PdoDispatch,
  // whose removal path takes the bus lock.
  WriteEnumKey(d->deviceId, hardwareId, options.description.empty() ? "USB Device" : options.description, "USB");
  WriteInterface(d->deviceId);
  QZ_LOG("usb", "%s plugged: %s (%s)", d->path.c_str(), d->deviceId.c_str(), ops->name);
  if (pathOut != nullptr) *pathOut = d->path;
  PnpDeviceIds ids;
  ids.deviceId = d->deviceId;
  ids.hardwareId = hardwareId;
  ids.description = options.description.empty() ? "USB Device" : options.description;
  ids.className = "USB";
  ids.devnode = d->devnode;
  PnpDeviceArrived(d->pdo, ids);
  return true;
}

bool UsbUnplug(const std::string& path) {
  Device* d = nullptr;
  std::vector<std::string> below;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    auto it = TheBus().devices.find(path);
    if (it == TheBus().devices.end()) return false;
    d = it->second;
    below = PathsBelow(path);
  }
  // Devices below go first (longest paths first); a hub is then just dropped, as it has no
  // transfers or physical object.
  for (const auto& p : below) UsbUnplug(p);
  if (d->hub) {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    TheBus().devices.erase(path);
    DevnodeRemove(d->devnode);
    delete d;
    return true;
  }
  QZ_LOG("usb", "%s unplugged", path.c_str());
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    // Once gone is set, HandleUrb is meant to refuse new blocks. CancelTransfers with unplugged
    // true makes the ended transfers report "not responding".
    d->gone = true;
    CancelTransfers(d, 0, true);
  }
  // Outside the bus lock, because the removal comes back through PdoDispatch, which takes it.
  PnpDeviceRemoved(d->pdo);
  // A gone device takes no new transfer: every one it still has is waited
  // for, including one that passed the check just before the unplug.
  WaitForAllTransfers(d);
  bool release;
  {
    std::lock_guard<std::mutex> guard(TheBus().lock);
    TheBus().devices.erase(path);
    d->bus = nullptr;
    d->pipes.clear();
    d->unplugDone = true;
    // If the physical object was already freed, this call releases the device; otherwise PdoFreed
    // will.
    release = d->pdoFreed;
  }
  DevnodeRemove(d->devnode);
  if (release) ReleaseDevice(d);
  return true;
}

std::vector<UsbDeviceInfo> UsbListDevices() {
  std::lock_guard<std::mutex> guard(TheBus().lock);
  std::vector<UsbDeviceInfo> out;
  // The table is ordered by path text, so "1-1.2" comes before "1-2" and "10-1" before "2-1".
  for (const auto& [p, d] : TheBus().devices) {
    UsbDeviceInfo info;
    info.path = p;
    info.deviceId = d->deviceId;
    info.instance = d->instance;
    // Hubs have no ops, so they are named "hub".
    info.backend = d->hub ? "hub" : d->ops->name;
    info.vendor = d->vendor;
    info.product = d->product;
    info.release = d->release;
    info.devnode = d->devnode;
    info.hub = d->hub;
    out.push_back(info);
  }
  return out;
}

DEVICE_OBJECT* UsbPhysicalDevice(const std::string& path) {
  std::lock_guard<std::mutex> guard(TheBus().lock);
  auto it = TheBus().devices.find(path);
  if (it == TheBus().devices.end() || it->second->pdo == nullptr) return nullptr;
  // The reference is taken while the bus lock is held; the caller owns it.
  ObReferenceObject(it->second->pdo);
  return it->second->pdo;
}

bool UsbSetStartStatus(const std::string& path, NTSTATUS status) {
  std::lock_guard<std::mutex> guard(TheBus().lock);
  auto it = TheBus().devices.find(path);
  // Hubs are refused, as they have no physical object to start.
  if (it == TheBus().devices.end() || it->second->hub) return false;
  it->second->startStatus = status;
  return true;
}

}  // namespace platform::usb
