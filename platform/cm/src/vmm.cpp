// The VMM's heap, registry calls and sleep, over the platform's services.
#include "platform/cm/vmm.h"

#include <atomic>
#include <mutex>

#include "platform/clock.h"
#include "platform/kernel/ntdef.h"
#include "platform/memory.h"

namespace platform::cm {

namespace {
// The tag every block of this heap is allocated under, together with kVmmHeapAllocator, so the
// memory service can count the heap's live blocks and match each free to it.
constexpr uint32_t kHeapTag = 0x50414548;  // "HEAP"

// The one observer VmmSleep reports to, with its context; its own lock keeps a hook set from one
// thread and a sleep in another from racing.
struct SleepObserver {
  std::mutex lock;
  void (*observer)(uint32_t, void*) = nullptr;
  void* context = nullptr;
};
// Created on first use and never deleted, so it stays valid through static destruction.
SleepObserver& Observer() {
  static auto* o = new SleepObserver;
  return *o;
}
}  // namespace

void* VmmHeapAllocate(size_t bytes, uint32_t) {
  // The memory service always zero-fills, so HEAPZEROINIT needs nothing more.
  return AllocateTagged(kVmmHeapAllocator, kHeapTag, bytes);
}

// Freeing null does nothing; a block FreeTagged refuses is reported through KernelFault rather
// than ignored.
void VmmHeapFree(void* block, uint32_t) {
  if (block == nullptr) return;
  if (!FreeTagged(kVmmHeapAllocator, block)) {
    platform::kernel::KernelFault("VmmHeapFree of %p, which the heap did not give or which was freed already", block);
  }
}

LONG VmmRegOpenKey(HKEY key, const char* subKey, HKEY* result) {
  return RegOpenKeyExA(key, subKey, 0, KEY_ALL_ACCESS, result);
}

LONG VmmRegCreateKey(HKEY key, const char* subKey, HKEY* result) {
  return RegCreateKeyExA(key, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, result, nullptr);
}

LONG VmmRegQueryValueEx(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type, void* data,
                        uint32_t* size) {
  return RegQueryValueExA(key, valueName, reserved, type, static_cast<uint8_t*>(data), size);
}

// `length` is a local copy, so the name length RegEnumKeyExA writes back is dropped; a name that
// does not fit with its NUL gives the registry's error (234 in the tests).
LONG VmmRegEnumKey(HKEY key, uint32_t index, char* name, uint32_t size) {
  uint32_t length = size;
  return RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
}

LONG VmmRegDeleteKey(HKEY key, const char* subKey) { return RegDeleteKeyA(key, subKey); }

LONG VmmRegCloseKey(HKEY key) { return RegCloseKey(key); }

// The observer is copied under the lock and called outside it, so it may call OnVmmSleep itself;
// it hears of the sleep before it happens. On the step clock the Sleep returns at once and moves
// the ticks on.
void VmmSleep(uint32_t milliseconds) {
  void (*observer)(uint32_t, void*) = nullptr;
  void* context = nullptr;
  {
    std::lock_guard<std::mutex> guard(Observer().lock);
    observer = Observer().observer;
    context = Observer().context;
  }
  if (observer != nullptr) observer(milliseconds, context);
  Sleep(milliseconds);
}

namespace hooks {
long VmmHeapLiveBlocks() { return platform::hooks::LiveBlocksOf(kVmmHeapAllocator); }
// A null observer stops the reports; a new one replaces the previous one and its context.
void OnVmmSleep(void (*observer)(uint32_t, void*), void* context) {
  std::lock_guard<std::mutex> guard(Observer().lock);
  Observer().observer = observer;
  Observer().context = context;
}
}  // namespace hooks

}  // namespace platform::cm
