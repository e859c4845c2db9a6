// The kernel's tagged pool: an allocator ("pool") of the platform's memory
// service (platform/memory.h).
//
// Callers rely on:
// - ExAllocatePoolWithTag gives a zero-filled block or null (the memory
//   service's failure hook fails it like any other allocation, by tag if
//   asked). Paged and non-paged pool are one.
// - ExFreePool of a pointer the pool did not give, or given twice, is a
//   fault (KernelFault). Freed blocks are overwritten before they go back.
// - Tags are four characters, the first in the low byte: PoolTag("Wdm ").
//   The live blocks and bytes of each tag are counted (tests assert that
//   "Wdm " is back at 0).
#pragma once

#include <cstddef>

#include "platform/kernel/ntdef.h"

namespace platform::kernel {

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

inline constexpr const char* kPoolAllocator = "pool";

constexpr ULONG PoolTag(const char (&text)[5]) {
  return static_cast<ULONG>(static_cast<uint8_t>(text[0])) | static_cast<ULONG>(static_cast<uint8_t>(text[1])) << 8 |
         static_cast<ULONG>(static_cast<uint8_t>(text[2])) << 16 |
         static_cast<ULONG>(static_cast<uint8_t>(text[3])) << 24;
}

void* ExAllocatePoolWithTag(POOL_TYPE type, size_t bytes, ULONG tag);
void* ExAllocatePool(POOL_TYPE type, size_t bytes);  // tag "None"
void ExFreePool(void* block);
void ExFreePoolWithTag(void* block, ULONG tag);  // the tag must match

namespace hooks {
long PoolLiveBlocks(ULONG tag);  // tag 0: every tag
long PoolLiveBytes(ULONG tag);
}  // namespace hooks

}  // namespace platform::kernel
