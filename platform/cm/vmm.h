// The Windows 98 virtual machine manager's services that a driver uses
// beside the Configuration Manager: its heap, its registry calls and a
// sleep. They stand for the VMM's _HeapAllocate, _HeapFree, _RegOpenKey,
// _RegCreateKey, _RegQueryValueEx, _RegEnumKey, _RegDeleteKey, _RegCloseKey
// and the time-slice sleep (a leading underscore and a capital are reserved
// names in C++, so they carry the prefix Vmm instead).
//
// Callers rely on:
// - VmmHeapAllocate gives a block (zero-filled with HEAPZEROINIT, and in
//   fact always) or null; it is the memory service's allocator "vmmheap"
//   (platform/memory.h), with its own live count and the one failure hook.
//   VmmHeapFree of a block the heap did not give, or gave and took back
//   already, is a fault (KernelFault).
// - The registry calls work on the platform registry, with HKEY_LOCAL_MACHINE
//   (or a key they opened) as the root, and return its error codes (0,
//   ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ...).
//   VmmRegEnumKey: `size` is the name buffer's size in bytes, NUL included.
//   VmmRegDeleteKey deletes the key with everything below it.
// - VmmSleep waits on the platform clock (on the step clock it returns at
//   once and moves the virtual time on).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/registry.h"

namespace platform::cm {

inline constexpr uint32_t HEAPZEROINIT = 0x00000001;
inline constexpr const char* kVmmHeapAllocator = "vmmheap";

void* VmmHeapAllocate(size_t bytes, uint32_t flags);
void VmmHeapFree(void* block, uint32_t flags);

LONG VmmRegOpenKey(HKEY key, const char* subKey, HKEY* result);
LONG VmmRegCreateKey(HKEY key, const char* subKey, HKEY* result);
LONG VmmRegQueryValueEx(HKEY key, const char* valueName, uint32_t* reserved, uint32_t* type, void* data,
                        uint32_t* size);
LONG VmmRegEnumKey(HKEY key, uint32_t index, char* name, uint32_t size);
LONG VmmRegDeleteKey(HKEY key, const char* subKey);
LONG VmmRegCloseKey(HKEY key);

void VmmSleep(uint32_t milliseconds);

namespace hooks {
long VmmHeapLiveBlocks();
// Called with the length of every VmmSleep before it sleeps (tests make a
// key appear during a wait); null switches it off.
void OnVmmSleep(void (*observer)(uint32_t milliseconds, void* context), void* context);
}  // namespace hooks

}  // namespace platform::cm
