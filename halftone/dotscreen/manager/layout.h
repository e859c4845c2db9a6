// The print-mode side of dotscreen's manager: the fields copied from the
// parameter block and the dot flags set by model; and, from the engine,
// where an ink plane's bytes lie in the caller's pixel layout.
#pragma once

#include <cstdint>
#include <span>

#include "halftone/engine/managerfields.h"
#include "halftone/engine/planelayout.h"

namespace halftone {

// Copies the print-mode fields out of a parameter block (its bytes, at least
// the block's size).
void CopyHalftoneParams(std::span<const uint8_t> params, PrintModeFields& mode);

// Sets the dot flags of the model when output x is twice output y.
void ApplyModelFlags(ManagerFields& m);

}  // namespace halftone
