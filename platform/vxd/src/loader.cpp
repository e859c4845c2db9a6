/*
 * Keeps the process's table of loaded virtual devices and answers load, unload and list requests
 * against it, each public entry point holding one recursive lock. A load finds the file in the
 * system directory, checks that it exports exactly one device block, and opens it with
 * LoadLibraryA. It then rejects a name already loaded, adds the device, and only after that sends
 * the optional init message. An unload selects a device, sends the exit message and closes it.
 * Every answered request passes through Record and every control message through SendControl,
 * filling the lists the hooks return.
 */
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "common/text.h"
#include "platform/elf/dynsyms.h"
#include "platform/log.h"
#include "platform/module.h"
#include "platform/root.h"
#include "platform/src/internal.h"
#include "platform/vxd/vxd.h"

namespace platform::vxd {

namespace {

// One loaded device; ddb points into the memory of module, so it is valid only until
// FreeLibrary(module).
struct Device {
  LoadedVxd info;
  HMODULE module = nullptr;
  const VXD_DDB* ddb = nullptr;
};

// A VxD's control procedure may call the loader again (a device that loads
// another at its init), so the lock is recursive.
struct State {
  std::recursive_mutex lock;
  std::vector<Device> devices;
  std::vector<VxdRequest> requests;
  std::vector<VxdControl> controls;
  // Taken and incremented for each device added, even one whose init is later refused, and never
  // reset, not even by ResetVxdLoader, so a handle is not given twice in a process.
  VxdHandle next = 1;
};
State& Loader() {
  static State* s = internal::KeptForProcessLife(new State);
  return *s;
}

// Called with the loader's lock already held; it returns result so that each exit path of the
// entry points is a single return, and a null name is kept as "".
uint32_t Record(VxdRequest::Kind kind, const char* name, uint32_t flags, int32_t number, uint32_t result) {
  State& s = Loader();
  s.requests.push_back(VxdRequest{kind, name != nullptr ? name : "", flags, number, result});
  return result;
}

// Takes a local copy of the device rather than a vector element, since the control procedure may
// load or unload devices and so move the vector; each message is recorded with whether the answer
// was non-zero.
bool SendControl(const Device& d, uint32_t message) {
  const bool ok = d.ddb->controlProc(message) != 0;
  Loader().controls.push_back(VxdControl{d.info.name, message, ok});
  return ok;
}

// The one defined dynamic symbol of the file whose name ends in "_DDB".
bool FindBlockSymbol(const std::string& path, std::string* symbol) {
  auto names = platform::elf::DefinedDynamicSymbols(path);
  if (!names) return false;
  // Every match is counted, so a file with two blocks such as ONE_DDB and TWO_DDB fails (found 2)
  // just as one with none does (found 0); the bare name "_DDB" does not count.
  int found = 0;
  for (const auto& n : *names) {
    if (n.size() > 4 && n.compare(n.size() - 4, 4, "_DDB") == 0) {
      *symbol = n;
      ++found;
    }
  }
  return found == 1;
}

// A name as asked for, its blanks trimmed.
std::string Trimmed(const char* name) {
  std::string n = name;
  while (!n.empty() && n.back() == ' ') n.pop_back();
  while (!n.empty() && n.front() == ' ') n.erase(0, 1);
  return n;
}

std::vector<Device>::iterator FindByHandle(State& s, VxdHandle handle) {
  return std::find_if(s.devices.begin(), s.devices.end(), [&](const Device& d) { return d.info.handle == handle; });
}

}  // namespace

std::string DeviceName(const VXD_DDB& ddb) {
  // Copies all 8 bytes, cuts at a NUL if the block has one, then drops blanks at both ends:
  // {'R','E','F','U','S','E',' ',' '} gives "REFUSE".
  std::string name(ddb.name, sizeof ddb.name);
  const size_t nul = name.find('\0');
  if (nul != std::string::npos) name.resize(nul);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  return name;
}

uint32_t VXDLDR_LoadDevice(const char* fileName, uint32_t flags, const VXD_DDB** ddb, VxdHandle* handle) {
  State& s = Loader();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // The outputs are cleared first so that every failure below leaves a null block and handle 0.
  if (ddb != nullptr) *ddb = nullptr;
  if (handle != nullptr) *handle = 0;
  auto path = fileName != nullptr ? FindFileNoCase(SystemDirectory(), fileName) : std::nullopt;
  // Failures before the block is read record device number -1.
  if (!path) return Record(VxdRequest::Kind::Load, fileName, flags, -1, VXDLDR_ERR_FILE_OPEN_ERROR);
  std::string symbol;
  // The exports are checked before the library is opened, so a file without exactly one block is
  // never loaded.
  if (!FindBlockSymbol(*path, &symbol)) {
    return Record(VxdRequest::Kind::Load, fileName, flags, -1, VXDLDR_ERR_BAD_DEVICE_FILE);
  }
  HMODULE module = LoadLibraryA(fileName);
  if (module == nullptr) return Record(VxdRequest::Kind::Load, fileName, flags, -1, VXDLDR_ERR_FILE_OPEN_ERROR);
  const auto* block = static_cast<const VXD_DDB*>(GetProcAddress(module, symbol.c_str()));
  if (block == nullptr || block->controlProc == nullptr) {
    FreeLibrary(module);
    return Record(VxdRequest::Kind::Load, fileName, flags, -1, VXDLDR_ERR_BAD_DEVICE_FILE);
  }
  const std::string name = DeviceName(*block);
  // Names compare ignoring ASCII case; on a match the new module is closed again and nothing is
  // added.
  for (const Device& d : s.devices) {
    if (common::EqualNoCaseAscii(d.info.name, name)) {
      const uint16_t number = block->requestedDeviceNumber;
      FreeLibrary(module);
      return Record(VxdRequest::Kind::Load, fileName, flags, number, VXDLDR_ERR_DUPLICATE_DEVICE);
    }
  }
  Device d;
  d.info = LoadedVxd{name, fileName, block->requestedDeviceNumber, s.next++};
  d.module = module;
  d.ddb = block;
  // The device is listed before its init, so a control procedure that calls the loader already
  // sees it.
  s.devices.push_back(d);
  if ((flags & VXDLDR_INIT_DEVICE) != 0 && !SendControl(d, SYS_DYNAMIC_DEVICE_INIT)) {
    // A device that refuses its init is closed again.
    auto it = FindByHandle(s, d.info.handle);
    if (it != s.devices.end()) s.devices.erase(it);
    FreeLibrary(module);  // the block goes with it
    // The number comes from the copy in d, since block is no longer valid after FreeLibrary.
    return Record(VxdRequest::Kind::Load, fileName, flags, d.info.deviceNumber, VXDLDR_ERR_DEVICE_REFUSED);
  }
  if (ddb != nullptr) *ddb = block;
  if (handle != nullptr) *handle = d.info.handle;
  return Record(VxdRequest::Kind::Load, fileName, flags, block->requestedDeviceNumber, 0);
}

uint32_t VXDLDR_UnloadDevice(int32_t deviceNumber, const char* name) {
  State& s = Loader();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  auto it = std::find_if(s.devices.begin(), s.devices.end(), [&](const Device& d) {
    // With -1 only a non-null name selects, trimmed and compared with the stored, already trimmed
    // name; otherwise the number is compared as unsigned, so 0x7F02 matches a device that asked
    // for 0x7F02 and 0 matches none. The first match in load order wins.
    if (deviceNumber == -1) return name != nullptr && common::EqualNoCaseAscii(d.info.name, Trimmed(name));
    return deviceNumber != UNDEFINED_DEVICE_ID && d.info.deviceNumber == static_cast<uint32_t>(deviceNumber);
  });
  if (it == s.devices.end()) return Record(VxdRequest::Kind::Unload, name, 0, deviceNumber, VXDLDR_ERR_NO_SUCH_DEVICE);
  // Copied before the exit message because the control procedure may change the list.
  const Device d = *it;
  if (!SendControl(d, SYS_DYNAMIC_DEVICE_EXIT)) {
    // A failed exit leaves the device loaded.
    return Record(VxdRequest::Kind::Unload, name, 0, deviceNumber, VXDLDR_ERR_DEVICE_UNLOADABLE);
  }
  // The exit may have loaded or unloaded others: look the device up again.
  it = FindByHandle(s, d.info.handle);
  if (it != s.devices.end()) s.devices.erase(it);
  FreeLibrary(d.module);
  return Record(VxdRequest::Kind::Unload, name, 0, deviceNumber, 0);
}

void Out_Debug_String(const char* text) { OutputDebugStringA(text); }

std::vector<LoadedVxd> ListLoadedVxds() {
  State& s = Loader();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  std::vector<LoadedVxd> out;
  for (const Device& d : s.devices) out.push_back(d.info);
  return out;
}

void CloseAllVxds() {
  State& s = Loader();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Closes the newest first, with no control message and no request record; each entry is popped
  // before its module is closed.
  while (!s.devices.empty()) {
    HMODULE m = s.devices.back().module;
    s.devices.pop_back();
    FreeLibrary(m);
  }
}

namespace hooks {
std::vector<VxdRequest> VxdRequests() {
  State& s = Loader();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.requests;
}
std::vector<VxdControl> VxdControls() {
  State& s = Loader();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.controls;
}
void ResetVxdLoader() {
  State& s = Loader();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Re-enters the recursive lock; the handle counter is left as it is.
  CloseAllVxds();
  s.requests.clear();
  s.controls.clear();
}
}  // namespace hooks

}  // namespace platform::vxd
