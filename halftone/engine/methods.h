// The binarisation methods as one table: each row names a method by this
// library's code (methodcodes.h, whose rows it follows) and gives its
// routines. The routines are named by algorithm, so another library can list
// the same routines under its own codes.
#pragma once

#include <cstdint>

#include "halftone/engine/handle.h"
#include "halftone/engine/methodcodes.h"

namespace halftone {

struct MethodEntry {
  MethodCode id;  // the code, the name and whether it diffuses errors
  // Bytes of a plane's work buffer for a line width.
  uint32_t (*workBytes)(int16_t lineWidth);
  // How the engine fills the work buffer's tone table before init: entry v
  // is t[v] << toneShift from the plane's curve t, or v << (toneShift + 4)
  // without one (16-bit). -1: the method takes no tone table.
  int8_t toneShift;
  MethodSlot slot;
};

// dotscreen's methods by its codes; null for a code it does not have.
const MethodEntry* FindDotscreenMethod(int16_t code);

}  // namespace halftone
