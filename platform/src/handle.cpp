#include "platform/handle.h"

#include <dlfcn.h>

#include <atomic>
#include <unordered_map>

#include "common/text.h"
#include "platform/device.h"
#include "platform/src/internal.h"

// Windows keeps one last error per thread for every module of a process: a
// library that carries its own copy of this layer (a port monitor, a
// colour-table library) sets the error its caller reads. Each copy defines
// this slot; programs export theirs (qz_platform's link option), and every
// copy uses the program's when there is one, else its own.
extern "C" __attribute__((visibility("default"))) uint32_t* qz_platform_last_error_slot() {
  // Aligned to 64 bytes, so the thread-local block of every module that
  // carries this layer is too: a loaded library's block then never starts
  // 16 bytes into a page, which the sanitizer builds' leak checker takes
  // for another C library's layout, reading a bogus block and crashing.
  alignas(64) static thread_local uint32_t lastError = 0;
  return &lastError;
}

namespace platform {

namespace {
using ErrorSlotFunction = uint32_t* (*)();

uint32_t* ErrorSlot() {
  static const ErrorSlotFunction slot = [] {
    void* shared = dlsym(RTLD_DEFAULT, "qz_platform_last_error_slot");
    return shared != nullptr ? reinterpret_cast<ErrorSlotFunction>(shared) : &qz_platform_last_error_slot;
  }();
  return slot();
}

struct HandleTable {
  std::mutex lock;
  uintptr_t next = 0x100;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  // How many handles name each object, so that a close knows the last one
  // without walking the table.
  std::unordered_map<const KernelObject*, size_t> handleCounts;
};

// The table is made on first use and outlives the static destructors, so
// that threads still running at exit may close their handles. When this
// copy of the layer goes away with no handle open (a library unloaded by
// dlclose, which leaves no thread behind) the reaper frees it; a call after
// that makes a new one.
std::atomic<HandleTable*> g_table{nullptr};

HandleTable& Table() {
  HandleTable* t = g_table.load(std::memory_order_acquire);
  if (t != nullptr) return *t;
  auto* fresh = new HandleTable;
  if (!g_table.compare_exchange_strong(t, fresh, std::memory_order_acq_rel)) {
    delete fresh;
    return *t;
  }
  return *fresh;
}

struct TableReaper {
  ~TableReaper() {
    HandleTable* t = g_table.load(std::memory_order_acquire);
    if (t == nullptr) return;
    {
      std::lock_guard<std::mutex> guard(t->lock);
      if (!t->objects.empty()) return;
    }
    g_table.store(nullptr, std::memory_order_release);
    delete t;
  }
} g_reaper;
}  // namespace

uint32_t GetLastError() { return *ErrorSlot(); }
void SetLastError(uint32_t code) { *ErrorSlot() = code; }

KernelObject::~KernelObject() = default;
bool KernelObject::Read(void*, uint32_t, uint32_t* read) {
  if (read != nullptr) *read = 0;
  SetLastError(ERROR_INVALID_FUNCTION);
  return false;
}
bool KernelObject::Write(const void*, uint32_t, uint32_t* written) {
  if (written != nullptr) *written = 0;
  SetLastError(ERROR_INVALID_FUNCTION);
  return false;
}
bool KernelObject::TryAcquire(uint32_t) { return false; }

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  uintptr_t value = t.next;
  t.next += 4;
  ++t.handleCounts[object.get()];
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return nullptr;
  return it->second;
}

HANDLE DuplicateObjectHandle(HANDLE handle) {
  auto object = LookupHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return RegisterHandle(object);
}

bool CloseHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  bool last = true;
  {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    object = std::move(it->second);
    t.objects.erase(it);
    auto count = t.handleCounts.find(object.get());
    if (count != t.handleCounts.end() && --count->second > 0) {
      last = false;
    } else if (count != t.handleCounts.end()) {
      t.handleCounts.erase(count);
    }
  }
  if (last) object->LastHandleClosed();
  return true;
}

std::mutex& WaitLock() {
  static std::mutex* lock = internal::KeptForProcessLife(new std::mutex);
  return *lock;
}
std::condition_variable& WaitCondition() {
  static std::condition_variable* cv = internal::KeptForProcessLife(new std::condition_variable);
  return *cv;
}
void NotifyWaiters() {
  { std::lock_guard<std::mutex> guard(WaitLock()); }
  WaitCondition().notify_all();
}

HANDLE CreateFileA(const char* name, uint32_t access, uint32_t share, void*, uint32_t disposition, uint32_t, HANDLE) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  static const char kSlotPrefix[] = "\\\\.\\MAILSLOT\\";
  size_t i = 0;
  for (; kSlotPrefix[i] != '\0'; ++i) {
    if (common::UpperAscii(name[i]) != kSlotPrefix[i]) break;
  }
  if (kSlotPrefix[i] == '\0') return internal::OpenMailslotForWrite(name, access, share, disposition);
  std::string device;
  if (DeviceNameFromPath(name, &device)) return internal::OpenDevice(device, access, share);
  return internal::OpenDiskFile(name, access, share, disposition);
}

bool ReadFile(HANDLE handle, void* buffer, uint32_t toRead, uint32_t* read, void* overlapped) {
  if (read != nullptr) *read = 0;
  auto object = LookupHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (overlapped != nullptr || (buffer == nullptr && toRead != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return object->Read(buffer, toRead, read);
}

bool WriteFile(HANDLE handle, const void* buffer, uint32_t toWrite, uint32_t* written, void* overlapped) {
  if (written != nullptr) *written = 0;
  auto object = LookupHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (overlapped != nullptr || (buffer == nullptr && toWrite != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return object->Write(buffer, toWrite, written);
}

}  // namespace platform
