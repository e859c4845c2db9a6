// Locked, zero-filled blocks of moveable global memory and the descriptor
// through which long-lived tables are owned. Built into every colour and
// halftoning library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace libbase {

// Descriptor of one locked block. 10 bytes on the 32-bit target: address,
// a field no routine sets or reads, and a state word that is 0 both when
// empty and once allocated. The empty descriptor is all zero bytes.
#pragma pack(push, 1)
struct MemBlock {
  void* pointer;
  uint32_t reserved;
  uint16_t state;
};
#pragma pack(pop)
static_assert(offsetof(MemBlock, pointer) == 0);
static_assert(offsetof(MemBlock, reserved) == sizeof(void*));
static_assert(offsetof(MemBlock, state) == sizeof(void*) + 4);
static_assert(sizeof(MemBlock) == sizeof(void*) + 6);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(MemBlock) == 10);
#endif

inline constexpr MemBlock kEmptyMemBlock{nullptr, 0, 0};

// Allocates a zero-filled moveable block and returns it locked; null when the
// allocation or the lock fails.
void* AllocLocked(uint32_t bytes);
// Unlocks and frees a block from AllocLocked; null is ignored.
void FreeLocked(void* pointer);
// The same two, used for whole objects.
void* AllocObject(uint32_t bytes);
void FreeObject(void* pointer);

// Empties the descriptor, then allocates into it: 0 on success, -1 when out
// of memory (the descriptor then stays empty).
int16_t MemBlockAlloc(uint32_t bytes, MemBlock* block);
// Frees the block (nothing for an empty descriptor) and empties it, so a
// second free does nothing.
void MemBlockFree(MemBlock* block);

// Copies count bytes forward one at a time; a count of 0 or less copies
// nothing. No alignment is needed on either side.
void CopyBytes(void* destination, const void* source, int16_t count);

}  // namespace libbase
