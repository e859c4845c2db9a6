// The reset comparison of generation-4 blocks and the input colour-space
// check, shared by both generation-4 colour libraries.
#pragma once

#include <cstdint>

#include "colour/params/wc4params.h"

namespace colour {

// 1 when the new block describes the same print mode as the stored one for
// the colour libraries: the words at 0, 2, ... 24; when the new block's
// adjustment word (48) is 1 also 50, 52 and the four balances; then
// brightness (64), RGB output (66) and the 32-bit resource value (134).
// 0 when either block is missing or anything compared differs.
int16_t SameWC4Params(const WC4Params* fresh, const WC4Params* stored);

// -128 for a colour space above 4 (compared unsigned), else 0.
int16_t CheckInputColorSpace(uint32_t space);

}  // namespace colour
