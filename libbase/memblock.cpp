/*
 * Allocates zero-filled moveable global blocks and keeps each one locked for its whole life, so
 * the pointer alone is enough to free it: FreeLocked gets the handle back from the pointer with
 * GlobalHandle, then unlocks and frees. The object helpers and the MemBlock descriptor functions
 * all go through this same pair. MemBlockAlloc empties its descriptor before it allocates, so a
 * failed allocation leaves the descriptor empty.
 */
#include "libbase/memblock.h"

#include "platform/memory.h"

namespace libbase {

void* AllocLocked(uint32_t bytes) {
  platform::HGLOBAL h = platform::GlobalAlloc(platform::kGmemMoveable | platform::kGmemZeroInit, bytes);
  if (h == nullptr) return nullptr;
  void* p = platform::GlobalLock(h);
  // A block that cannot be locked is freed at once, so a null return never leaves an allocation
  // behind.
  if (p == nullptr) platform::GlobalFree(h);
  return p;
}

void FreeLocked(void* pointer) {
  if (pointer == nullptr) return;
  platform::HGLOBAL h = platform::GlobalHandle(pointer);
  if (h == nullptr) return;
  platform::GlobalUnlock(h);
  platform::GlobalFree(h);
}

void* AllocObject(uint32_t bytes) { return AllocLocked(bytes); }
void FreeObject(void* pointer) { FreeLocked(pointer); }

int16_t MemBlockAlloc(uint32_t bytes, MemBlock* block) {
  *block = kEmptyMemBlock;
  void* p = AllocLocked(bytes);
  if (p == nullptr) return -1;
  block->pointer = p;
  block->state = 0;
  return 0;
}

void MemBlockFree(MemBlock* block) {
  FreeLocked(block->pointer);
  *block = kEmptyMemBlock;
}

void CopyBytes(void* destination, const void* source, int16_t count) {
  auto* d = static_cast<unsigned char*>(destination);
  const auto* s = static_cast<const unsigned char*>(source);
  // With a signed 16-bit count, any zero or negative value fails the loop test at once.
  for (int16_t i = 0; i < count; ++i) d[i] = s[i];
}

}  // namespace libbase
