// The vector forms of dotscreen6's ordered dither through folded rows
// (curvedither.cpp): runs of `blocks` blocks of 16 pixels (SSE2,
// curvedither_sse2.cpp) or 32 (AVX2, curvedither_avx2.cpp) from stride-1
// input into byte-aligned output, from column `col` of a folded row
// (rowData: per layer the row of the least input that dots, then its mask
// row, `stride` bytes each, padded so that 32 columns from any start lie
// side by side). One bit (kBits 1, one layer): a dot where the input
// reaches layer 0's least input; 2 or 4 bits: the count of layers it
// reaches. With `every` every cell dots for some input and the mask rows
// are not read. Only in builds with the x86-64 forms; the AVX2 one only
// where the plane's kernels say so.
#pragma once

#include <cstdint>

#include "libbase/kernelforms.h"

#if defined(QZ_X86_64_FORMS)

namespace dotscreen6 {

template <int kBits>
void FoldedBlocksSse2(const uint8_t* rowData, uint32_t stride, int layers, uint32_t width, uint32_t col,
                      const uint8_t* in, uint8_t* out, int32_t blocks, bool every);
template <int kBits>
__attribute__((target("avx2"))) void FoldedBlocksAvx2(const uint8_t* rowData, uint32_t stride, int layers,
                                                      uint32_t width, uint32_t col, const uint8_t* in, uint8_t* out,
                                                      int32_t blocks, bool every);

}  // namespace dotscreen6

#endif
