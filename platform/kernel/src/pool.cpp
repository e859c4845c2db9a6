/*
 * Backs the kernel pool calls with the platform's tagged allocator. Each block carries a tag, and
 * a null, unknown, already freed or wrongly tagged free ends the process through KernelFault. The
 * hooks report live blocks and bytes per tag.
 */
#include "platform/kernel/pool.h"

#include "platform/memory.h"

namespace platform::kernel {

void* ExAllocatePoolWithTag(POOL_TYPE, size_t bytes, ULONG tag) { return AllocateTagged(kPoolAllocator, tag, bytes); }

void* ExAllocatePool(POOL_TYPE type, size_t bytes) { return ExAllocatePoolWithTag(type, bytes, PoolTag("None")); }

void ExFreePool(void* block) {
  if (block == nullptr) KernelFault("ExFreePool of a null pointer");
  if (!FreeTagged(kPoolAllocator, block)) {
    KernelFault("ExFreePool of %p, which the pool did not give or which was freed already", block);
  }
}

void ExFreePoolWithTag(void* block, ULONG tag) {
  uint32_t actual = 0;
  // A tag mismatch is checked only for blocks the pool knows; null or unknown blocks go on to
  // ExFreePool, which faults on them.
  if (block != nullptr && TaggedBlockInfo(kPoolAllocator, block, nullptr, &actual) && actual != tag) {
    KernelFault("ExFreePoolWithTag of a block tagged %08x with the tag %08x", actual, tag);
  }
  ExFreePool(block);
}

namespace hooks {
long PoolLiveBlocks(ULONG tag) { return platform::hooks::LiveBlocksOf(kPoolAllocator, tag); }
long PoolLiveBytes(ULONG tag) { return platform::hooks::LiveBytesOf(kPoolAllocator, tag); }
}  // namespace hooks

}  // namespace platform::kernel
