// The Configuration Manager: device nodes through the kernel layer's
// devnode tree, their registry values, child creation, enumerator
// registration and the worker thread that calls the enumerators.
#include "platform/cm/cm.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/kernel/devnode.h"
#include "platform/kernel/kernel.h"
#include "platform/log.h"
#include "platform/registry.h"

namespace platform::cm {

namespace {

using platform::kernel::DevnodeChildren;
using platform::kernel::DevnodeDeviceId;
using platform::kernel::DevnodeExists;

struct Registration {
  CMENUMHANDLER handler = nullptr;
  ULONG flags = 0;
  // The library the handler lies in when it registered: a handler whose
  // library went is never called.
  const void* base = nullptr;
  std::string file;
};

struct Job {
  std::function<void()> work;
  bool* done = nullptr;  // set (under the lock) when a waiter wants to know
};

struct State {
  std::mutex lock;
  std::condition_variable wake;  // the worker waits on it for jobs
  std::condition_variable idle;  // waiters on jobs and on an empty queue
  std::deque<Job> jobs;
  bool busy = false;  // the worker runs a job
  bool running = false;
  bool stopping = false;
  bool stopHook = false;  // a stop hook is registered for this kernel run
  std::thread worker;
  std::thread::id workerId;
  std::map<DEVNODE, Registration> enumerators;
  std::map<DEVNODE, ULONG> power;
  std::map<DEVNODE, bool> started;
  std::vector<hooks::CmCall> calls;
};
State& TheManager() {
  static auto* s = [] {
    auto* state = new State;
    // From the manager's first use on, the devnode tree tells it of the
    // nodes that go (before that no node has anything of it to end).
    platform::kernel::DevnodeSetGoingListener(CmNodeGoing);
    return state;
  }();
  return *s;
}

bool OnWorker() {
  std::lock_guard<std::mutex> guard(TheManager().lock);
  return TheManager().running && std::this_thread::get_id() == TheManager().workerId;
}

// ---- texts and keys ----

CONFIGRET CopyText(const std::string& text, char* buffer, ULONG length) {
  if (buffer == nullptr || text.size() + 1 > length) return CR_FAILURE;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return CR_SUCCESS;
}

// The node's key below HKLM; "" for no node.
std::string KeyOf(DEVNODE devnode, const char* subKey) {
  if (devnode == 0 || !DevnodeExists(devnode)) return std::string();
  std::string key = "Enum\\" + DevnodeDeviceId(devnode);
  if (subKey != nullptr && subKey[0] != 0) key += std::string("\\") + subKey;
  return key;
}

// ---- the worker ----

void StopWorker(void*);

void WorkerLoop() {
  std::unique_lock<std::mutex> lock(TheManager().lock);
  for (;;) {
    TheManager().wake.wait(lock, [] { return TheManager().stopping || !TheManager().jobs.empty(); });
    if (TheManager().jobs.empty()) break;  // stopping with nothing left
    Job job = std::move(TheManager().jobs.front());
    TheManager().jobs.pop_front();
    TheManager().busy = true;
    lock.unlock();
    job.work();
    lock.lock();
    TheManager().busy = false;
    if (job.done != nullptr) *job.done = true;
    TheManager().idle.notify_all();
  }
  TheManager().idle.notify_all();
}

// Registers this kernel run's stop hook once. Not under the lock: the
// kernel takes its own lock for it, and a driver's start may hold that.
void EnsureStopHook() {
  {
    std::lock_guard<std::mutex> guard(TheManager().lock);
    if (TheManager().stopHook) return;
    TheManager().stopHook = true;
  }
  platform::kernel::KernelAddStopHook(StopWorker, nullptr);
}

// Under the lock.
void StartWorkerLocked() {
  if (TheManager().running) return;
  TheManager().stopping = false;
  TheManager().running = true;
  TheManager().worker = std::thread(WorkerLoop);
  TheManager().workerId = TheManager().worker.get_id();
}

// Jobs still queued at the stop are dropped: the machine is going off.
void StopWorker(void*) {
  std::thread worker;
  {
    std::lock_guard<std::mutex> guard(TheManager().lock);
    TheManager().stopping = true;
    TheManager().jobs.clear();
    worker = std::move(TheManager().worker);
  }
  TheManager().wake.notify_all();
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> guard(TheManager().lock);
  TheManager().running = false;
  TheManager().stopping = false;
  TheManager().stopHook = false;
  TheManager().workerId = std::thread::id();
  TheManager().enumerators.clear();
  TheManager().power.clear();
  TheManager().started.clear();
  TheManager().calls.clear();
  TheManager().idle.notify_all();
}

void Post(std::function<void()> work) {
  EnsureStopHook();
  {
    std::lock_guard<std::mutex> guard(TheManager().lock);
    StartWorkerLocked();
    TheManager().jobs.push_back(Job{std::move(work), nullptr});
  }
  TheManager().wake.notify_all();
}

// Runs `work` on the worker and waits for it; in the calling thread when
// that is the worker, or when there is no worker (after the kernel stopped
// it, or before the first registration).
void RunOnWorker(const std::function<void()>& work) {
  std::unique_lock<std::mutex> lock(TheManager().lock);
  if (!TheManager().running || TheManager().stopping || std::this_thread::get_id() == TheManager().workerId) {
    lock.unlock();
    work();
    return;
  }
  bool done = false;
  TheManager().jobs.push_back(Job{work, &done});
  TheManager().wake.notify_all();
  TheManager().idle.wait(lock, [&] { return done || !TheManager().running; });
}

// ---- calling enumerators ----

bool FindRegistration(DEVNODE devnode, Registration* out) {
  std::lock_guard<std::mutex> guard(TheManager().lock);
  auto it = TheManager().enumerators.find(devnode);
  if (it == TheManager().enumerators.end()) return false;
  *out = it->second;
  return true;
}

bool StillLoaded(const Registration& r) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(r.handler), &info) == 0) return false;
  return info.dli_fbase == r.base && (info.dli_fname != nullptr ? r.file == info.dli_fname : r.file.empty());
}

// Calls the enumerator of `to`; CR_DEFAULT when none is registered or its
// library is gone.
CONFIGRET Call(DEVNODE to, CONFIGFUNC function, DEVNODE about, SUBCONFIGFUNC subFunction = 0, ULONG flags = 0) {
  Registration r;
  if (!FindRegistration(to, &r)) return CR_DEFAULT;
  if (!StillLoaded(r)) {
    QZ_LOG("cm", "devnode %08x: its enumerator's library is gone; registration dropped", to);
    std::lock_guard<std::mutex> guard(TheManager().lock);
    TheManager().enumerators.erase(to);
    return CR_DEFAULT;
  }
  const bool worker = OnWorker();
  CONFIGRET result = r.handler(function, subFunction, to, about, flags);
  QZ_LOG("cm", "enumerator of %08x: function %u about %08x -> %u", to, function, about, result);
  std::lock_guard<std::mutex> guard(TheManager().lock);
  TheManager().calls.push_back(hooks::CmCall{function, to, about, result, worker});
  return result;
}

// Set-up, test and start of a child created new, to its parent's enumerator.
void NewChild(DEVNODE parent, DEVNODE child) {
  if (!DevnodeExists(child)) return;
  Call(parent, CONFIG_SETUP, child);
  if (!DevnodeExists(child)) return;
  if (Call(parent, CONFIG_TEST, child) == CR_FAILURE) {
    QZ_LOG("cm", "devnode %08x: test refused, left unstarted", child);
    return;
  }
  if (!DevnodeExists(child)) return;
  Call(parent, CONFIG_START, child);
  std::lock_guard<std::mutex> guard(TheManager().lock);
  TheManager().started[child] = true;
}

void Forget(DEVNODE devnode) {
  std::lock_guard<std::mutex> guard(TheManager().lock);
  TheManager().enumerators.erase(devnode);
  TheManager().power.erase(devnode);
  TheManager().started.erase(devnode);
}

// On the worker (or in the caller when there is none).
void Going(DEVNODE devnode) {
  for (DEVNODE child : DevnodeChildren(devnode)) {
    Call(devnode, CONFIG_REMOVE, child);
    // Its own children go first, through this same path.
    platform::kernel::DevnodeRemove(child);
    Forget(child);
  }
  Forget(devnode);
}

}  // namespace

// ---- navigation ----

CONFIGRET CM_Locate_DevNode(DEVNODE* devnode, const char* deviceId, ULONG) {
  if (devnode == nullptr || deviceId == nullptr) return CR_FAILURE;
  DEVNODE found = platform::kernel::DevnodeFind(deviceId);
  if (found == 0) return CR_NO_SUCH_DEVNODE;
  *devnode = found;
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Child(DEVNODE* child, DEVNODE devnode, ULONG) {
  if (child == nullptr) return CR_FAILURE;
  if (!DevnodeExists(devnode)) return CR_NO_SUCH_DEVNODE;
  auto children = DevnodeChildren(devnode);
  if (children.empty()) return CR_NO_SUCH_DEVNODE;
  *child = children.front();
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Sibling(DEVNODE* sibling, DEVNODE devnode, ULONG) {
  if (sibling == nullptr) return CR_FAILURE;
  if (!DevnodeExists(devnode)) return CR_NO_SUCH_DEVNODE;
  DEVNODE parent = platform::kernel::DevnodeParent(devnode);
  if (parent == 0) return CR_NO_SUCH_DEVNODE;
  auto children = DevnodeChildren(parent);
  for (size_t i = 0; i + 1 < children.size(); ++i) {
    if (children[i] == devnode) {
      *sibling = children[i + 1];
      return CR_SUCCESS;
    }
  }
  return CR_NO_SUCH_DEVNODE;
}

CONFIGRET CM_Get_Parent(DEVNODE* parent, DEVNODE devnode, ULONG) {
  if (parent == nullptr) return CR_FAILURE;
  if (!DevnodeExists(devnode)) return CR_NO_SUCH_DEVNODE;
  DEVNODE p = platform::kernel::DevnodeParent(devnode);
  if (p == 0) return CR_NO_SUCH_DEVNODE;
  *parent = p;
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_ID(DEVNODE devnode, char* buffer, ULONG bufferLength, ULONG) {
  if (devnode == 0 || !DevnodeExists(devnode)) return CR_NO_SUCH_DEVNODE;
  return CopyText(DevnodeDeviceId(devnode), buffer, bufferLength);
}

CONFIGRET CM_Get_DevNode_Key(DEVNODE devnode, const char* subKey, char* buffer, ULONG bufferLength, ULONG flags) {
  if (flags != CM_REGISTRY_HARDWARE) return CR_FAILURE;
  std::string key = KeyOf(devnode, subKey);
  if (key.empty()) return CR_NO_SUCH_DEVNODE;
  return CopyText(key, buffer, bufferLength);
}

// ---- registry values ----

CONFIGRET CM_Read_Registry_Value(DEVNODE devnode, const char* subKey, const char* valueName, ULONG expectedType,
                                 void* buffer, ULONG* length, ULONG flags) {
  if (length == nullptr || flags != CM_REGISTRY_HARDWARE) return CR_FAILURE;
  std::string path = KeyOf(devnode, subKey);
  if (path.empty()) return CR_NO_SUCH_DEVNODE;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return CR_FAILURE;
  uint32_t type = 0;
  uint32_t size = 0;
  LONG status = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size);
  std::vector<uint8_t> data(size);
  if (status == 0 && size != 0) status = RegQueryValueExA(key, valueName, nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  if (status != 0 || type != expectedType) return CR_FAILURE;
  data.resize(size);
  // A string handed out always ends with its NUL.
  if (type == REG_SZ && (data.empty() || data.back() != 0)) data.push_back(0);
  const ULONG room = *length;
  *length = static_cast<ULONG>(data.size());
  if (buffer == nullptr || data.size() > room) return CR_FAILURE;
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return CR_SUCCESS;
}

CONFIGRET CM_Write_Registry_Value(DEVNODE devnode, const char* subKey, const char* valueName, ULONG type,
                                  const void* buffer, ULONG length, ULONG flags) {
  if (flags != CM_REGISTRY_HARDWARE || (buffer == nullptr && length != 0)) return CR_FAILURE;
  std::string path = KeyOf(devnode, subKey);
  if (path.empty()) return CR_NO_SUCH_DEVNODE;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
    return CR_FAILURE;
  }
  LONG status = RegSetValueExA(key, valueName, 0, type, static_cast<const uint8_t*>(buffer), length);
  RegCloseKey(key);
  return status == 0 ? CR_SUCCESS : CR_FAILURE;
}

// ---- nodes and enumerators ----

CONFIGRET CM_Create_DevNode(DEVNODE* devnode, const char* deviceId, DEVNODE parent, ULONG) {
  if (devnode == nullptr || deviceId == nullptr || deviceId[0] == 0) return CR_FAILURE;
  if (parent == 0 || !DevnodeExists(parent)) return CR_NO_SUCH_DEVNODE;
  DEVNODE existing = platform::kernel::DevnodeFind(deviceId);
  if (existing != 0) {
    *devnode = existing;
    return CR_ALREADY_SUCH_DEVNODE;
  }
  // Its Enum key first, so that whoever sees the node can open its key.
  HKEY key = nullptr;
  std::string path = std::string("Enum\\") + deviceId;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0) {
    return CR_FAILURE;
  }
  RegCloseKey(key);
  DEVNODE made = platform::kernel::DevnodeCreate(parent, deviceId);
  if (made == 0) return CR_FAILURE;
  *devnode = made;
  QZ_LOG("cm", "devnode %08x %s created below %08x", made, deviceId, parent);
  Post([parent, made] { NewChild(parent, made); });
  return CR_SUCCESS;
}

CONFIGRET CM_Register_Enumerator(DEVNODE devnode, CMENUMHANDLER handler, ULONG flags) {
  if (handler == nullptr) return CR_FAILURE;
  if (devnode == 0 || !DevnodeExists(devnode)) return CR_NO_SUCH_DEVNODE;
  Registration r;
  r.handler = handler;
  r.flags = flags;
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(handler), &info) != 0) {
    r.base = info.dli_fbase;
    if (info.dli_fname != nullptr) r.file = info.dli_fname;
  }
  EnsureStopHook();
  {
    std::lock_guard<std::mutex> guard(TheManager().lock);
    TheManager().enumerators[devnode] = r;
  }
  QZ_LOG("cm", "devnode %08x: enumerator registered (flags %u)", devnode, flags);
  Post([devnode] {
    if (DevnodeExists(devnode)) Call(devnode, CONFIG_ENUMERATE, devnode);
  });
  return CR_SUCCESS;
}

CONFIGRET CM_Set_DevNode_PowerCapabilities(DEVNODE devnode, ULONG capabilities, ULONG) {
  if (devnode == 0 || !DevnodeExists(devnode)) return CR_NO_SUCH_DEVNODE;
  EnsureStopHook();
  std::lock_guard<std::mutex> guard(TheManager().lock);
  TheManager().power[devnode] = capabilities;
  return CR_SUCCESS;
}

void CmNodeGoing(DEVNODE devnode) {
  if (devnode == 0) return;
  {
    // Nothing to call when no enumerator is registered in the tree at all.
    std::lock_guard<std::mutex> guard(TheManager().lock);
    if (TheManager().enumerators.empty() && TheManager().power.empty() && TheManager().started.empty()) return;
  }
  RunOnWorker([devnode] { Going(devnode); });
}

namespace hooks {

std::vector<CmCall> CmCalls() {
  std::lock_guard<std::mutex> guard(TheManager().lock);
  return TheManager().calls;
}

void CmResetCalls() {
  std::lock_guard<std::mutex> guard(TheManager().lock);
  TheManager().calls.clear();
}

bool CmWaitIdle(uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(TheManager().lock);
  return TheManager().idle.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [] { return TheManager().jobs.empty() && !TheManager().busy; });
}

CONFIGRET CmCallEnumerator(DEVNODE to, CONFIGFUNC function, DEVNODE about, SUBCONFIGFUNC subFunction, ULONG flags) {
  Registration r;
  if (!FindRegistration(to, &r)) return CR_NO_SUCH_DEVNODE;
  return Call(to, function, about, subFunction, flags);
}

std::vector<CmNodeInfo> CmListNodes() {
  std::vector<CmNodeInfo> out;
  for (const auto& n : platform::kernel::DevnodeList()) {
    CmNodeInfo info;
    info.handle = n.handle;
    info.parent = n.parent;
    info.depth = n.depth;
    info.deviceId = n.deviceId;
    info.registryKey = "Enum\\" + n.deviceId;
    std::lock_guard<std::mutex> guard(TheManager().lock);
    info.enumerator = TheManager().enumerators.count(n.handle) != 0;
    info.started = TheManager().started.count(n.handle) != 0;
    auto p = TheManager().power.find(n.handle);
    if (p != TheManager().power.end()) info.powerCapabilities = p->second;
    out.push_back(info);
  }
  return out;
}

}  // namespace hooks

}  // namespace platform::cm
