// Moveable global memory.
//
// Callers rely on: GlobalAlloc returns a handle (never the block's address) or
// null; GlobalLock returns the block's address, stable for the block's life,
// or null for a null, freed or foreign handle and for a block of 0 bytes; with
// kGmemZeroInit the bytes read as zero; GlobalHandle maps a locked address
// back to its handle (null for any other address); GlobalFree returns null on
// success and the handle itself on failure. Safe to call from any thread.
//
// Further allocators of the same service (the kernel's tagged pool, the
// VMM heap, the kernel's request blocks) use AllocateTagged/FreeTagged: a
// zero-filled block from a named allocator with a 32-bit tag; each
// allocator counts its live blocks and bytes per tag; a freed block is
// overwritten with 0xDD before it goes back, so a stale reader sees
// garbage (and AddressSanitizer reports it). The one failure hook,
// hooks::FailAllocationAt, fails the n-th allocation of every allocator,
// of one allocator, or of one tag of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handle.h"

namespace platform {

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

inline constexpr uint32_t kGmemMoveable = 0x0002;
inline constexpr uint32_t kGmemZeroInit = 0x0040;

HGLOBAL GlobalAlloc(uint32_t flags, uint32_t bytes);
void* GlobalLock(HGLOBAL block);
// Returns false once the lock count is back to zero (or for a bad handle).
bool GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalHandle(const void* address);
HGLOBAL GlobalFree(HGLOBAL block);

// The allocator name of GlobalAlloc, for the hooks below.
inline constexpr const char* kGlobalAllocator = "global";

// A zero-filled block of `bytes` from `allocator` (a static name such as
// "pool") with `tag`; null when the hook fails it or memory runs out.
void* AllocateTagged(const char* allocator, uint32_t tag, size_t bytes);
// Frees a block that AllocateTagged gave for the same allocator; false (and
// nothing freed) for any other pointer, so a caller can report the fault.
bool FreeTagged(const char* allocator, void* block);
// The size and tag of a live block of `allocator`; false for anything else.
bool TaggedBlockInfo(const char* allocator, const void* block, size_t* bytes, uint32_t* tag);

// The process heap. GetProcessHeap's handle is the only heap; its blocks
// come from the tagged allocator kProcessHeapAllocator (so
// hooks::FailAllocationAt can fail them) and always read as zero, as with
// HEAP_ZERO_MEMORY. HeapAlloc of another heap gives null; HeapFree is false
// for a block this heap did not give.
inline constexpr uint32_t HEAP_ZERO_MEMORY = 0x8;
inline constexpr const char* kProcessHeapAllocator = "heap";
HANDLE GetProcessHeap();
void* HeapAlloc(HANDLE heap, uint32_t flags, size_t bytes);
bool HeapFree(HANDLE heap, uint32_t flags, void* block);

namespace hooks {
// Makes the n-th allocation from now fail (1 = the next one); 0 switches
// the failure off. With an allocator name only that allocator's calls
// count, and with a non-zero tag only that tag's. Counting is per process
// copy of this layer.
void FailAllocationAt(long n, const char* allocator = nullptr, uint32_t tag = 0);
// Number of GlobalAlloc blocks allocated and not yet freed.
long LiveBlocks();
// Live blocks and bytes of one allocator; tag 0 counts every tag.
long LiveBlocksOf(const char* allocator, uint32_t tag = 0);
long LiveBytesOf(const char* allocator, uint32_t tag = 0);
// Number of GlobalAlloc calls since start (failed ones included).
long AllocationCalls();
}  // namespace hooks

}  // namespace platform
