// The vector forms of the ordered-dither rows (ordereddither.cpp): runs of
// `blocks` blocks of 16 pixels (SSE2, dither_sse2.cpp) or 32 (AVX2,
// dither_avx2.cpp) from stride-1 input into byte-aligned output, the matrix
// row read from column `col` (rows padded so that 32 columns from any
// start lie side by side); each returns the column after the blocks.
//  - dots: one bit, a dot where the threshold lies below the input;
//  - levels: 2 or 4 bits, each level the count of layers whose threshold
//    lies below the input (layers that rise at every cell), masked to the
//    field; kLayers 2 or 3 fixes the layer count, 0 takes layerCount.
// Only in builds with the x86-64 forms; the AVX2 ones only where the
// plane's kernels say so.
#pragma once

#include <cstdint>

#include "libbase/kernelforms.h"

#if defined(QZ_X86_64_FORMS)

namespace halftone {

uint32_t DotBlocksSse2(const uint8_t* row, uint32_t width, uint32_t col, const uint8_t* in, uint8_t* out,
                       int32_t blocks);
__attribute__((target("avx2"))) uint32_t DotBlocksAvx2(const uint8_t* row, uint32_t width, uint32_t col,
                                                       const uint8_t* in, uint8_t* out, int32_t blocks);
template <int kBits>
uint32_t LevelBlocksSse2(const uint8_t* const* rows, int layerCount, uint32_t width, uint32_t col, const uint8_t* in,
                         uint8_t* out, int32_t blocks, unsigned mask);
template <int kBits, int kLayers>
__attribute__((target("avx2"))) uint32_t LevelBlocksAvx2(const uint8_t* const* rows, int layerCount, uint32_t width,
                                                         uint32_t col, const uint8_t* in, uint8_t* out, int32_t blocks,
                                                         unsigned mask);

}  // namespace halftone

#endif
