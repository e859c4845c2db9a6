// A loaded colour-table library: its module and its resource exports.
#pragma once

#include <cstdint>

#include "platform/module.h"
#include "platform/qzapi.h"

namespace colour {

// Load export: resource id (16-bit value in 32 bits) and the resource value of
// the print-mode block; returns a resource handle, null when there is none.
using TableLoadFn = void*(QZ_API*)(uint32_t id, uint32_t resourceValue);
// Lock export: pointer to the resource bytes, valid until the unlock.
using TableLockFn = const void*(QZ_API*)(void* resource);
// Unlock-and-free export; its result is ignored.
using TableUnlockFn = int32_t(QZ_API*)(void* resource);
// Size export: byte size of a loaded resource (0 for a null or foreign
// handle). Optional: the three exports above are what every colour-table
// library offers; one that also offers this gets every table read checked
// against the resource's real size. Without it a table is taken at the shape
// its own header states.
using TableSizeFn = uint32_t(QZ_API*)(void* resource);

struct TableLibrary {
  platform::HMODULE module;  // null when none is loaded
  TableLoadFn load;
  TableLockFn lock;
  TableUnlockFn unlockFree;
  TableSizeFn size;
};

}  // namespace colour
