// The legacy context build: a colour context for a generation-2 or -3 print
// mode (and the older models of generation 4), from the library's own colour
// tables of the printer class. It validates and derives the settings, then
// allocates the context, its result caches and, for the lattice methods, its
// hue engine, and fills every table the chosen methods read.
#pragma once

#include <cstdint>

#include "colour/params/context.h"
#include "colour/params/legacyparams.h"

namespace colour {

// Builds a context from the record, whose first part the caller has filled
// with the print-mode block (every later field zero, except xrgbFastPath,
// which the generation-4 path sets). The build derives the rest of the
// record, and the context keeps a copy of the block and of the record.
//
// Status: 0 and *handle holds the new context; -128 for a null argument, a
// block that fails validation or a print mode without a row (nothing is
// allocated then); -108 when memory runs out or the class has no own table
// resource; -118 when a table entry is longer than the room the build gives
// it or the tables hold no row for the print condition. On every failure
// *handle is null (when there is a handle), the record names no context and
// nothing the build allocated remains. The context is released with
// CloseContext.
int16_t InitContext(WCContext** handle, DerivedParams* record);

}  // namespace colour
