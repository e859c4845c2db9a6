// The program's list records come from moveable global memory, zero-filled,
// so that the allocation hook reaches every failure path: a record that
// cannot be had leaves its request unanswered.
#pragma once

#include <new>

#include "platform/memory.h"

namespace courier {

// A zero-filled T in its own block (T has a member `memory`), or null.
template <class T>
T* NewRecord() {
  platform::HGLOBAL block = platform::GlobalAlloc(platform::kGmemZeroInit, sizeof(T));
  void* at = block != nullptr ? platform::GlobalLock(block) : nullptr;
  if (at == nullptr) {
    if (block != nullptr) platform::GlobalFree(block);
    return nullptr;
  }
  T* record = new (at) T;
  record->memory = block;
  return record;
}

template <class T>
void FreeRecord(T* record) {
  platform::HGLOBAL block = record->memory;
  record->~T();
  platform::GlobalUnlock(block);
  platform::GlobalFree(block);
}

}  // namespace courier
