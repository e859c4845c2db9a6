// Building and releasing a tintmatch4 context.
#pragma once

#include <cstdint>

#include "colour4/params/context.h"
#include "tablefile/modedb.h"

namespace colour4 {

// Copies what the mode record gives into a fresh working block: format, ink
// count, the four colour-table ids (modes 0, 2, 3, ink table), the search
// data, names, query word, flags and the table-file name.
void ApplyModeRecord(const tablefile::ModeRecord& record, WC4WorkParams* work);

// The working gamma is the block's gamma word.
void DeriveGammaKey(WC4WorkParams* work);

// Allocates the context into *handle, derives the settings, opens the table
// file and builds the curves and both slots; -128 for a null handle, -108
// when out of memory or when either colour table fails, -138 when the table
// file does not open. On failure nothing stays allocated and *handle is null.
int16_t SetupContext(WC4WorkParams* work, WC4Context** handle);

// Frees every block of the context, then the context (null: nothing).
void FreeContext(WC4Context* context);

}  // namespace colour4
