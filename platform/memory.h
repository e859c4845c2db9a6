// Moveable global memory.
//
// Callers rely on: GlobalAlloc returns a handle (never the block's address) or
// null; GlobalLock returns the block's address, stable for the block's life,
// or null for a null, freed or foreign handle and for a block of 0 bytes; with
// kGmemZeroInit the bytes read as zero; GlobalHandle maps a locked address
// back to its handle (null for any other address); GlobalFree returns null on
// success and the handle itself on failure. Safe to call from any thread.
#pragma once

#include <cstdint>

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

namespace hooks {
// Makes the n-th GlobalAlloc from now fail (1 = the next one); 0 switches
// the failure off. Counting is per process copy of this layer.
void FailAllocationAt(long n);
// Number of blocks allocated and not yet freed.
long LiveBlocks();
// Number of GlobalAlloc calls since start (failed ones included).
long AllocationCalls();
}  // namespace hooks

}  // namespace platform
